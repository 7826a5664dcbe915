// voskari-server: the website that Voskari agents link to and poll. Prints
// "server: http://ADDR:PORT/" (https with a certificate) first, then serves
// until SIGTERM or SIGINT; SIGHUP reads the certificate and key again.
#include <signal.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "net/tls_context.h"
#include "server/account_commands.h"
#include "server/backup.h"
#include "server/client_address.h"
#include "server/open_files.h"
#include "server/server.h"
#include "server/storage/open.h"

namespace {

constexpr char kUsage[] =
    "usage: voskari-server [options]             serve\n"
    "       voskari-server [options] user add EMAIL [--name NAME]\n"
    "       voskari-server [options] user passwd EMAIL\n"
    "       voskari-server [options] user list\n"
    "       voskari-server [options] user remove EMAIL\n"
    "       voskari-server [options] key add EMAIL   print a new API key, shown once\n"
    "       voskari-server [options] backup FILE     copy the SQLite database to FILE\n"
    "Passwords are read from standard input (a prompt on a terminal).\n"
    "  --listen ADDR             address to listen on (default 127.0.0.1)\n"
    "  --port N                  port to listen on (default 0: the system chooses)\n"
    "  --data DIR                folder of the SQLite database (default /var/lib/voskari-server)\n"
    "  --database URL            a postgresql:// URL: keep everything there instead\n"
    "  --token-lifetime SECONDS  lifetime of access tokens (default 3600)\n"
    "  --history-rows N          commands (and answers) kept per PC (default 1000)\n"
    "  --history-days N          days a PC's commands are kept (default 90)\n"
    "  --dev                     for development and tests: the control API and its fault\n"
    "                            switches, the seeded demo accounts, and with neither --data\n"
    "                            nor --database everything in memory\n"
    "  --tls-cert FILE           serve HTTPS with this PEM certificate chain (with --tls-key);\n"
    "                            SIGHUP reads both files again\n"
    "  --tls-key FILE            the certificate's PEM private key\n"
    "  --behind-proxy            a TLS proxy on this machine is in front: listen beyond loopback,\n"
    "                            and take client addresses from its X-Forwarded-For\n"
    "  --signup                  let people sign up for an owner account themselves\n"
    "  --name NAME               user add: the account's name (default: the e-mail's local part)\n"
    "  --help                    this text\n"
    "Each option can also come from the environment: VOSKARI_LISTEN, VOSKARI_PORT,\n"
    "VOSKARI_DATA, VOSKARI_DATABASE, VOSKARI_TOKEN_LIFETIME, VOSKARI_HISTORY_ROWS,\n"
    "VOSKARI_HISTORY_DAYS, VOSKARI_DEV=1, VOSKARI_SIGNUP=1,\n"
    "VOSKARI_BEHIND_PROXY=1, VOSKARI_TLS_CERT, VOSKARI_TLS_KEY;"
    " an option on the command line wins.\n";

std::optional<long long> number(std::string_view text, long long lo, long long hi) {
  long long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi)
    return std::nullopt;
  return v;
}

int usage(std::string_view problem) {
  std::cerr << "voskari-server: " << problem << "\n" << kUsage;
  return 2;
}

struct Setting {
  const char* flag;
  const char* env;
  bool takesValue;
};
constexpr Setting kSettings[] = {
    {"--listen", "VOSKARI_LISTEN", true},
    {"--port", "VOSKARI_PORT", true},
    {"--data", "VOSKARI_DATA", true},
    {"--database", "VOSKARI_DATABASE", true},
    {"--token-lifetime", "VOSKARI_TOKEN_LIFETIME", true},
    {"--history-rows", "VOSKARI_HISTORY_ROWS", true},
    {"--history-days", "VOSKARI_HISTORY_DAYS", true},
    {"--dev", "VOSKARI_DEV", false},
    {"--signup", "VOSKARI_SIGNUP", false},
    {"--behind-proxy", "VOSKARI_BEHIND_PROXY", false},
    {"--tls-cert", "VOSKARI_TLS_CERT", true},
    {"--tls-key", "VOSKARI_TLS_KEY", true},
    {"--name", nullptr, true},
};

struct Config {
  vsk::server::ServerOptions options;
  vsk::server::StorageChoice storage;
  vsk::server::AccountCommand command;
  std::string tlsCert;
  std::string tlsKey;
};

// How long a stop waits for the requests under way to be answered.
constexpr auto kStopGrace = std::chrono::seconds(10);
// A busy website answers thousands of requests a second, each with a line in
// the log: the lines are written together, a tenth of a second apart at most.
constexpr auto kLogBeat = std::chrono::milliseconds(100);
constexpr size_t kLogBuffer = 64 * 1024;

std::optional<bool> yesNo(std::string_view value) {
  if (value == "1" || value == "true" || value == "yes") return true;
  if (value == "0" || value == "false" || value == "no" || value.empty()) return false;
  return std::nullopt;
}

// Applies one setting; the problem when its value is wrong.
std::optional<std::string> apply(Config& c, std::string_view flag, std::string_view value,
                                 std::string_view source) {
  auto bad = [&](std::string_view what) { return std::string(source) + " " + std::string(what); };
  if (flag == "--listen") {
    if (value.empty()) return bad("needs an address");
    c.options.listen = value;
  } else if (flag == "--port") {
    auto port = number(value, 0, 65535);
    if (!port) return bad("must be a number from 0 to 65535");
    c.options.port = static_cast<unsigned short>(*port);
  } else if (flag == "--data") {
    if (value.empty()) return bad("needs a folder");
    c.storage.dataDir = value;
  } else if (flag == "--database") {
    if (value.empty()) return bad("needs a URL");
    c.storage.databaseURL = value;
  } else if (flag == "--token-lifetime") {
    auto secs = number(value, 1, 10LL * 365 * 24 * 3600);
    if (!secs) return bad("must be a positive number of seconds");
    c.options.tokenLifetime = std::chrono::seconds(*secs);
  } else if (flag == "--history-rows") {
    auto rows = number(value, 1, 1'000'000);
    if (!rows) return bad("must be a number from 1 to 1000000");
    c.options.history.perDevice = *rows;
  } else if (flag == "--history-days") {
    auto days = number(value, 1, 100 * 365);
    if (!days) return bad("must be a number of days from 1 to 36500");
    c.options.history.keepFor = std::chrono::hours(24 * *days);
  } else if (flag == "--dev" || flag == "--signup" || flag == "--behind-proxy") {
    auto on = yesNo(value);
    if (!on) return bad("must be 1 or 0");
    (flag == "--dev"      ? c.options.dev
     : flag == "--signup" ? c.options.signup
                          : c.options.behindProxy) = *on;
  } else if (flag == "--tls-cert" || flag == "--tls-key") {
    if (value.empty()) return bad("needs a file");
    (flag == "--tls-cert" ? c.tlsCert : c.tlsKey) = value;
  } else if (flag == "--name") {
    c.command.name = value;
  }
  return std::nullopt;
}

const Setting* settingNamed(std::string_view flag) {
  for (const auto& s : kSettings) {
    if (flag == s.flag) return &s;
  }
  return nullptr;
}

// An account command on the storage the server would use.
int runCommand(Config& config) {
  config.storage.dev = config.options.dev;
  if (config.storage.dev && config.storage.dataDir.empty() && config.storage.databaseURL.empty())
    return usage("account commands need --data or --database: memory is gone when they end");
  auto storage = vsk::server::openStorage(config.storage);
  if (!storage) {
    std::cerr << "voskari-server: " << storage.error().text << "\n";
    return 1;
  }
  vsk::SystemClock clock;
  int code = vsk::server::runAccountCommand(config.command, *storage->storage, clock,
                                            vsk::server::passwordFromStdin, std::cout, std::cerr);
  if (code == 2) std::cerr << kUsage;
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  Config config;
  for (const auto& s : kSettings) {
    if (const char* v = s.env ? std::getenv(s.env) : nullptr)
      if (auto problem = apply(config, s.flag, v, s.env)) return usage(*problem);
  }
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i], value;
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    // The words of an account command; its flags may come anywhere.
    if (!arg.starts_with("-") &&
        (!config.command.words.empty() || vsk::server::isAccountCommand(arg) ||
         vsk::server::isBackupCommand(arg))) {
      config.command.words.emplace_back(arg);
      continue;
    }
    // Both "--flag value" and "--flag=value".
    bool inlineValue = false;
    if (auto eq = arg.find('='); eq != std::string_view::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      inlineValue = true;
    }
    const Setting* s = settingNamed(arg);
    if (!s) return usage("unknown option " + std::string(arg));
    if (!s->takesValue) {
      if (inlineValue) return usage(std::string(arg) + " takes no value");
      value = "1";
    } else if (!inlineValue) {
      if (i + 1 >= argc) return usage(std::string(arg) + " needs a value");
      value = argv[++i];
    }
    if (auto problem = apply(config, arg, value, arg)) return usage(*problem);
  }

  if (!config.command.words.empty() && vsk::server::isBackupCommand(config.command.words[0])) {
    config.storage.dev = config.options.dev;
    int code =
        vsk::server::runBackupCommand(config.command.words, config.storage, std::cout, std::cerr);
    if (code == 2) std::cerr << kUsage;
    return code;
  }
  if (!config.command.words.empty()) return runCommand(config);
  if (config.command.name) return usage("--name is for user add only");
  if (config.tlsCert.empty() != config.tlsKey.empty())
    return usage(config.tlsCert.empty() ? "--tls-key needs --tls-cert"
                                        : "--tls-cert needs --tls-key");

  // The signals that stop the server, and SIGHUP, are taken by sigwait below,
  // on this thread: blocked here, before any serving thread starts, so none
  // gets them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Every request writes a log line: a reader of standard error that goes
  // away must cost the lines, not the server.
  signal(SIGPIPE, SIG_IGN);

  if (!config.tlsCert.empty()) {
    auto tls = vsk::TlsContext::load(config.tlsCert, config.tlsKey);
    if (!tls) {
      std::cerr << "voskari-server: TLS: " << tls.error().text << "\n";
      return 1;
    }
    config.options.tls = std::make_shared<vsk::TlsContextHolder>(std::move(*tls));
  }
  // Passwords and tokens cross the network only under TLS.
  if (!config.options.tls && !config.options.behindProxy &&
      !vsk::server::isLoopbackAddress(config.options.listen)) {
    std::cerr << "voskari-server: listening on " << config.options.listen
              << " without TLS is refused: give --tls-cert and --tls-key, or listen on loopback "
                 "behind a TLS proxy (with --behind-proxy)\n";
    return 1;
  }
  config.storage.dev = config.options.dev;
  auto storage = vsk::server::openStorage(config.storage);
  if (!storage) {
    std::cerr << "voskari-server: " << storage.error().text << "\n";
    return 1;
  }
  std::cerr << "voskari-server: storage: " << storage->description << "\n";
  config.options.logRequests = true;
  // A buffer of our own: stderr's, unbuffered so far, has room for one byte.
  // Never freed: the program's exit writes out what it holds.
  std::setvbuf(stderr, new char[kLogBuffer], _IOFBF, kLogBuffer);
  // Every linked PC holds a connection: as many descriptors as allowed.
  vsk::server::raiseOpenFilesLimit();
  auto server = vsk::server::Server::start(config.options, std::move(storage->storage));
  if (!server) {
    std::cerr << "voskari-server: " << server.error().text << "\n";
    return 1;
  }
  std::cout << "server: " << (*server)->baseURL() << "/" << std::endl;

  for (;;) {
    // The log's lines wait in standard error's buffer until this beat (or a
    // full buffer), rather than costing a write each.
    timespec beat{0, std::chrono::nanoseconds(kLogBeat).count()};
    int sig = sigtimedwait(&signals, nullptr, &beat);
    if (sig < 0) {
      std::fflush(stderr);
      continue;
    }
    if (sig != SIGHUP) break;
    if (!config.options.tls) continue;
    // Certificates are renewed in place (certbot, for one) and the server told
    // with SIGHUP; a pair that does not load leaves the one in use serving.
    auto tls = vsk::TlsContext::load(config.tlsCert, config.tlsKey);
    if (!tls) {
      std::cerr << "voskari-server: TLS: reload failed, still serving the previous certificate: "
                << tls.error().text << std::endl;
      continue;
    }
    config.options.tls->replace(std::move(*tls));
    std::cerr << "voskari-server: TLS: certificate reloaded" << std::endl;
  }
  // Answers under way are written before the storage is flushed (by the
  // server's destructor).
  (*server)->stop(kStopGrace);
  return 0;
}
