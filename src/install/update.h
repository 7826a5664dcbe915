// The updater: judges the website's update offers, downloads and checks the new
// program, hands it over with --auto-update, and reports a finished update at the
// next start. Installing the new copy over the old one is install/install's.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "base/notices.h"
#include "base/tasks.h"
#include "base/time.h"
#include "os/install_port.h"
#include "os/ports.h"
#include "state/state.h"

namespace vsk {

// The largest update that is downloaded (150 MiB).
inline constexpr int64_t kMaxUpdateBytes = 150LL * 1024 * 1024;
// An automatic attempt at one version is not repeated by itself sooner than this.
inline constexpr std::chrono::hours kRetryAutoAfter{6};
// An offer's texts are kept only this long, cut at a character boundary: every
// state answer of the local API and the offer's notification carry them.
inline constexpr size_t kMaxOfferVersionBytes = 32;
inline constexpr size_t kMaxOfferNotesBytes = 2000;

// One offer from the heartbeat's answer; never changed once read.
struct UpdateOffer {
  std::string Version;
  std::string URL;
  std::string SHA256;
  int64_t Size = 0;
  std::string Notes;
  bool Auto = false;
};

// The offer in a JSON object, member by member (missing or mistyped members are
// empty, 0 or false; the version and the notes cut to their limits); nullopt
// when the value is not an object.
std::optional<UpdateOffer> readOffer(const Json& value);
// Whether the text can be an offered version: one to four numbers of at most
// five digits, each at most 65535, joined by dots. The version becomes part of
// the downloaded file's name, so nothing else (no slash, backslash, colon or
// "..") is let through.
bool isPlainVersion(std::string_view version);
// Whether version a is newer than b, by their first three dotted numbers.
bool newer(std::string_view a, std::string_view b);
// The text up to its first line feed, at most 120 bytes of it.
std::string firstLine(std::string_view text);
// The download check that runs before anything is fetched: the offer's address
// must be on the website's own host, over https (or http when the website is).
[[nodiscard]] Result<void> checkUpdateAddress(std::string_view url, std::string_view serviceBase);

struct UpdaterDeps {
  WebPort& web;
  FilePort& files;
  InstallPort& install;
  CryptoPort& crypto;
  EnvPort& env;
  StateStore& store;
  Clock& clock;
  Notices& notices;
  std::string serviceBase;
  std::string downloadDir;  // the `updates` folder in the configuration folder
  Spawn spawn;
};

class Updater {
 public:
  explicit Updater(UpdaterDeps deps);

  // The heartbeat answer's `update` member (null when it has none).
  void handleUpdateOffer(const Json& value);
  // Downloads, checks and starts the current offer; runs on the caller's thread.
  [[nodiscard]] Result<void> startUpdate();
  // Every check of the offer and its bytes; the saved file's path.
  [[nodiscard]] Result<std::string> downloadUpdate(const UpdateOffer& offer);
  // Starts the saved program hidden with --auto-update, without waiting.
  [[nodiscard]] Result<void> launchUpdater(const std::string& path);
  // At each agent start: report an update that just finished, clear the downloads.
  void afterUpdateCheck();
  // `state`, `message`, and the offer's `version`, `notes`, `size` when there is one.
  Json updateStatus() const;
  void setUpd(std::string state, std::string message);

 private:
  UpdaterDeps d_;
  mutable std::mutex mu_;  // the update status lock: offer, state, message, attempts
  std::optional<UpdateOffer> offer_;
  std::string state_;
  std::string message_;
  std::map<std::string, Instant> attempts_;
};

}  // namespace vsk
