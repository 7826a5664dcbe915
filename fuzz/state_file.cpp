// Fuzzes the state file loader: any state.json read through the files port
// loads without fault, and the record it gives saves as a file that loads
// back as the same record.
#include <cstddef>
#include <cstdint>

#include "promise.h"
#include "state/state.h"
#include "unit/fakes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vsk;
  test::FakeFiles files;
  test::FakeProtector protector;
  test::FakeCrypto crypto;
  test::FakeClock clock;
  files.files["/cfg/state.json"] = std::string(reinterpret_cast<const char*>(data), size);

  StateStore store{{files, protector, crypto, clock, "/cfg"}};
  store.loadState();
  const State loaded = store.getState();
  fuzz::promise(loaded.Log.size() <= kMaxLogRows, "log rows kept");
  fuzz::promise(loaded.DeviceUID.size() == 32, "device identity");
  (void)store.unprotect(loaded.AccessEnc);
  (void)store.unprotect(loaded.RefreshEnc);

  store.withState([](State&) {});
  StateStore again{{files, protector, crypto, clock, "/cfg"}};
  again.loadState();
  fuzz::promise(stateJSON(again.getState()) == stateJSON(loaded), "saved record loads the same");
  return 0;
}
