// The Windows implementations of the ports that are not part of any control.
#pragma once

#include "os/ports.h"

namespace vsk {

class WinEnv final : public EnvPort {
 public:
  // configDir takes an empty result as "not set" and moves on to its next source.
  std::string get(std::string_view name) const override;
};

class WinFiles final : public FilePort {
 public:
  // The optional keeps an empty file, which is a valid result, apart from a failed read.
  [[nodiscard]] std::optional<std::string> readFile(const std::string& path,
                                                    size_t maxBytes) override;
  [[nodiscard]] bool writePrivateFile(const std::string& path, std::string_view data) override;
  [[nodiscard]] bool replaceFile(const std::string& tmpPath, const std::string& path) override;
  [[nodiscard]] bool removeFile(const std::string& path) override;
  [[nodiscard]] bool fileExists(const std::string& path) override;
  // configDir ignores a false result here, since a missing folder shows up later when the state
  // file cannot be saved.
  [[nodiscard]] bool createFolders(const std::string& path) override;
  // The last resort of configDir, asked only when VSK_CONFIG_DIR and APPDATA are both empty.
  std::string userConfigBase() override;
  std::string joinPath(const std::string& a, const std::string& b) override;
};

// DPAPI, bound to the current user.
class DpapiProtector final : public ProtectPort {
 public:
  [[nodiscard]] std::optional<std::string> protectBytes(std::string_view plain) override;
  // DPAPI ties a blob to the account that made it, so one copied from another user does not open.
  // Callers have to handle the empty optional as an ordinary outcome.
  [[nodiscard]] std::optional<std::string> unprotectBytes(std::string_view blob) override;
};

class BcryptCrypto final : public CryptoPort {
 public:
  [[nodiscard]] std::optional<std::string> randomBytes(size_t n) override;
  [[nodiscard]] std::optional<std::string> sha256(std::string_view data) override;
  // For data that arrives in pieces, where sha256 needs all of it in memory at once. The caller
  // owns the stream.
  [[nodiscard]] std::unique_ptr<Sha256Stream> sha256Stream() override;
};

// The named mutex Local\Voskari.Instance.
class MutexInstance final : public InstancePort {
 public:
  [[nodiscard]] bool acquireSingleInstance(const std::string& configDir) override;
  [[nodiscard]] bool instanceFree(const std::string& configDir) override;
};

class WinShell final : public ShellPort {
 public:
  // Arguments come as separate strings, but CreateProcessW takes a single command line; quoteArg
  // below bridges the two. The caller owns the returned Process.
  std::unique_ptr<Process> startProcess(const std::string& path,
                                        const std::vector<std::string>& args) override;
  [[nodiscard]] ShellResult shellExec(const std::string& verb, const std::string& target,
                                      const std::string& params, int show) override;
};

class WinSystem final : public SystemPort {
 public:
  std::string computerName() override;
};

class WinPower final : public PowerPort {
 public:
  void suspend(bool hibernate) override;
  void monitorOff() override;
  [[nodiscard]] bool hibernateAllowed() override;
};

class WinDialogs final : public DialogPort {
 public:
  int messageBox(const std::string& title, const std::string& text, uint32_t flags) override;
  std::optional<int> messageBoxTimeout(const std::string& title, const std::string& text,
                                       uint32_t flags, std::chrono::milliseconds timeout) override;
};

class WinProcess final : public ProcessPort {
 public:
  void printLine(const std::string& line) override;
  void printError(const std::string& line) override;
  // Code placed after a call to this is never reached, so anything that must be saved has to be
  // saved before it.
  [[noreturn]] void exitNow(int code) override;
};

// Quotes one argument for CreateProcessW so that the child's parser reads it back
// unchanged.
std::wstring quoteArg(const std::wstring& arg);

}  // namespace vsk
