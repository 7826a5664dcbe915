// Links many PCs at once for the load benchmarks, straight through the storage
// port on the same --data or --database a server then runs on: an owner
// account with an API key, and COUNT linked PCs with an access token each.
// Linking them through the website one by one would take longer than the
// benchmark. Prints the API key on the first line, then one line per PC:
// its device id and access token. The tokens are good for a day.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/time.h"
#include "server/api_keys.h"
#include "server/codes.h"
#include "server/storage/open.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: voskari_bench_seed (--data DIR | --database URL) COUNT\n"
               "Links COUNT PCs to a new owner account; prints its API key, then\n"
               "\"DEVICE_ID ACCESS_TOKEN\" per PC.\n");
  return 2;
}

int fail(std::string_view what, const std::string& why) {
  std::fprintf(stderr, "voskari_bench_seed: %.*s: %s\n", static_cast<int>(what.size()), what.data(),
               why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vsk;
  using namespace vsk::server;
  if (argc != 4) return usage();
  StorageChoice choice;
  std::string_view flag = argv[1];
  if (flag == "--data") {
    choice.dataDir = argv[2];
  } else if (flag == "--database") {
    choice.databaseURL = argv[2];
  } else {
    return usage();
  }
  char* end = nullptr;
  long count = std::strtol(argv[3], &end, 10);
  if (*end != '\0' || count < 1 || count > 1'000'000) return usage();

  auto opened = openStorage(choice);
  if (!opened) return fail("storage", opened.error().text);
  Storage& storage = *opened->storage;
  SystemClock clock;
  auto suffix = randomHex(4);
  if (!suffix) return 1;
  // A password hash that no password matches: the account is used through its key.
  AccountRecord owner;
  owner.email = "bench-" + *suffix + "@example.com";
  owner.name = "Bench";
  owner.passwordHash = "!";
  auto account = storage.addAccount(owner);
  if (!account) return fail("account", account.error().text);
  if (!*account) return fail("account", "e-mail taken");
  auto key = randomHex(24);
  if (!key) return 1;
  std::string apiKey = kApiKeyPrefix + *key;
  auto keyHash = secretHash(apiKey);
  auto added = storage.addApiKey(**account, *keyHash, "bench", clock.now());
  if (!added) return fail("API key", added.error().text);
  if (!*added) return fail("API key", "key taken");
  std::printf("%s\n", apiKey.c_str());

  const auto expires = clock.now() + std::chrono::hours(24);
  for (long i = 0; i < count; ++i) {
    auto access = randomHex(24), refresh = randomHex(24);
    if (!access || !refresh) return 1;
    LinkRecord link{**account, "bench-" + *suffix + "-" + std::to_string(i),
                    "Bench PC " + std::to_string(i), "Windows 11 Pro", "1.1.0"};
    auto device =
        storage.link(link, TokenPair{*secretHash(*access), expires, *secretHash(*refresh)});
    if (!device) return fail("link", device.error().text);
    std::printf("%lld %s\n", static_cast<long long>(*device), access->c_str());
  }
  std::fflush(stdout);
  if (auto flushed = storage.flush(); !flushed) return fail("flush", flushed.error().text);
  return 0;
}
