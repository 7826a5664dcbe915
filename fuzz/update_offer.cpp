// Fuzzes the reader of the website's update offer: the offer's members and
// their limits, the version comparison, the address check that keeps a download
// on the website's host, and the updater's judging of the offer with every
// download refused.
#include <cstddef>
#include <cstdint>

#include "base/json.h"
#include "base/text.h"
#include "base/url.h"
#include "install/update.h"
#include "promise.h"
#include "unit/fake_install.h"
#include "unit/fake_web.h"
#include "unit/fakes.h"
#include "version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vsk;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = parseJSON(text);
  if (!value) return 0;

  // The return value separates two outcomes: input that is no offer at all ends the run here, and
  // the promises below hold only for an offer that was accepted.
  auto offer = readOffer(*value);
  if (!offer) return 0;
  fuzz::promise(
      offer->Notes.size() <= kMaxOfferNotesBytes && validUtf8(offer->Notes) == offer->Notes,
      "notes cut short and whole characters");
  fuzz::promise(
      offer->Version.size() <= kMaxOfferVersionBytes && validUtf8(offer->Version) == offer->Version,
      "a version cut short and whole characters");
  const std::string line = firstLine(offer->Notes);
  fuzz::promise(line.size() <= 120 && line.find('\n') == std::string::npos, "one short line");
  fuzz::promise(!newer(offer->Version, offer->Version), "no version is newer than itself");
  // The reverse comparison is only tried when the offer beats the running version, as two equal
  // versions are rightly not newer either way.
  if (newer(offer->Version, kVersion)) {
    fuzz::promise(!newer(kVersion, offer->Version), "newer is one way only");
  }
  // An https and a plain http base exercise both sides of the scheme rule below: an http download
  // passes for the second base and breaks the promise for the first.
  for (const char* base : {"https://hollisfen.com", "http://127.0.0.1:8080"}) {
    if (checkUpdateAddress(offer->URL, base)) {
      auto url = parseURL(offer->URL);
      auto site = parseURL(base);
      fuzz::promise(url && !url->hasUserinfo && equalsIgnoreCase(url->host, site->host),
                    "a download stays on the website's host");
      fuzz::promise(url->scheme == "https" || url->scheme == site->scheme, "no weaker scheme");
    }
  }

  test::StoreFixture fixture;
  test::FakeWeb web;  // answers nothing: every download fails
  test::FakeInstall install{fixture.files};
  test::FakeEnv env;
  test::RecordedNotices notices;
  Updater updater({web, fixture.files, install, fixture.crypto, env, fixture.store, fixture.clock,
                   notices, "https://hollisfen.com", "/cfg/updates", test::inlineTasks()});
  // The updater gets the raw JSON, not the offer read above, so its own reading and judging are
  // exercised too.
  updater.handleUpdateOffer(*value);
  const Json status = updater.updateStatus();
  if (status.contains("version")) {
    fuzz::promise(isPlainVersion(status["version"].get<std::string>()),
                  "only a plain version is kept, since it names a file");
  }
  (void)updater.startUpdate();
  // The result of startUpdate is ignored because refusing and failing are both fine; what counts
  // is that no installer ran and no file stayed behind. Tasks run inline, so their effects are
  // already visible here.
  fuzz::promise(install.starts.empty(), "nothing unchecked is started");
  fuzz::promise(install.filesIn("/cfg/updates").empty(), "nothing unchecked is kept");
  return 0;
}
