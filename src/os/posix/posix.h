// The Linux implementations of the ports that are not part of the simulated PC.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "os/ports.h"

namespace vsk {

class PosixEnv final : public EnvPort {
 public:
  std::string get(std::string_view name) const override;
};

class PosixFiles final : public FilePort {
 public:
  explicit PosixFiles(const EnvPort& env) : env_(env) {}
  std::optional<std::string> readFile(const std::string& path, size_t maxBytes) override;
  bool writePrivateFile(const std::string& path, std::string_view data) override;
  bool replaceFile(const std::string& tmpPath, const std::string& path) override;
  bool removeFile(const std::string& path) override;
  bool fileExists(const std::string& path) override;
  bool createFolders(const std::string& path) override;
  std::string userConfigBase() override;
  std::string joinPath(const std::string& a, const std::string& b) override;

 private:
  const EnvPort& env_;  // XDG_CONFIG_HOME and HOME
};

// Stands in for the Windows data protection: AES-256-GCM under a random key kept
// in a file only the user can read, in the configuration folder.
class KeyFileProtector final : public ProtectPort {
 public:
  KeyFileProtector(FilePort& files, std::string keyPath);
  std::optional<std::string> protectBytes(std::string_view plain) override;
  std::optional<std::string> unprotectBytes(std::string_view blob) override;

 private:
  std::optional<std::string> key(bool create);
  FilePort& files_;
  std::string keyPath_;
  // The key once read or made, in memory only: tokens are turned back on every
  // call to the website, and the file need not be read each time.
  std::mutex keyMu_;
  std::string key_;
};

class OpenSslCrypto final : public CryptoPort {
 public:
  std::optional<std::string> randomBytes(size_t n) override;
  std::optional<std::string> sha256(std::string_view data) override;
  std::unique_ptr<Sha256Stream> sha256Stream() override;
};

// An exclusive lock on a file in the configuration folder, held until exit.
class LockFileInstance final : public InstancePort {
 public:
  bool acquireSingleInstance(const std::string& configDir) override;
  bool instanceFree(const std::string& configDir) override;
};

class PosixShell final : public ShellPort {
 public:
  std::unique_ptr<Process> startProcess(const std::string& path,
                                        const std::vector<std::string>& args) override;
  ShellResult shellExec(const std::string& verb, const std::string& target,
                        const std::string& params, int show) override;
};

// A pooled libcurl easy handle with its connection cache (os/posix/web.cpp's).
struct CurlHandle;
struct CurlHandleFree {
  void operator()(CurlHandle* handle) const;
};
using PooledCurl = std::unique_ptr<CurlHandle, CurlHandleFree>;

class CurlWeb final : public WebPort {
 public:
  explicit CurlWeb(const EnvPort& env);
  ~CurlWeb() override;
  std::optional<WebAnswer> post(const WebRequest& req) override;

 private:
  PooledCurl take();
  void give(PooledCurl handle);
  std::string proxyVar(const char* upper, const char* lower) const;
  const EnvPort& env_;  // the proxy variables
  std::mutex mu_;
  std::vector<PooledCurl> idle_;
};

class PosixProcess final : public ProcessPort {
 public:
  void printLine(const std::string& line) override;
  void printError(const std::string& line) override;
  [[noreturn]] void exitNow(int code) override;
};

}  // namespace vsk
