// windows.h comes first: the headers below build on it.
#include <windows.h>

#include <wincrypt.h>

#include "os/win/bind.h"
#include "os/win/handles.h"
#include "os/win/win.h"

namespace vsk {
namespace {

constexpr wchar_t kCrypt32Dll[] = L"crypt32.dll";

// Copies the bytes that Windows allocated into a string and frees them, so out must not be used
// afterwards.
std::optional<std::string> takeBlob(DATA_BLOB& out) {
  win::LocalMem owner(out.pbData);  // freed on every way out
  return std::string(reinterpret_cast<char*>(out.pbData), out.cbData);
}

}  // namespace

// Without the local-machine flag the blob is tied to the current Windows user. The description is
// stored beside the data and is not secret.
std::optional<std::string> DpapiProtector::protectBytes(std::string_view plain) {
  DATA_BLOB in{static_cast<DWORD>(plain.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
  DATA_BLOB out{};
  static auto* protect = VSK_BIND(kCrypt32Dll, CryptProtectData);
  // With its UI forbidden, a call that would need a prompt fails instead, and the caller gets
  // nullopt.
  if (!protect ||
      !protect(&in, L"Voskari", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return std::nullopt;
  return takeBlob(out);
}

// No extra entropy is passed, as protectBytes passes none: the two must match, or the blob cannot
// be read back.
std::optional<std::string> DpapiProtector::unprotectBytes(std::string_view blob) {
  DATA_BLOB in{static_cast<DWORD>(blob.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()))};
  DATA_BLOB out{};
  static auto* unprotect = VSK_BIND(kCrypt32Dll, CryptUnprotectData);
  if (!unprotect ||
      !unprotect(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return std::nullopt;
  return takeBlob(out);
}

}  // namespace vsk
