// The registry port of each platform (the real registry under Wine, the
// simulated PC's hive on Linux) held to one contract: a table of changes and
// reads in order, each with the answer Windows gives. Under Wine the key lives
// in the test's own prefix, under a name of this run's; on Linux the hive is a
// fresh simulated PC's.
#ifdef _WIN32
#include <windows.h>

#include "os/win/registry.h"
#else
#include <unistd.h>

#include "os/sim/registry.h"
#include "os/sim/sim_pc.h"
#endif

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "os/registry_port.h"

namespace vsk {
namespace {

#ifdef _WIN32
std::unique_ptr<RegistryPort> testedRegistry() {
  return std::make_unique<WinRegistry>();
}
unsigned long runId() {
  return GetCurrentProcessId();
}
#else
std::unique_ptr<RegistryPort> testedRegistry() {
  return std::make_unique<SimRegistry>(SimPc::fromJSON(Json::object()));
}
unsigned long runId() {
  return static_cast<unsigned long>(getpid());
}
#endif

struct Read {
  std::string key, name;
};
using Step = std::variant<RegistryChange, Read>;

struct Case {
  const char* what;
  Step step;
  // For a change: what apply answers. For a read: the integer, or nothing.
  std::variant<RegistryResult, std::optional<uint64_t>> expected;
};

TEST(RegistryPortContract, ChangesAndReadsAnswerAsWindowsDoes) {
  const std::string k = "Software\\VoskariContract" + std::to_string(runId());
  using C = RegistryChange;
  using R = RegistryResult;
  using N = std::optional<uint64_t>;
  const Case cases[] = {
      {"a number is set", C::setDword(k + "\\A", "n", 7), R::applied},
      {"and reads back", Read{k + "\\A", "n"}, N(7)},
      {"a text is set", C::setString(k + "\\A", "s", "text"), R::applied},
      {"a text is no integer", Read{k + "\\A", "s"}, N()},
      {"a missing value", Read{k + "\\A", "missing"}, N()},
      {"a missing key", Read{k + "\\Nope", "n"}, N()},
      {"names ignore case", C::setDword(k + "\\A", "N", 9), R::applied},
      {"and keep one value", Read{k + "\\a", "n"}, N(9)},
      {"a value is deleted", C::deleteValue(k + "\\A", "n"), R::applied},
      {"and is gone", Read{k + "\\A", "n"}, N()},
      {"a value deleted twice", C::deleteValue(k + "\\A", "n"), R::valueFailed},
      {"a value of a missing key", C::deleteValue(k + "\\Nope", "n"), R::keyFailed},
      {"parents are made", C::setDword(k + "\\A\\B\\C", "deep", 1), R::applied},
      {"and the value is there", Read{k + "\\A\\B\\C", "deep"}, N(1)},
      {"a key between has none", C::deleteValue(k + "\\A\\B", "deep"), R::valueFailed},
      {"a tree is deleted", C::deleteKey(k + "\\A"), R::applied},
      {"with what is below it", Read{k + "\\A\\B\\C", "deep"}, N()},
      {"a tree deleted twice", C::deleteKey(k + "\\A"), R::keyFailed},
      {"never the whole hive", C::deleteKey(""), R::keyFailed},
  };
  auto registry = testedRegistry();
  for (const auto& c : cases) {
    if (const auto* change = std::get_if<RegistryChange>(&c.step)) {
      EXPECT_EQ(registry->apply(*change), std::get<RegistryResult>(c.expected)) << c.what;
    } else {
      const auto& read = std::get<Read>(c.step);
      EXPECT_EQ(registry->readInteger(read.key, read.name),
                std::get<std::optional<uint64_t>>(c.expected))
          << c.what;
    }
  }
  // Windows keeps the emptied parent key; the simulated hive has no empty keys,
  // so the answer differs and is no part of the contract.
  [[maybe_unused]] RegistryResult cleaned = registry->apply(C::deleteKey(k));
}

}  // namespace
}  // namespace vsk
