// voskari-devsite: the reference website on 127.0.0.1, for development and tests.
// Prints "devsite: http://127.0.0.1:PORT/" first, then serves until killed.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string_view>
#include <thread>

#include "devsite/devsite.h"

namespace {

constexpr char kUsage[] =
    "usage: voskari-devsite [--port N] [--token-lifetime SECONDS]\n"
    "  --port N                  listen on 127.0.0.1:N (default 0: the system chooses)\n"
    "  --token-lifetime SECONDS  lifetime of access tokens (default 3600)\n";

std::optional<long long> number(std::string_view text, long long lo, long long hi) {
  long long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi)
    return std::nullopt;
  return v;
}

int usage(std::string_view problem) {
  std::cerr << "voskari-devsite: " << problem << "\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  vsk::devsite::DevsiteOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i], value;
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    // Both "--flag value" and "--flag=value".
    if (auto eq = arg.find('='); eq != std::string_view::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    } else if (arg != "--port" && arg != "--token-lifetime") {
      return usage("unknown option " + std::string(arg));
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      return usage(std::string(arg) + " needs a value");
    }
    if (arg == "--port") {
      auto port = number(value, 0, 65535);
      if (!port) return usage("--port must be a number from 0 to 65535");
      options.port = static_cast<unsigned short>(*port);
    } else if (arg == "--token-lifetime") {
      auto secs = number(value, 1, 10LL * 365 * 24 * 3600);
      if (!secs) return usage("--token-lifetime must be a positive number of seconds");
      options.tokenLifetime = std::chrono::seconds(*secs);
    } else {
      return usage("unknown option " + std::string(arg));
    }
  }

  auto devsite = vsk::devsite::Devsite::start(options);
  if (!devsite) {
    std::cerr << "voskari-devsite: " << devsite.error().text << "\n";
    return 1;
  }
  std::cout << "devsite: " << (*devsite)->baseURL() << "/" << std::endl;
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}
