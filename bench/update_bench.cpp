// One offered update checked as the agent checks it — downloaded over its real
// client, fingerprinted, looked at and saved under its name — on the simulated
// PC. Prints "name value" lines for scripts/bench: the time taken, the resident
// memory before, and the peak of the process.
//   voskari_bench_update URL SHA256 SIZE VERSION
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/simulated_platform.h"
#include "base/notices.h"
#include "base/time.h"
#include "bench/measure.h"
#include "install/update.h"
#include "os/sim/sim_pc.h"
#include "state/config_dir.h"

namespace vsk::bench {
namespace {

class Unheard final : public Notices {
 public:
  void notify(const std::string&, const std::string&) override {}
  void trayUpdate() override {}
};

int run(char** argv) {
  const std::string url = argv[1];
  std::string scratch = (std::filesystem::temp_directory_path() / "voskari-bench-XXXXXX").string();
  if (!mkdtemp(scratch.data())) return 2;
  setenv("VSK_CONFIG_DIR", scratch.c_str(), 1);
  SimulatedPlatform sim({.pc = SimPc::load("")});
  Platform& p = sim.platform();
  SystemClock clock;
  StateStore store({p.files, p.protector, p.crypto, clock, configDir(p.env, p.files)});
  store.loadState();
  Unheard notices;
  const std::string site = url.substr(0, url.find('/', url.find("//") + 2));
  Updater updater({p.web, p.files, p.install, p.crypto, p.env, store, clock, notices, site,
                   scratch + "/updates", [](std::function<void()> task) { task(); }});
  UpdateOffer offer;
  offer.Version = argv[4];
  offer.URL = url;
  offer.SHA256 = argv[2];
  offer.Size = std::atoll(argv[3]);

  const long before = residentKiB();
  const auto start = std::chrono::steady_clock::now();
  auto saved = updater.downloadUpdate(offer);
  const auto ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::filesystem::remove_all(scratch);
  if (!saved) {
    std::fprintf(stderr, "update check failed: %s\n", saved.error().text.c_str());
    return 1;
  }
  std::printf("update_ms %.0f\nrss_before_kib %ld\nrss_peak_kib %ld\n", ms.count(), before,
              usage.ru_maxrss);
  return 0;
}

}  // namespace
}  // namespace vsk::bench

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: voskari_bench_update URL SHA256 SIZE VERSION\n");
    return 2;
  }
  return vsk::bench::run(argv);
}
