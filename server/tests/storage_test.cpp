// The storage contract: one table of operations and the results they must
// give, run in order against every backend. A backend passes when it keeps
// exactly what the site relies on: accounts found as typed, grants spent once,
// tokens ended by relinking and unlinking, commands handed out once in order,
// answers kept in order, and values from outside stored as they came.
#include <gtest/gtest.h>

#include <functional>

#include "server/tests/storage_backends.h"

namespace vsk::server::test {
namespace {

using namespace std::chrono_literals;

// Runs one fixed list of storage operations in order on each backend and compares every result as
// text. A step in contract() calls the storage and passes the typed result to a show overload or a
// similar helper, which spells out value, absence or error, so one string comparison covers all
// three. The steps share one storage and build on each other: ids, tokens, queues and counts left
// by one step are what later steps expect, so adding, removing or moving a step can change the
// wanted text further down. Times are given as offsets from T0, so no result depends on the real
// clock.
const Time T0{std::chrono::seconds(1'767'225'600)};  // 2026-01-01T00:00:00Z

// Text that would break SQL spliced into a statement, and JSON that must come
// back as it went in.
const std::string kHostile = "x'); DROP TABLE devices; --\" \\ <b>&amp;";
// The number under "big" is 2^53 + 1, which a double cannot hold: a backend that passed it through
// floating point would give back ...992 and fail the comparison.
const Json kBody = {{"status", {{"volume", 0.5}, {"muted", false}, {"title", kHostile}}},
                    {"caps", {"wifi", "audio"}},
                    {"big", 9007199254740993LL}};

// Writes a time as whole seconds after T0, so T0 + 300s reads "T0+300s" and T0 itself "T0+0s". A
// zero time means that the event has not happened, and is tested first because its distance from
// T0 would be a meaningless negative number.
std::string at(Time t) {
  if (isZero(t)) return "never";
  return "T0+" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(t - T0).count()) +
         "s";
}

// No step wants a text that begins with "failed: ", so a storage error shows up as a mismatch that
// carries the error's own text.
template <class T>
std::string failed(const Result<T>& r) {
  return "failed: " + r.error().text;
}

// Keeps three outcomes apart: the call failed, it worked but gave no id, or it gave one. The first
// star opens the Result, the second the optional.
std::string show(const Result<std::optional<int64_t>>& r) {
  if (!r) return failed(r);
  return *r ? "id " + std::to_string(**r) : "none";
}
// The test of r asks whether the call worked, and only *r is the answer. Mixing them up would turn
// a plain "no" into "yes".
std::string show(const Result<bool>& r) {
  if (!r) return failed(r);
  return *r ? "yes" : "no";
}
// Worded for link, whose number is a device id. Other calls that return a bare int64_t need a
// helper of their own, as gone is for pruneHistory, since the overload is chosen by type alone.
std::string show(const Result<int64_t>& r) {
  if (!r) return failed(r);
  return "device " + std::to_string(*r);
}
std::string show(const Result<void>& r) {
  return r ? "done" : failed(r);
}
// The user name stands in brackets so that an account without one shows as [] and not as a stray
// blank. The password hash is included, which lets the steps see that a rename leaves it alone and
// that setPassword replaces it.
std::string show(const Result<std::optional<AccountRecord>>& r) {
  if (!r) return failed(r);
  if (!*r) return "none";
  const auto& a = **r;
  return std::to_string(a.id) + " " + a.email + " [" + a.userName + "] " + a.name + " " +
         a.passwordHash + (a.pairingOnly ? " pairing-only" : "");
}
// The brackets hold the device uid the grant was made for; they are empty for the pairing codes in
// these steps, which name no PC.
std::string show(const Result<std::optional<GrantRecord>>& r) {
  if (!r) return failed(r);
  if (!*r) return "none";
  return "account " + std::to_string((*r)->account) + " [" + (*r)->deviceUID + "] until " +
         at((*r)->expires);
}
// The words linked, revoked and fast appear only when set, so a wanted text without one of them
// also checks that the flag is off. The update is written even when it is null.
std::string show(const Result<std::optional<TokenCheck>>& r) {
  if (!r) return failed(r);
  if (!*r) return "none";
  const auto& t = **r;
  return "device " + std::to_string(t.device) + " until " + at(t.expires) +
         (t.linked ? " linked" : "") + (t.revoked ? " revoked" : "") + (t.fast ? " fast" : "") +
         " update " + dumpJSON(t.update);
}
// Puts nearly the whole record on one line, so a step that should change one field also shows that
// the others stayed. The lifetime appears only when the PC has one of its own. The label and the
// last heartbeat's body are left out here, and steps of their own read them.
std::string showDevice(const DeviceRecord& d) {
  return std::to_string(d.id) + " " + d.accountEmail + " " + d.uid + " \"" + d.name + "\" \"" +
         d.os + "\" " + d.appVersion + (d.linked ? " linked" : "") + (d.revoked ? " revoked" : "") +
         (d.fast ? " fast" : "") +
         (d.tokenLifetime ? " lifetime " + std::to_string(*d.tokenLifetime) : "") + " update " +
         dumpJSON(d.update) + " beats " + std::to_string(d.heartbeats) + " seen " + at(d.lastSeen) +
         " queued " + std::to_string(d.queued) + " answers " + std::to_string(d.answers);
}
std::string show(const Result<std::optional<DeviceRecord>>& r) {
  if (!r) return failed(r);
  return *r ? showDevice(**r) : "none";
}
// Joins the commands in the order the storage gave them, so the text checks the order as well as
// the contents. An empty queue reads "nothing".
std::string show(const Result<std::vector<QueuedCommand>>& r) {
  if (!r) return failed(r);
  std::string out;
  for (const auto& c : *r)
    out += (out.empty() ? "" : " | ") + std::to_string(c.id) + " " + c.command + " " +
           dumpJSON(c.params);
  return out.empty() ? "nothing" : out;
}
// "none" means that there is no such PC, while "nothing" means a known PC without answers. The
// steps for PCs 99 and 2 rely on this difference.
std::string show(const Result<std::optional<std::vector<Json>>>& r) {
  if (!r) return failed(r);
  if (!*r) return "none";
  std::string out;
  for (const auto& j : **r) out += (out.empty() ? "" : " | ") + dumpJSON(j);
  return out.empty() ? "nothing" : out;
}
// Writes the bytes in hex so that zero bytes and bytes that are not text can be compared and
// printed. An empty file leaves only the blank and the hash, as in " h0".
std::string show(const Result<std::optional<StoredFile>>& r) {
  if (!r) return failed(r);
  if (!*r) return "none";
  const auto& bytes = *(*r)->bytes;
  std::string hex;
  // The character must be unsigned: as a negative char, 0xff shifted right would give a negative
  // index. Here it gives 15 twice, so "ff".
  for (unsigned char c : bytes)
    hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
  return hex + " " + (*r)->sha256;
}

// Shows a command's whole life: queued, sent and answered each read "never" until they happen, and
// the answer is null until one comes.
std::string show(const Result<std::optional<CommandRecord>>& r) {
  if (!r) return failed(r);
  if (!*r) return "none";
  const auto& c = **r;
  return std::to_string(c.id) + " on " + std::to_string(c.device) + " " + c.command + " " +
         dumpJSON(c.params) + " [" + c.origin + "] queued " + at(c.queued) + " sent " + at(c.sent) +
         " answered " + at(c.answered) + " " + dumpJSON(c.answer);
}
// Only the ids are written, since history steps check selection and order. No commands at all
// gives an empty text, not "nothing".
std::string show(const Result<std::vector<CommandRecord>>& r) {
  if (!r) return failed(r);
  std::string out;
  for (const auto& c : *r) out += (out.empty() ? "" : " ") + std::to_string(c.id);
  return out;
}
// Leaves the key ids out, because they may differ between backends. An empty label is written as
// [] so that the key still shows.
std::string show(const Result<std::vector<ApiKeyRecord>>& r) {
  if (!r) return failed(r);
  std::string out;
  for (const auto& k : *r)
    out += (out.empty() ? "" : " | ") + (k.label.empty() ? "[]" : k.label) + " " + at(k.created);
  return out;
}
// Ids of keys come from sequences that a refused insert may advance: only
// whether one was given is compared.
std::string added(const Result<std::optional<int64_t>>& r) {
  if (!r) return failed(r);
  return *r ? "added" : "none";
}
// Counts what pruneHistory removed, commands and answers together. The first prune wants 5:
// commands 1 and 3 of PC 1 and its three answers. What belonged to PC 2 is not in that number,
// because account 2 was removed earlier together with its PC.
std::string gone(const Result<int64_t>& r) {
  if (!r) return failed(r);
  return "gone " + std::to_string(*r);
}
// Looks the id up at the time of the step, because key ids are not fixed across backends. It gives
// -1 when the call fails or the account has no keys.
int64_t firstKey(Storage& s, int64_t account) {
  auto keys = s.apiKeys(account);
  return keys && !keys->empty() ? keys->front().id : -1;
}

// Makes a record to be added; the id is 0 because the storage assigns the real one. The hash is a
// fixed text that nothing here verifies, so it only has to come back unchanged. An empty user name
// does not clash with another: accounts 2 and 3 both go in without one, while "ANN" is refused
// beside "ann".
AccountRecord account(std::string email, std::string userName, std::string name,
                      bool pairingOnly = false) {
  return {0, std::move(email), std::move(userName), std::move(name), "$argon2id$h", pairingOnly};
}

// One operation with its name for the failure message, the call that runs it, and the exact text
// it must give.
struct Step {
  std::string what;
  std::function<std::string(Storage&)> run;
  std::string want;
};

// The list is built on the first call and then shared by the runs on all backends. That works
// because the steps capture nothing and keep no state of their own: whatever one step leaves for
// the next lies in the storage, and each run brings a fresh one.
const std::vector<Step>& contract() {
  static const std::vector<Step> steps = {
      // Accounts, found as typed.
      {"add an account",
       [](Storage& s) { return show(s.addAccount(account("Ann@Example.com", "ann", "Ann"))); },
       "id 1"},
      {"add one without a user name",
       [](Storage& s) { return show(s.addAccount(account("bob@example.com", "", "Bob", true))); },
       "id 2"},
      {"a second one without a user name",
       [](Storage& s) { return show(s.addAccount(account("cy@example.com", "", "Cy"))); }, "id 3"},
      {"an e-mail taken in another case",
       [](Storage& s) { return show(s.addAccount(account("ann@EXAMPLE.com", "ann2", "A2"))); },
       "none"},
      {"a user name taken in another case",
       [](Storage& s) { return show(s.addAccount(account("d@example.com", "ANN", "D"))); }, "none"},
      {"find by e-mail, any case, blanks around",
       [](Storage& s) { return show(s.findAccount(" \tANN@example.COM ")); },
       "1 Ann@Example.com [ann] Ann $argon2id$h"},
      {"find by user name", [](Storage& s) { return show(s.findAccount("Ann")); },
       "1 Ann@Example.com [ann] Ann $argon2id$h"},
      {"find one that links by code only",
       [](Storage& s) { return show(s.findAccount("bob@example.com")); },
       "2 bob@example.com [] Bob $argon2id$h pairing-only"},
      {"an empty login finds nobody", [](Storage& s) { return show(s.findAccount("  ")); }, "none"},
      {"an unknown login finds nobody", [](Storage& s) { return show(s.findAccount("zed")); },
       "none"},
      {"a hostile login finds nobody",
       [](Storage& s) { return show(s.findAccount("' OR 1=1 --")); }, "none"},
      {"rename", [](Storage& s) { return show(s.renameAccount(1, kHostile)); }, "yes"},
      {"the new name is kept as sent", [](Storage& s) { return show(s.account(1)); },
       "1 Ann@Example.com [ann] " + kHostile + " $argon2id$h"},
      {"rename an unknown account", [](Storage& s) { return show(s.renameAccount(99, "x")); },
       "no"},
      {"an unknown id", [](Storage& s) { return show(s.account(99)); }, "none"},

      // Tickets and pairing codes: one per hash and kind, spent once.
      {"add a ticket",
       [](Storage& s) {
         // The grant's fields are the account, the device uid and the end of its life.
         return show(s.addGrant(GrantKind::ticket, "t1", {1, "pc-1", T0 + 300s}));
       },
       "yes"},
      {"the same ticket hash again",
       [](Storage& s) {
         // The refusal must also leave the first grant as it was: taking t1 later still gives
         // account 1, pc-1 and T0+300s, not the values offered here.
         return show(s.addGrant(GrantKind::ticket, "t1", {2, "pc-2", T0}));
       },
       "no"},
      {"a code with that hash is another grant",
       [](Storage& s) {
         // Kind and hash together identify a grant, so this code lives beside the ticket t1 and is
         // still there after the ticket has been taken.
         return show(s.addGrant(GrantKind::pairCode, "t1", {2, "", T0 + 600s}));
       },
       "yes"},
      {"an expired code",
       [](Storage& s) {
         // Ends exactly at T0, the limit given to dropExpiredGrants below, and must be gone
         // afterwards: the limit itself counts as expired.
         return show(s.addGrant(GrantKind::pairCode, "old", {1, "", T0}));
       },
       "yes"},
      {"take the ticket", [](Storage& s) { return show(s.takeGrant(GrantKind::ticket, "t1")); },
       "account 1 [pc-1] until T0+300s"},
      {"take it again", [](Storage& s) { return show(s.takeGrant(GrantKind::ticket, "t1")); },
       "none"},
      {"drop what expired by T0", [](Storage& s) { return show(s.dropExpiredGrants(T0)); }, "done"},
      {"the expired code is gone",
       [](Storage& s) { return show(s.takeGrant(GrantKind::pairCode, "old")); }, "none"},
      {"the live code stays",
       [](Storage& s) { return show(s.takeGrant(GrantKind::pairCode, "t1")); },
       "account 2 [] until T0+600s"},

      // Linking and tokens.
      {"link a PC",
       [](Storage& s) {
         // The second group holds the access token's hash, its end and the refresh token's hash.
         // Later steps look the tokens up by these short names.
         return show(
             s.link({1, "pc-1", "Office", "Windows 11", "1.1.0"}, {"a1", T0 + 3600s, "r1"}));
       },
       "device 1"},
      {"its access token", [](Storage& s) { return show(s.checkAccess("a1")); },
       "device 1 until T0+3600s linked update null"},
      {"the same uid on another account is another PC",
       [](Storage& s) {
         // A PC is known by account and uid together, so the same uid under account 2 becomes
         // device 2 and leaves device 1's tokens alone.
         return show(s.link({2, "pc-1", "Bob's", "", ""}, {"b1", T0 + 60s, "rb1"}));
       },
       "device 2"},
      {"link the first PC again",
       [](Storage& s) {
         // Linking a known PC keeps its id but replaces its name, system, version and both tokens.
         // The steps after it check that a1 and r1 are dead and that b1, on the other PC, still
         // works.
         return show(
             s.link({1, "pc-1", kHostile, "Windows 10", "1.1.1"}, {"a2", T0 + 7200s, "r2"}));
       },
       "device 1"},
      {"relinking ended the earlier access token",
       [](Storage& s) { return show(s.checkAccess("a1")); }, "none"},
      {"and the earlier refresh token", [](Storage& s) { return show(s.refreshOwner("r1")); },
       "none"},
      {"the new refresh token", [](Storage& s) { return show(s.refreshOwner("r2")); }, "id 1"},
      {"the other PC's tokens stay", [](Storage& s) { return show(s.checkAccess("b1")); },
       "device 2 until T0+60s linked update null"},
      {"find the PC by account and uid", [](Storage& s) { return show(s.findDevice(1, "pc-1")); },
       "1 Ann@Example.com pc-1 \"" + kHostile +
           "\" \"Windows 10\" 1.1.1 linked update null beats 0 seen never queued 0 answers 0"},
      {"no PC with that uid", [](Storage& s) { return show(s.findDevice(1, "pc-9")); }, "none"},
      {"rotate the refresh token",
       [](Storage& s) {
         // The last argument is the current time. At T0+100s the access token a2 still has until
         // T0+7200s, so rotating leaves it valid beside the new a3.
         return show(s.rotate("r2", {"a3", T0 + 9000s, "r3"}, T0 + 100s));
       },
       "yes"},
      {"a spent refresh token does not rotate",
       [](Storage& s) {
         // r2 was spent by the rotation before, so it is refused even though the PC is still
         // linked.
         return show(s.rotate("r2", {"a9", T0, "r9"}, T0));
       },
       "no"},
      {"an access token still live stays after rotating",
       [](Storage& s) { return show(s.checkAccess("a2")); },
       "device 1 until T0+7200s linked update null"},
      {"rotate later, when it has expired",
       [](Storage& s) {
         // The time is now exactly the end of a2, and this rotation removes it. The end itself
         // counts as expired here too.
         return show(s.rotate("r3", {"a4", T0 + 9000s, "r4"}, T0 + 7200s));
       },
       "yes"},
      {"the expired access token is gone", [](Storage& s) { return show(s.checkAccess("a2")); },
       "none"},
      {"the latest one works", [](Storage& s) { return show(s.checkAccess("a4")); },
       "device 1 until T0+9000s linked update null"},

      // Switches set on the website's side.
      {"set lifetime, fast and an offer",
       [](Storage& s) {
         // Only the fields named in a change are applied. An update left out keeps the present
         // offer, while an update of JSON null clears it, as a later step does. Expiring tokens
         // only ever shortens them: with T0+50s the token a4 drops from T0+9000s to T0+50s, while
         // b1, which ends at T0+60s, is not stretched to T0+100s.
         return show(s.changeDevice(1,
                                    {.tokenLifetime = 60,
                                     .fast = true,
                                     .update = Json{{"version", "1.2.0"}, {"notes", kHostile}}},
                                    T0));
       },
       "yes"},
      {"the token answer carries them", [](Storage& s) { return show(s.checkAccess("a4")); },
       "device 1 until T0+9000s linked fast update " +
           dumpJSON(Json{{"version", "1.2.0"}, {"notes", kHostile}})},
      {"clear the offer, the rest stays",
       [](Storage& s) { return show(s.changeDevice(1, {.update = Json(nullptr)}, T0)); }, "yes"},
      {"expire its tokens at T0+50s",
       [](Storage& s) { return show(s.changeDevice(1, {.expireTokens = true}, T0 + 50s)); }, "yes"},
      {"the token now runs out then", [](Storage& s) { return show(s.checkAccess("a4")); },
       "device 1 until T0+50s linked fast update null"},
      {"a token already shorter keeps its end",
       [](Storage& s) { return show(s.changeDevice(2, {.expireTokens = true}, T0 + 100s)); },
       "yes"},
      {"the other PC's token", [](Storage& s) { return show(s.checkAccess("b1")); },
       "device 2 until T0+60s linked update null"},
      {"revoke", [](Storage& s) { return show(s.changeDevice(1, {.revoke = true}, T0)); }, "yes"},
      {"the token answer shows the revocation",
       [](Storage& s) { return show(s.checkAccess("a4")); },
       "device 1 until T0+50s revoked fast update null"},
      {"an unknown PC", [](Storage& s) { return show(s.changeDevice(99, {.fast = true}, T0)); },
       "no"},
      {"linking again lifts the revocation",
       [](Storage& s) {
         // The new link clears the revocation and brings new tokens, but fast and the lifetime of
         // 60 belong to the PC and survive, as the next step shows.
         return show(s.link({1, "pc-1", "Office", "Windows 11", "1.1.0"}, {"a5", T0 + 60s, "r5"}));
       },
       "device 1"},
      {"and keeps the PC's own switches", [](Storage& s) { return show(s.device(1)); },
       "1 Ann@Example.com pc-1 \"Office\" \"Windows 11\" 1.1.0 linked fast lifetime 60 update null "
       "beats 0 seen never queued 0 answers 0"},

      // Heartbeats and polls.
      {"a heartbeat",
       [](Storage& s) {
         // The system is sent empty, which means no news: the PC keeps "Windows 11" from its link,
         // while the name and version are replaced. The number of beats is left at its default and
         // counts as one.
         return show(s.saveHeartbeat({1, kBody, T0 + 5s, "Den PC", "", "1.2.0"}));
       },
       "done"},
      {"it counts, keeps the body and the non-empty details",
       [](Storage& s) { return show(s.device(1)); },
       "1 Ann@Example.com pc-1 \"Den PC\" \"Windows 11\" 1.2.0 linked fast lifetime 60 update null "
       "beats 1 seen T0+5s queued 0 answers 0"},
      {"the body comes back as it went in",
       [](Storage& s) {
         // Compares the body on its own, since showDevice does not print it. The big number and
         // the hostile title must both survive the storage's own way of keeping JSON.
         auto d = s.device(1);
         return d && *d ? dumpJSON((*d)->lastHeartbeat) : "none";
       },
       dumpJSON(kBody)},
      {"a poll is a sighting", [](Storage& s) { return show(s.touch(1, T0 + 9s)); }, "done"},
      {"seen then",
       [](Storage& s) {
         // A poll moves the last sighting from T0+5s to T0+9s without being a heartbeat.
         auto d = s.device(1);
         return d && *d ? at((*d)->lastSeen) : "none";
       },
       "T0+9s"},
      {"a batch of one PC seen and another beating",
       [](Storage& s) {
         // The last number is how many beats an entry stands for. PC 1 comes with 0 and a null
         // body, so only its sighting moves; PC 2 comes with 2, which are added at once.
         return show(s.saveHeartbeats({{1, nullptr, T0 + 12s, "", "", "", 0},
                                       {2, kBody, T0 + 12s, "", "", "", 2}}));
       },
       "done"},
      {"the one seen keeps its last heartbeat, the other counts its beats",
       [](Storage& s) {
         std::string out;
         for (int64_t id : {1, 2}) {
           auto d = s.device(id);
           if (!d || !*d) return std::string("none");
           // PC 1 must still have the body of its earlier heartbeat, because the null in the batch
           // must not overwrite it.
           out += at((*d)->lastSeen) + " beats " + std::to_string((*d)->heartbeats) +
                  ((*d)->lastHeartbeat == kBody ? " body; " : " no body; ");
         }
         return out;
       },
       "T0+12s beats 1 body; T0+12s beats 2 body; "},

      // Commands and answers.
      {"queue a command",
       [](Storage& s) {
         // The fields are the command, its parameters, where it came from and when it was queued.
         return show(s.queueCommand(1, {"ping", Json::object(), "web from 192.0.2.7", T0 + 10s}));
       },
       "id 1"},
      {"ids count across PCs",
       [](Storage& s) {
         // The second command gets id 2 although it is the first for this PC, since command ids
         // are not counted per PC.
         return show(s.queueCommand(2, {"beep", {{"n", 1}}, "", T0 + 10s}));
       },
       "id 2"},
      {"queue another",
       [](Storage& s) {
         // Puts the hostile text into the command, a parameter and the origin at once, and mixes
         // an integer, a fraction and a null in a list, so that any change of type shows.
         return show(
             s.queueCommand(1, {kHostile, {{"ssid", kHostile}, {"list", {1, 2.5, nullptr}}},
                                kHostile, T0 + 10s}));
       },
       "id 3"},
      {"not for an unknown PC",
       [](Storage& s) { return show(s.queueCommand(99, {"ping"})); }, "none"},
      {"two are waiting",
       [](Storage& s) {
         // Commands 1 and 3 are waiting; command 2 belongs to the other PC and must not be
         // counted.
         auto d = s.device(1);
         return d && *d ? std::to_string((*d)->queued) : "none";
       },
       "2"},
      {"take the queue, oldest first", [](Storage& s) { return show(s.takeCommands(1, T0 + 11s)); },
       "1 ping {} | 3 " + kHostile + " " +
           dumpJSON(Json{{"ssid", kHostile}, {"list", {1, 2.5, nullptr}}})},
      {"each is handed out once",
       [](Storage& s) { return show(s.takeCommands(1, T0 + 12s)); }, "nothing"},
      {"the other PC's queue is its own",
       [](Storage& s) { return show(s.takeCommands(2, T0 + 11s)); },
       "2 beep {\"n\":1}"},
      {"an answer",
       [](Storage& s) {
         // The "id" inside the answer ties it to command 1, which must later show this answer and
         // T0+12s as the time it came.
         return show(
             s.addAnswer(1, {{"id", 1}, {"ok", true}, {"result", {{"pong", kHostile}}}}, T0 + 12s));
       },
       "done"},
      {"another",
       [](Storage& s) {
         // A refusal by the PC is an answer like any other: command 3 counts as answered, with ok
         // false.
         return show(s.addAnswer(1, {{"id", 3}, {"ok", false}, {"error", "no"}}, T0 + 12s));
       },
       "done"},
      {"answers, oldest first", [](Storage& s) { return show(s.answers(1)); },
       dumpJSON(Json{{"id", 1}, {"ok", true}, {"result", {{"pong", kHostile}}}}) + " | " +
           dumpJSON(Json{{"id", 3}, {"ok", false}, {"error", "no"}})},
      {"a PC without answers", [](Storage& s) { return show(s.answers(2)); }, "nothing"},
      {"an unknown PC has no list", [](Storage& s) { return show(s.answers(99)); }, "none"},
      {"a command with what became of it", [](Storage& s) { return show(s.command(1)); },
       "1 on 1 ping {} [web from 192.0.2.7] queued T0+10s sent T0+11s answered T0+12s " +
           dumpJSON(Json{{"id", 1}, {"ok", true}, {"result", {{"pong", kHostile}}}})},
      {"a second answer to it is kept but not taken for its answer",
       [](Storage& s) {
         // The first answer wins: command 1 keeps its result and T0+12s. The late one still joins
         // the PC's list, which is why the listing after unlinking counts three answers for PC 1.
         auto added = s.addAnswer(1, {{"id", 1}, {"ok", false}}, T0 + 13s);
         return added ? show(s.command(1)) : failed(added);
       },
       "1 on 1 ping {} [web from 192.0.2.7] queued T0+10s sent T0+11s answered T0+12s " +
           dumpJSON(Json{{"id", 1}, {"ok", true}, {"result", {{"pong", kHostile}}}})},
      {"another PC cannot answer it",
       [](Storage& s) {
         // Command 3 was queued for PC 1, so an answer from PC 2 must not touch it. It is kept
         // among PC 2's own answers, which the later listing counts as one.
         auto added = s.addAnswer(2, {{"id", 3}, {"ok", true}}, T0 + 13s);
         return added ? show(s.command(3)) : failed(added);
       },
       "3 on 1 " + kHostile + " " + dumpJSON(Json{{"ssid", kHostile}, {"list", {1, 2.5, nullptr}}}) +
           " [" + kHostile + "] queued T0+10s sent T0+11s answered T0+12s " +
           dumpJSON(Json{{"id", 3}, {"ok", false}, {"error", "no"}})},
      {"a command still queued",
       [](Storage& s) {
         // The id wanted is 4, so the command refused for the unknown PC 99 must not have used up
         // a number. This one stays queued until the next step takes it.
         auto id = s.queueCommand(2, {"wait", Json::object(), "API key from ::1", T0 + 14s});
         return id && *id ? show(s.command(**id)) : show(id);
       },
       "4 on 2 wait {} [API key from ::1] queued T0+14s sent never answered never null"},
      {"no such command", [](Storage& s) { return show(s.command(99)); }, "none"},
      {"a password goes to the PC once and is not kept",
       [](Storage& s) {
         // Reads the command before, during and after the handover. The password must be whole
         // while it waits and when the PC takes it, and the stored copy must read "(hidden)"
         // afterwards, with the ssid left as it was. No queue time is given, so it shows as never.
         auto id = s.queueCommand(2, {"wifi.connect", {{"ssid", "Cafe"}, {"password", kHostile}}});
         if (!id || !*id) return show(id);
         auto before = s.command(**id);
         // Takes command 4 as well, still waiting from the step before, so the wanted text lists
         // both, oldest first.
         auto taken = s.takeCommands(2, T0 + 15s);
         return show(before) + " / " + show(taken) + " / " + show(s.command(**id));
       },
       "5 on 2 wifi.connect " + dumpJSON(Json{{"password", kHostile}, {"ssid", "Cafe"}}) +
           " [] queued never sent never answered never null / 4 wait {} | 5 wifi.connect " +
           dumpJSON(Json{{"password", kHostile}, {"ssid", "Cafe"}}) + " / 5 on 2 wifi.connect " +
           dumpJSON(Json{{"password", "(hidden)"}, {"ssid", "Cafe"}}) +
           " [] queued never sent T0+15s answered never null"},
      {"a PC's history, newest first", [](Storage& s) { return show(s.history(1, 0, 10)); },
       "3 1"},
      {"a page of it", [](Storage& s) { return show(s.history(1, 0, 1)); }, "3"},
      {"the page before an id", [](Storage& s) { return show(s.history(1, 3, 10)); }, "1"},
      {"an unknown PC has none", [](Storage& s) { return show(s.history(99, 0, 10)); }, ""},
      {"the owner names a PC",
       [](Storage& s) {
         // The owner's label is kept apart from the name the PC reports: setting it leaves "Den
         // PC" in place.
         DeviceChange c;
         c.label = kHostile;
         auto changed = s.changeDevice(1, c, T0);
         if (!changed) return failed(changed);
         auto d = s.device(1);
         return d && *d ? (*d)->label + " / " + (*d)->name : std::string("none");
       },
       kHostile + " / Den PC"},
      {"an account's PCs",
       [](Storage& s) {
         // PC 2 has the same uid but belongs to account 2, so only PC 1 may be listed.
         auto all = s.accountDevices(1);
         if (!all) return failed(all);
         std::string out;
         for (const auto& d : *all) out += std::to_string(d.id) + " ";
         return out;
       },
       "1 "},

      // Unlinking.
      {"the PC unlinks itself", [](Storage& s) { return show(s.unlink(1)); }, "done"},
      {"its access token ends", [](Storage& s) { return show(s.checkAccess("a5")); }, "none"},
      {"its refresh token ends", [](Storage& s) { return show(s.refreshOwner("r5")); }, "none"},
      {"every PC, in order",
       [](Storage& s) {
         // PC 1 must stay in the list after unlinking, with its details, switches and counts, and
         // lose only the word linked. PC 2 never sent a version, which leaves the two blanks in a
         // row in its wanted line.
         auto all = s.devices();
         if (!all) return failed(all);
         std::string out;
         for (const auto& d : *all) out += showDevice(d) + "\n";
         return out;
       },
       "1 Ann@Example.com pc-1 \"Den PC\" \"Windows 11\" 1.2.0 fast lifetime 60 update null beats "
       "1 seen T0+12s queued 0 answers 3\n"
       "2 bob@example.com pc-1 \"Bob's\" \"\"  linked update null beats 2 seen T0+12s queued 0 "
       "answers 1\n"},

      // Keeping accounts: passwords, API keys, removal with everything of theirs.
      {"set a password", [](Storage& s) { return show(s.setPassword(3, "$argon2id$new")); }, "yes"},
      {"the new hash is kept", [](Storage& s) { return show(s.account(3)); },
       "3 cy@example.com [] Cy $argon2id$new"},
      {"set an unknown account's password",
       [](Storage& s) { return show(s.setPassword(99, "$argon2id$x")); }, "no"},
      {"every account, in order of id",
       [](Storage& s) {
         // Only account 3 may show the new hash, so this also checks that setPassword changed no
         // other account.
         auto all = s.accounts();
         if (!all) return failed(all);
         std::string out;
         for (const auto& a : *all) out += a.email + " " + a.passwordHash + "\n";
         return out;
       },
       "Ann@Example.com $argon2id$h\nbob@example.com $argon2id$h\ncy@example.com $argon2id$new\n"},
      {"an API key", [](Storage& s) { return added(s.addApiKey(2, "k1", kHostile, T0)); },
       "added"},
      {"the same key hash again", [](Storage& s) { return added(s.addApiKey(3, "k1", "", T0)); },
       "none"},
      {"a key for an unknown account",
       [](Storage& s) { return added(s.addApiKey(99, "k2", "", T0)); }, "none"},
      {"another key", [](Storage& s) { return added(s.addApiKey(2, "k3", "", T0 + 1s)); },
       "added"},
      {"the account's keys, oldest first", [](Storage& s) { return show(s.apiKeys(2)); },
       kHostile + " T0+0s | [] T0+1s"},
      {"whose key a hash is", [](Storage& s) { return show(s.apiKeyAccount("k1")); }, "id 2"},
      {"no such key", [](Storage& s) { return show(s.apiKeyAccount("k9")); }, "none"},
      {"another account cannot remove a key",
       [](Storage& s) { return show(s.removeApiKey(3, firstKey(s, 2))); }, "no"},
      {"the owner removes one", [](Storage& s) { return show(s.removeApiKey(2, firstKey(s, 2))); },
       "yes"},
      {"it no longer opens anything", [](Storage& s) { return show(s.apiKeyAccount("k1")); },
       "none"},
      {"a session", [](Storage& s) { return show(s.addSession("s1", 2, T0 + 60s)); }, "yes"},
      {"the same session hash again", [](Storage& s) { return show(s.addSession("s1", 3, T0)); },
       "no"},
      {"no session for an unknown account",
       [](Storage& s) { return show(s.addSession("s2", 99, T0 + 60s)); }, "no"},
      {"whose session it is", [](Storage& s) { return show(s.sessionAccount("s1", T0)); }, "id 2"},
      {"an expired session is none",
       [](Storage& s) { return show(s.sessionAccount("s1", T0 + 60s)); }, "none"},
      {"expired sessions are dropped with the grants",
       [](Storage& s) {
         // Adding the same hash again serves as the proof: s1 was refused while the old session
         // was stored, so it can be accepted now only if the drop removed the session that ended
         // at T0+60s.
         auto dropped = s.dropExpiredGrants(T0 + 61s);
         if (!dropped) return failed(dropped);
         return show(s.addSession("s1", 3, T0 + 120s));
       },
       "yes"},
      {"signing out", [](Storage& s) { return show(s.dropSession("s1")); }, "done"},
      {"the session is gone", [](Storage& s) { return show(s.sessionAccount("s1", T0)); }, "none"},
      {"a session of the account about to go",
       [](Storage& s) { return show(s.addSession("s3", 2, T0 + 60s)); }, "yes"},
      {"remove an account with a linked PC", [](Storage& s) { return show(s.removeAccount(2)); },
       "yes"},
      {"it is gone", [](Storage& s) { return show(s.findAccount("bob@example.com")); }, "none"},
      {"its PC is gone", [](Storage& s) { return show(s.device(2)); }, "none"},
      {"its keys went with it", [](Storage& s) { return added(s.addApiKey(1, "k3", "", T0)); },
       "added"},
      {"and its sessions", [](Storage& s) { return show(s.sessionAccount("s3", T0)); }, "none"},
      {"remove it again", [](Storage& s) { return show(s.removeAccount(2)); }, "no"},
      {"its e-mail can be taken again",
       [](Storage& s) {
         // The new id is not compared, because inserts refused earlier may have advanced the
         // numbering on some backends.
         auto id = s.addAccount(account("bob@example.com", "", "Bob"));
         if (!id) return failed(id);
         return *id ? std::string("added") : std::string("none");
       },
       "added"},

      // Files, byte for byte.
      {"store a file",
       [](Storage& s) { return show(s.putFile("a.exe", std::string("MZ\0\xff\x01", 5), "h1")); },
       "done"},
      {"read it back", [](Storage& s) { return show(s.file("a.exe")); }, "4d5a00ff01 h1"},
      {"store it again", [](Storage& s) { return show(s.putFile("a.exe", "new", "h2")); }, "done"},
      {"the new one replaced it", [](Storage& s) { return show(s.file("a.exe")); }, "6e6577 h2"},
      {"an empty file", [](Storage& s) { return show(s.putFile("empty", "", "h0")); }, "done"},
      {"reads back empty", [](Storage& s) { return show(s.file("empty")); }, " h0"},
      {"no such file", [](Storage& s) { return show(s.file("b.exe")); }, "none"},

      // Bounded history: by age, then by count per PC.
      {"a later command",
       [](Storage& s) { return show(s.queueCommand(1, {"late", Json::object(), "", T0 + 100s})); },
       "id 6"},
      {"prune what is older than T0+50s",
       [](Storage& s) { return gone(s.pruneHistory(10, T0 + 50s)); }, "gone 5"},
      {"the later one stays", [](Storage& s) { return show(s.history(1, 0, 10)); }, "6"},
      {"no answers stay", [](Storage& s) { return show(s.answers(1)); }, "nothing"},
      {"two more",
       [](Storage& s) {
         // The two calls are separate statements because the order of evaluation inside one
         // expression is not fixed, and the ids must come out as 7 and 8. With command 6 that
         // makes three, so keeping two per PC removes just 6: the cutoff T0 lies before all of
         // them, and only the count decides.
         auto a = s.queueCommand(1, {"more", Json::object(), "", T0 + 101s});
         auto b = s.queueCommand(1, {"more", Json::object(), "", T0 + 102s});
         return show(a) + " " + show(b);
       },
       "id 7 id 8"},
      {"keep two per PC", [](Storage& s) { return gone(s.pruneHistory(2, T0)); }, "gone 1"},
      {"the newest two stay", [](Storage& s) { return show(s.history(1, 0, 10)); }, "8 7"},
      {"nothing more to prune", [](Storage& s) { return gone(s.pruneHistory(2, T0)); }, "gone 0"},
  };
  return steps;
}

using StorageContractTest = BackendTest;

// The memory backend gets an empty place, which its open ignores. Opening is checked with ASSERT
// because the storage is dereferenced right after.
TEST_P(StorageContractTest, EveryOperationGivesWhatTheSiteReliesOn) {
  auto opened = open(newPlace());
  ASSERT_TRUE(opened) << opened.error().text;
  // The first star opens the Result, the second the pointer in it. The storage stays owned by
  // opened, which must outlive the loop.
  Storage& storage = **opened;
  // EXPECT lets the remaining steps run after a mismatch. As steps build on each other, one fault
  // can bring down many later ones, so start with the first failure reported.
  for (const auto& step : contract()) EXPECT_EQ(step.run(storage), step.want) << step.what;
}

// Runs the whole list once per backend, with the backend's name at the end of the test's name, so
// that a single one can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Backends, StorageContractTest,
                         ::testing::Values(Backend::memory, Backend::sqlite, Backend::postgres),
                         backendName);

}  // namespace
}  // namespace vsk::server::test
