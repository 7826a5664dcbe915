// windows.h comes first: the headers below build on it.
#include <windows.h>

#include "os/win/handles.h"
#include "os/win/registry.h"
#include "os/win/wide.h"

namespace vsk {
namespace {

using Action = RegistryChange::Action;

// Creates the key when it is missing, so setting a value does not need the key to be there
// already. A key made here stays even if writing the value then fails with valueFailed.
RegistryResult setValue(const RegistryChange& change, DWORD type, const void* data, size_t bytes) {
  win::RegKey key;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, toWide(change.key).c_str(), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, key.put(),
                        nullptr) != ERROR_SUCCESS)
    return RegistryResult::keyFailed;
  if (::RegSetValueExW(key.get(), toWide(change.name).c_str(), 0, type,
                       static_cast<const BYTE*>(data), static_cast<DWORD>(bytes)) != ERROR_SUCCESS)
    return RegistryResult::valueFailed;
  return RegistryResult::applied;
}

}  // namespace

RegistryResult WinRegistry::apply(const RegistryChange& change) {
  switch (change.action) {
    case Action::setString: {
      // Kept in a local because setValue gets only a raw pointer into it.
      std::wstring text = toWide(change.text);
      // The size is in bytes and counts the closing zero: "ab" gives (2 + 1) * 2 = 6.
      return setValue(change, REG_SZ, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    }
    case Action::setDword: {
      DWORD number = change.number;
      return setValue(change, REG_DWORD, &number, sizeof number);
    }
    // Opens without creating, unlike setValue: a missing key gives keyFailed and a missing value
    // valueFailed, so deleting something already gone is reported as a failure.
    case Action::deleteValue: {
      win::RegKey key;
      if (::RegOpenKeyExW(HKEY_CURRENT_USER, toWide(change.key).c_str(), 0, KEY_SET_VALUE,
                          key.put()) != ERROR_SUCCESS)
        return RegistryResult::keyFailed;
      if (::RegDeleteValueW(key.get(), toWide(change.name).c_str()) != ERROR_SUCCESS)
        return RegistryResult::valueFailed;
      return RegistryResult::applied;
    }
    case Action::deleteKey:
      // An empty path names the hive itself, which RegDeleteTreeW would empty.
      if (change.key.empty()) return RegistryResult::keyFailed;
      // Takes the named key itself along with its values and everything below it.
      if (::RegDeleteTreeW(HKEY_CURRENT_USER, toWide(change.key).c_str()) != ERROR_SUCCESS)
        return RegistryResult::keyFailed;
      return RegistryResult::applied;
  }
  return RegistryResult::keyFailed;
}

std::optional<uint64_t> WinRegistry::readInteger(const std::string& key, const std::string& name) {
  win::RegKey k;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, toWide(key).c_str(), 0, KEY_QUERY_VALUE, k.put()) !=
      ERROR_SUCCESS)
    return std::nullopt;
  // Eight bytes take either width. A DWORD fills only the low four, and a longer value makes the
  // query fail, which gives nullopt.
  uint64_t value = 0;
  DWORD type = 0, bytes = sizeof value;
  if (::RegQueryValueExW(k.get(), toWide(name).c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(&value), &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  // Both type and size must match, so a text or an odd-sized value is never read as a number.
  if (type == REG_DWORD && bytes == sizeof(DWORD)) return static_cast<uint32_t>(value);
  if (type == REG_QWORD && bytes == sizeof value) return value;
  return std::nullopt;
}

}  // namespace vsk
