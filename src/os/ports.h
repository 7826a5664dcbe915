// The ports between the product's logic and the machine. Each mirrors the calls
// that one area makes, in plain C++ types; os/win implements them with the real
// Windows calls, os/posix with their Linux counterparts, os/sim over a simulated
// PC. Nothing in an implementation decides what the product does.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vsk {

// Environment variables, as UTF-8.
class EnvPort {
 public:
  virtual ~EnvPort() = default;
  // "" when unset.
  virtual std::string get(std::string_view name) const = 0;
};

// Files, named by UTF-8 paths.
class FilePort {
 public:
  virtual ~FilePort() = default;
  // The whole file, or nullopt when it cannot be read or is larger than maxBytes.
  [[nodiscard]] virtual std::optional<std::string> readFile(const std::string& path,
                                                            size_t maxBytes) = 0;
  // Writes a new file (replacing any) readable and writable by the user only.
  [[nodiscard]] virtual bool writePrivateFile(const std::string& path, std::string_view data) = 0;
  // Replaces `path` with the flushed contents of `tmpPath`, so that a stop at any
  // moment leaves either the old file or the new one.
  [[nodiscard]] virtual bool replaceFile(const std::string& tmpPath, const std::string& path) = 0;
  [[nodiscard]] virtual bool removeFile(const std::string& path) = 0;
  [[nodiscard]] virtual bool fileExists(const std::string& path) = 0;
  // Creates a folder with its parents, private to the user.
  [[nodiscard]] virtual bool createFolders(const std::string& path) = 0;
  // The platform's per-user configuration folder ("" when unknown).
  virtual std::string userConfigBase() = 0;
  virtual std::string joinPath(const std::string& a, const std::string& b) = 0;
};

// The operating system's protection of secrets for the current user.
class ProtectPort {
 public:
  virtual ~ProtectPort() = default;
  [[nodiscard]] virtual std::optional<std::string> protectBytes(std::string_view plain) = 0;
  [[nodiscard]] virtual std::optional<std::string> unprotectBytes(std::string_view blob) = 0;
};

// A SHA-256 fed piece by piece, for data too large to hold at once.
class Sha256Stream {
 public:
  virtual ~Sha256Stream() = default;
  // False when the hash failed; the digest is then never given.
  [[nodiscard]] virtual bool add(std::string_view piece) = 0;
  // The 32-byte digest of everything added; nullopt after a failure.
  [[nodiscard]] virtual std::optional<std::string> finish() = 0;
};

class CryptoPort {
 public:
  virtual ~CryptoPort() = default;
  // Cryptographically random bytes; nullopt only if the source fails.
  [[nodiscard]] virtual std::optional<std::string> randomBytes(size_t n) = 0;
  virtual std::optional<std::string> sha256(std::string_view data) = 0;
  // A new SHA-256; nullptr when the platform's hash cannot be had.
  [[nodiscard]] virtual std::unique_ptr<Sha256Stream> sha256Stream() = 0;
};

// The per-user lock that keeps one agent running.
class InstancePort {
 public:
  virtual ~InstancePort() = default;
  // True when this process now holds the lock (kept for the life of the process).
  [[nodiscard]] virtual bool acquireSingleInstance(const std::string& configDir) = 0;
  // Takes the lock and lets it go at once: true when no agent holds it.
  [[nodiscard]] virtual bool instanceFree(const std::string& configDir) = 0;
};

// A started program that can be waited for.
class Process {
 public:
  virtual ~Process() = default;
  virtual void wait() = 0;
};

// What the shell made of an open: whether it took the target, and its own code.
struct ShellResult {
  bool opened = false;
  int code = 0;
};

// Programs and the shell.
class ShellPort {
 public:
  virtual ~ShellPort() = default;
  // Starts a program directly (no shell) with the program's own environment.
  virtual std::unique_ptr<Process> startProcess(const std::string& path,
                                                const std::vector<std::string>& args) = 0;
  // Hands a target to the shell (the default browser for an address).
  [[nodiscard]] virtual ShellResult shellExec(const std::string& verb, const std::string& target,
                                              const std::string& params, int show) = 0;
};

// Everything of the process itself.
class ProcessPort {
 public:
  virtual ~ProcessPort() = default;
  // Writes one line to standard output and flushes it.
  virtual void printLine(const std::string& line) = 0;
  // Writes one line to standard error: what went wrong, for whoever started the
  // program (nowhere when it was started without one).
  virtual void printError(const std::string& line) = 0;
  // Ends the process at once with the code; never returns.
  [[noreturn]] virtual void exitNow(int code) = 0;
};

// One HTTPS exchange with the website.
struct WebRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds timeout{25000};  // for the whole exchange, redirects included
  // Redirects followed within the URL's origin; 0 makes a redirect the answer.
  int maxRedirects = 10;
  size_t maxBody = 4 * 1024 * 1024;  // bytes of the answer's body that are read
  bool get = false;                  // a GET without body instead of the POST
  // When set, the body of a 2xx answer goes here piece by piece as it arrives,
  // instead of into WebAnswer::body (still only its first maxBody bytes), so that
  // a large file is never held whole. Other answers keep their body as before.
  std::function<void(std::string_view piece)> onBody;
};
struct WebAnswer {
  int status = 0;
  std::string body;  // cut at maxBody
  // The body's read failed: the connection broke, or closed before the end the
  // answer announced (its Content-Length, its last chunk). Stopping at maxBody
  // is no failure.
  bool readFailed = false;
};

// The shared HTTPS client: TLS checked against the system's roots, the proxy that
// HTTPS_PROXY / HTTP_PROXY / NO_PROXY name (else the platform's), connections reused.
class WebPort {
 public:
  virtual ~WebPort() = default;
  // nullopt for any transport failure (no connection, name not found, TLS,
  // time-out, a redirect to another origin or past maxRedirects); an answer of
  // any status otherwise. Once the status and headers are in, a failing read
  // only ends the body: the answer keeps what was read, possibly nothing, and
  // says so in readFailed. Each request goes out once: a kept-alive connection
  // that the website closed under it is a transport failure, not a silent
  // second send, since the website may have acted on the first.
  [[nodiscard]] virtual std::optional<WebAnswer> post(const WebRequest& req) = 0;
};

// Facts about this computer.
class SystemPort {
 public:
  virtual ~SystemPort() = default;
  // The computer's host name, "" when unavailable.
  virtual std::string computerName() = 0;
};

// Sleep, hibernation and the screen.
class PowerPort {
 public:
  virtual ~PowerPort() = default;
  // SetSuspendState(hibernate, no force, wake events allowed); its result is not used.
  virtual void suspend(bool hibernate) = 0;
  // Broadcasts the "monitor off" system command.
  virtual void monitorOff() = 0;
  // IsPwrHibernateAllowed; false when it cannot be asked.
  [[nodiscard]] virtual bool hibernateAllowed() = 0;
};

// The buttons a message box answers with, as Windows numbers them.
inline constexpr int kIdOk = 1;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;
inline constexpr int kIdTimeout = 32000;

// Message boxes with no owner window, which wait for the person at the PC.
class DialogPort {
 public:
  virtual ~DialogPort() = default;
  // MessageBoxW with the flags as given: the button pressed, 0 when no box could
  // be shown.
  virtual int messageBox(const std::string& title, const std::string& text, uint32_t flags) = 0;
  // MessageBoxTimeoutW: the same, or kIdTimeout once the time-out has passed
  // unanswered; nullopt when this Windows does not offer the call.
  virtual std::optional<int> messageBoxTimeout(const std::string& title, const std::string& text,
                                               uint32_t flags,
                                               std::chrono::milliseconds timeout) = 0;
};

// A notification of a process that has no tray icon of its own: it puts a
// short-lived icon of its own in the notification area, shows the balloon and
// takes the icon away again about 7 seconds later, blocking the caller meanwhile.
class NoticePort {
 public:
  virtual ~NoticePort() = default;
  virtual void showNotice(const std::string& title, const std::string& text) = 0;
};

}  // namespace vsk
