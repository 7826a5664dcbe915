/*
 * Takes in update offers, downloads the offered program, checks it and starts it to finish the
 * update. handleUpdateOffer() keeps the latest usable offer and may spawn startUpdate(), which
 * moves state_ through downloading and installing, or to failed; updateStatus() reports where it
 * stands. Across the restart only the stored LastVersion carries over, which afterUpdateCheck()
 * compares with the running version. mu_ guards the offer, the state with its message and the
 * attempt times, and is let go before any logging, download or notification.
 */
#include "install/update.h"

#include <charconv>

#include "base/hex.h"
#include "base/ignore.h"
#include "base/text.h"
#include "base/url.h"
#include "install/install.h"
#include "install/update_bytes.h"
#include "version.h"

namespace vsk {
namespace {

using namespace std::chrono;

constexpr char kDownloading[] = "downloading";
constexpr char kInstalling[] = "installing";
constexpr char kFailed[] = "failed";
// The whole download, body included.
constexpr milliseconds kDownloadTimeout{600'000};

// Parts count from 0: in "1.4.2", index 1 gives 4. A part that is missing, not wholly digits or
// too large for the type gives 0, so "1.4" compares equal to "1.4.0".
int64_t versionPart(std::string_view version, int index) {
  for (int i = 0; i < index; ++i) {
    auto dot = version.find('.');
    if (dot == std::string_view::npos) return 0;
    version.remove_prefix(dot + 1);
  }
  version = version.substr(0, version.find('.'));
  int64_t n = 0;
  auto [end, ec] = std::from_chars(version.data(), version.data() + version.size(), n);
  // Without the check on end, "3b" would count as 3, because from_chars stops at the first
  // character it cannot use.
  if (ec != std::errc() || end != version.data() + version.size() || version.empty()) return 0;
  return n;
}

void logUpdate(StateStore& store, const std::string& action, bool ok, const std::string& detail) {
  store.withState([&](State& s) { store.addLog(s, "this PC", action, ok, detail); });
}

}  // namespace

std::optional<UpdateOffer> readOffer(const Json& value) {
  // Only a value that is not an object gives no offer. Missing members become empty or false here,
  // and the version, fingerprint, address and size are judged by the callers.
  if (!value.is_object()) return std::nullopt;
  UpdateOffer o;
  o.Version = cutUtf8(memberString(value, "version").value_or(""), kMaxOfferVersionBytes);
  o.URL = memberString(value, "url").value_or("");
  o.SHA256 = memberString(value, "sha256").value_or("");
  o.Size = wholeNumber(value, "size");
  o.Notes = cutUtf8(memberString(value, "notes").value_or(""), kMaxOfferNotesBytes);
  o.Auto = memberBool(value, "auto").value_or(false);
  return o;
}

// The version becomes part of a file name in downloadUpdate(), so only digits and dots may pass.
// One to four numbers are accepted: "1.2.3" passes, while "1..2", "1.2." and "1.2-beta" fail
// because a part is empty or not read to its end.
bool isPlainVersion(std::string_view version) {
  int numbers = 0;
  for (;;) {
    auto dot = version.find('.');
    std::string_view number = version.substr(0, dot);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // from_chars takes neither sign nor blank; the length rule keeps leading
    // zeros from making a long name.
    if (ec != std::errc() || end != number.data() + number.size() || number.size() > 5 ||
        value > 65535 || ++numbers > 4)
      return false;
    if (dot == std::string_view::npos) return true;
    version.remove_prefix(dot + 1);
  }
}

bool newer(std::string_view a, std::string_view b) {
  for (int i = 0; i < 3; ++i) {
    int64_t x = versionPart(a, i), y = versionPart(b, i);
    if (x != y) return x > y;
  }
  return false;
}

std::string firstLine(std::string_view text) {
  text = text.substr(0, text.find('\n'));
  return cutUtf8(std::string(text), 120);
}

Result<void> checkUpdateAddress(std::string_view url, std::string_view serviceBase) {
  auto refused = [] { return fail("the update address is not on the website — ignored"); };
  auto offered = parseURL(url);
  auto base = parseURL(serviceBase);
  if (!offered || !base || !offered->hasAuthority) return refused();
  // Credentials in the address would be sent with the request (even none before
  // the "@"), and they are the usual disguise of another host
  // ("https://hollisfen.com@evil/").
  if (offered->hasUserinfo) return refused();
  if (!equalsIgnoreCase(offered->host, base->host)) return refused();
  // Plain http is accepted only when the service itself is reached over http; an https service
  // never leads to an http download.
  const bool schemeOK =
      offered->scheme == "https" || (offered->scheme == "http" && base->scheme == "http");
  if (!schemeOK) return refused();
  // Ports are not compared: whatever serves the file, its size, fingerprint and
  // version marker are checked before it is kept.
  return {};
}

Updater::Updater(UpdaterDeps deps) : d_(std::move(deps)) {}

void Updater::handleUpdateOffer(const Json& value) {
  auto read = readOffer(value);
  // A value that is no object withdraws the stored offer, whereas an unusable offer further down
  // leaves the earlier one standing.
  if (!read) {
    std::lock_guard lock(mu_);
    offer_.reset();
    return;
  }
  const UpdateOffer offer = std::move(*read);
  if (!isPlainVersion(offer.Version) || !newer(offer.Version, kVersion) ||
      offer.SHA256.size() != 64)
    return;

  bool isNew = false, busy = false;
  std::optional<Instant> attempted;
  {
    std::lock_guard lock(mu_);
    // Only the version decides whether an offer is new, but the stored one is replaced each time,
    // so a changed address or note is still taken up.
    isNew = !offer_ || offer_->Version != offer.Version;
    offer_ = offer;
    busy = state_ == kDownloading || state_ == kInstalling;
    if (auto it = attempts_.find(offer.Version); it != attempts_.end()) attempted = it->second;
  }
  if (isNew) {
    logUpdate(d_.store, "Update available: version " + offer.Version, true, firstLine(offer.Notes));
  }
  bool autoUpdate = false;
  d_.store.readState([&](const State& s) { autoUpdate = s.Settings.AutoUpdate; });
  const bool automatic = !busy && offer.Auto && autoUpdate;
  if (automatic) {
    // Each version has its own waiting time, counted from the start of its last attempt. The
    // steady clock keeps a change of the PC's time from shortening or stretching it.
    if (!attempted || d_.clock.steady() - *attempted >= kRetryAutoAfter) {
      // The outcome shows in the update status.
      d_.spawn([this] { ignore(startUpdate(), "an automatic update"); });
    }
    return;
  }
  // A repeated offer of the same version has isNew false and raises no second notification.
  if (isNew && !offer.Auto) {
    d_.notices.notify("Update available",
                      "Voskari " + offer.Version + " is ready. Open the app to install it.");
  }
}

Result<void> Updater::startUpdate() {
  UpdateOffer offer;
  {
    std::lock_guard lock(mu_);
    if (!offer_) return fail("no update is available");
    // Tested and set under one lock, so two callers cannot both start a download. The second one
    // gets success, as an update is already on its way.
    if (state_ == kDownloading || state_ == kInstalling) return {};
    offer = *offer_;
    state_ = kDownloading;
    message_ = "Downloading version " + offer.Version + "\u2026";
    // Noted at the start, so that a failed attempt also holds back the next automatic one.
    attempts_[offer.Version] = d_.clock.steady();
  }
  auto failed = [&](const Error& e) -> Result<void> {
    setUpd(kFailed, e.text);
    logUpdate(d_.store, "Update to " + offer.Version + " failed", false, e.text);
    return fail(e);
  };
  auto path = downloadUpdate(offer);
  if (!path) return failed(path.error());

  setUpd(kInstalling, "Installing version " + offer.Version + "\u2026");
  logUpdate(d_.store, "Installing update " + offer.Version, true, "");
  // Stored before the new program starts, because that program is going to stop this one. The next
  // start can then tell the two versions apart.
  d_.store.withState([](State& s) { s.LastVersion = kVersion; });

  if (auto started = launchUpdater(*path); !started) return failed(started.error());
  // state_ stays at "installing", so further calls end at the test at the top.
  return {};
}

Result<std::string> Updater::downloadUpdate(const UpdateOffer& offer) {
  VSK_CHECK(checkUpdateAddress(offer.URL, d_.serviceBase));
  // Checked before the folder is cleared and before the casts and the + 1 below, which rely on a
  // positive size within the limit.
  if (offer.Size < 1 || offer.Size > kMaxUpdateBytes) {
    return fail("the update has an unexpected size");
  }

  // A folder that is not there fails the file's creation below, which says so.
  ignore(d_.install.removeTree(d_.downloadDir), "clearing the updates folder");
  ignore(d_.files.createFolders(d_.downloadDir), "making the updates folder");
  const std::string path = d_.files.joinPath(d_.downloadDir, "Voskari-" + offer.Version + ".exe");
  // Under a temporary name until it is whole and checked, so that a program is
  // never started from a file cut short or refused.
  const std::string partial = path + ".part";

  // The bytes go to the file and the checks as they arrive. A write that fails
  // is told only after every check of the bytes, as when the file was written
  // whole at the end.
  UpdateBytes seen(d_.crypto.sha256Stream(), offer.Version);
  auto file = d_.install.createProgram(partial);
  bool written = file != nullptr;
  WebRequest req;
  req.url = offer.URL;
  req.headers = {{"User-Agent", kUserAgent}};
  req.timeout = kDownloadTimeout;
  req.get = true;
  // One byte more than offered, so that a longer body shows without reading it all.
  req.maxBody = static_cast<size_t>(offer.Size) + 1;
  req.onBody = [&](std::string_view piece) {
    seen.add(piece);
    // After one failed write the file gets nothing more, while seen still takes every piece.
    if (written && !file->write(piece)) written = false;
  };
  auto answer = d_.web.post(req);

  auto refused = [&](const std::string& why) -> Result<std::string> {
    // Closed before the removal, which an open file can prevent on Windows.
    file.reset();
    ignore(removeIfThere(d_.files, partial), "removing a partial update");
    return fail(why);
  };
  if (!answer) return refused("could not download the update");
  if (answer->status != 200) {
    return refused("could not download the update (HTTP " + std::to_string(answer->status) + ")");
  }
  // Too short and too long both end here: with 1000 bytes offered, the limit is 1001, so a longer
  // body does not come out at 1000.
  if (answer->readFailed || seen.received() != static_cast<uint64_t>(offer.Size)) {
    return refused("the download was incomplete");
  }
  auto digest = seen.digest();
  // Offers were let through on the fingerprint's length alone; 64 characters that are not hex
  // digits simply never match here.
  if (!digest || !equalsIgnoreCase(toHex(*digest), offer.SHA256)) {
    return refused("the downloaded file did not match its fingerprint — not installed");
  }
  // VSK_TEST_UPDATE waives only the test for the "MZ" that opens a Windows program; size,
  // fingerprint and marker still have to match.
  if (d_.env.get("VSK_TEST_UPDATE").empty() && !seen.startsWithMZ()) {
    return refused("the download is not a Windows program");
  }
  if (!seen.hasMarker()) return refused("the download is not Voskari " + offer.Version);

  // finish() is called only when every piece was written, and the file is closed before it takes
  // its final name.
  written = written && file->finish();
  file.reset();
  if (!written || !d_.files.replaceFile(partial, path)) {
    ignore(removeIfThere(d_.files, partial), "removing a partial update");
    ignore(removeIfThere(d_.files, path), "removing an update that could not be saved");
    return fail("could not save the update");
  }
  return path;
}

Result<void> Updater::launchUpdater(const std::string& path) {
  if (!d_.install.startProgram(path, {"--auto-update"}, "", true)) {
    return fail("could not start the update");
  }
  return {};
}

void Updater::afterUpdateCheck() {
  const std::string last = d_.store.getState().LastVersion;
  // An empty value means that no version was stored yet, so nothing is announced. An update that
  // never got installed leaves both versions equal and is not announced either.
  if (!last.empty() && last != kVersion) {
    logUpdate(d_.store, std::string("Updated to version ") + kVersion, true, "from " + last);
    d_.spawn([this] {
      d_.clock.sleepFor(seconds(4));
      d_.notices.notify("Voskari was updated",
                        std::string("Now version ") + kVersion + ". This PC is still linked.");
    });
  }
  if (last != kVersion) d_.store.withState([](State& s) { s.LastVersion = kVersion; });
  d_.spawn([this] {
    // The program that finished the update was started from this folder and may still be ending;
    // its file cannot be removed while it runs.
    d_.clock.sleepFor(seconds(60));
    ignore(d_.install.removeTree(d_.downloadDir), "clearing the updates folder after a start");
  });
}

Json Updater::updateStatus() const {
  // One lock for the whole answer keeps the state and its message from the same setUpd() call.
  std::lock_guard lock(mu_);
  Json out{{"state", state_}, {"message", message_}};
  if (offer_) {
    out["version"] = offer_->Version;
    out["notes"] = offer_->Notes;
    out["size"] = offer_->Size;
  }
  return out;
}

void Updater::setUpd(std::string state, std::string message) {
  std::lock_guard lock(mu_);
  state_ = std::move(state);
  message_ = std::move(message);
}

}  // namespace vsk
