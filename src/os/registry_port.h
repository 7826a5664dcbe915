// Changes to the current user's registry, described as data and applied in one
// place: the start-up entry, the uninstall entry, the colour mode; and the one
// read of a value of the current user's that the program needs. The machine
// values that the status reads are os/status_port.h's. Whether a failed change
// matters is the caller's to decide.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace vsk {

// One change under HKEY_CURRENT_USER, the only hive this per-user program writes.
struct RegistryChange {
  enum class Action {
    setString,    // REG_SZ `text`, creating the key and its parents when missing
    setDword,     // REG_DWORD `number`, the same
    deleteValue,  // the value `name` of the key
    deleteKey,    // the key with all its subkeys and values
  };

  Action action = Action::setString;
  std::string key;   // path below the hive, backslash-separated: "Software\\Voskari"
  std::string name;  // the value's name ("" is the key's default value); unused by deleteKey
  std::string text;
  uint32_t number = 0;

  static RegistryChange setString(std::string key, std::string name, std::string text) {
    return {Action::setString, std::move(key), std::move(name), std::move(text), 0};
  }
  static RegistryChange setDword(std::string key, std::string name, uint32_t number) {
    return {Action::setDword, std::move(key), std::move(name), "", number};
  }
  static RegistryChange deleteValue(std::string key, std::string name) {
    return {Action::deleteValue, std::move(key), std::move(name), "", 0};
  }
  static RegistryChange deleteKey(std::string key) {
    return {Action::deleteKey, std::move(key), "", "", 0};
  }

  bool operator==(const RegistryChange&) const = default;
};

// Which step of a change Windows refused, so that a caller can tell "could not
// open the key" from "could not write one value" as Windows' own calls would.
enum class RegistryResult {
  applied,
  keyFailed,    // the key could not be created (set), opened (deleteValue) or
                // deleted (deleteKey); also when it is not there to delete
  valueFailed,  // the key is open, but the value could not be written or deleted
                // (also when it is not there)
};

class RegistryPort {
 public:
  virtual ~RegistryPort() = default;
  // RegCreateKeyExW + RegSetValueExW, RegOpenKeyExW + RegDeleteValueW, or
  // RegDeleteTreeW. A deleteKey with an empty key path is refused (keyFailed):
  // it would name the whole hive.
  [[nodiscard]] virtual RegistryResult apply(const RegistryChange& change) = 0;
  // RegOpenKeyExW(KEY_QUERY_VALUE) + RegQueryValueExW of a REG_DWORD or
  // REG_QWORD value; nullopt when the key or the value is missing or of
  // another type.
  [[nodiscard]] virtual std::optional<uint64_t> readInteger(const std::string& key,
                                                            const std::string& name) = 0;
};

}  // namespace vsk
