// The control side of the site, used by tests and the control page: listing
// PCs, queueing commands, reading answers, switches per PC, faults and files.
#include <algorithm>

#include "base/base64.h"
#include "base/hex.h"
#include "server/crypto.h"
#include "server/site.h"

namespace vsk::server {
namespace {

// Control requests come in as JSON, are checked field by field and become calls on the storage,
// whose results go back as JSON. A broken field ends a method with badRequest, a failed storage
// call leaves it through VSK_STORED, and an unknown device comes back empty and becomes a 404. The
// state held in memory here is the fault table under faultsMu_, which setFault arms and takeFault
// uses up. A file has to be stored by storeFile before offerFile can point a device at it, and the
// PC gets that offer as the `update` of its heartbeat answer.
constexpr int64_t kMaxTokenLifetime = 10LL * 365 * 24 * 3600;
// Thirty seconds, the delay setFault takes when the request gives no delay_ms.
constexpr int64_t kDefaultSlowMs = 30000;

// A whole number, sent as an integer or as a number without fraction.
std::optional<int64_t> wholeMember(const Json& obj, std::string_view key) {
  // Integers are tried first so that they never pass through a double, which cannot hold every
  // whole number above 2^53.
  if (auto v = memberInt(obj, key)) return v;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number_float()) return std::nullopt;
  double d = it->get<double>();
  // The cast cuts off the fraction: 5.0 comes back equal and counts as 5, while 5.5 becomes 5,
  // differs and is turned down.
  if (d != static_cast<double>(static_cast<int64_t>(d))) return std::nullopt;
  return static_cast<int64_t>(d);
}

// File names served under /files/: letters, digits, ".", "_" and "-", not
// starting with a dot.
bool goodFileName(std::string_view name) {
  // The name becomes the last part of the path /files/NAME. With no leading dot here and no slash
  // among the letters below, "..", ".hidden" and "a/b" are all turned down.
  if (name.empty() || name.size() > 200 || name[0] == '.') return false;
  // The ranges are written out so that the result does not hang on the locale; bytes of letters
  // outside ASCII fail.
  return std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

}  // namespace

// A zero lastSeen is shown as null, so that a reader can tell "no time" from a real one.
Json deviceView(const DeviceRecord& d) {
  return Json{{"device_id", d.id},
              {"device_uid", d.uid},
              {"account", d.accountEmail},
              {"name", d.name},
              {"os", d.os},
              {"app_version", d.appVersion},
              {"linked", d.linked},
              {"revoked", d.revoked},
              {"fast", d.fast},
              {"update", d.update},
              {"heartbeats", d.heartbeats},
              {"last_heartbeat", d.lastHeartbeat},
              {"last_seen", isZero(d.lastSeen) ? Json(nullptr) : Json(formatTime(d.lastSeen, 0))},
              {"queued", d.queued},
              {"response_count", d.answers}};
}

// VSK_STORED declares `d` and returns the 500 of storageFailed when the call itself fails; what is
// left to check is whether the storage found a record.
Answer Site::view(int64_t device) {
  VSK_STORED(d, storage_.device(device));
  if (!d) return refuse(404, "unknown_device", "No PC has that device_id.");
  return Json{{"device", deviceView(*d)}};
}

Answer Site::devices() {
  VSK_STORED(all, storage_.devices());
  Json list = Json::array();
  for (const auto& d : all) list.push_back(deviceView(d));
  return Json{{"devices", std::move(list)}};
}

Answer Site::queueCommand(const Json& req) {
  auto command = memberString(req, "command");
  if (!command || command->empty()) return badRequest("command is missing.");
  // A missing params and a null one both leave this empty object, so the command is queued with an
  // object whatever the request held.
  Json params = Json::object();
  if (auto it = req.find("params"); it != req.end() && !it->is_null()) {
    if (!it->is_object()) return badRequest("params must be an object.");
    params = *it;
  }
  auto device = wholeMember(req, "device_id");
  if (!device) return badRequest("device_id is missing or not a number.");
  VSK_STORED(id, storage_.queueCommand(*device,
                                       NewCommand{*command, params, "control API", clock_.now()}));
  if (!id) return refuse(404, "unknown_device", "No PC has that device_id.");
  return Json{{"id", *id}};
}

Answer Site::responses(int64_t deviceID) {
  VSK_STORED(all, storage_.answers(deviceID));
  if (!all) return refuse(404, "unknown_device", "No PC has that device_id.");
  return Json{{"responses", std::move(*all)}};
}

// Gathers the switches in one DeviceChange, hands them over in a single storage call and then
// reads the device again through view, so the answer shows the state after the change.
Answer Site::changeDevice(const Json& req) {
  // Everything is checked before anything changes.
  DeviceChange change;
  // The key is looked for first because wholeMember gives nullopt for a missing value and for a
  // malformed one alike. Without this, a wrong token_lifetime would be passed over in silence
  // instead of refused.
  if (req.contains("token_lifetime")) {
    auto lifetime = wholeMember(req, "token_lifetime");
    // 0 is allowed: tokens born expired, for testing what a PC does then.
    if (!lifetime || *lifetime < 0 || *lifetime > kMaxTokenLifetime)
      return badRequest("token_lifetime must be a number of seconds.");
    change.tokenLifetime = lifetime;
  }
  std::optional<bool> expire, revoke, fast;
  // Each key is paired with a pointer to its optional, so one loop checks all three and writes the
  // result through the pointer. A key that is not sent leaves its optional empty.
  for (auto [key, flag] : {std::pair{"expire_tokens", &expire}, std::pair{"revoke", &revoke},
                           std::pair{"fast", &fast}}) {
    if (!req.contains(key)) continue;
    *flag = memberBool(req, key);
    if (!*flag) return badRequest(std::string(key) + " must be true or false.");
  }
  auto update = req.find("update");
  if (update != req.end() && !update->is_object() && !update->is_null())
    return badRequest("update must be an object or null.");
  auto device = wholeMember(req, "device_id");
  if (!device) return badRequest("device_id is missing or not a number.");

  // For expire_tokens and revoke, false means the same as not sent. `fast` keeps its optional,
  // since false is a setting of its own there and a missing key asks for no change.
  change.expireTokens = expire.value_or(false);
  change.revoke = revoke.value_or(false);
  change.fast = fast;
  // A null is handed on too: it is a value to set, whereas a missing key leaves change.update
  // unset.
  if (update != req.end()) change.update = *update;
  VSK_STORED(changed, storage_.changeDevice(*device, change, clock_.now()));
  if (!changed) return refuse(404, "unknown_device", "No PC has that device_id.");
  return view(*device);
}

Answer Site::setFault(const Json& req) {
  auto endpoint = memberString(req, "endpoint").value_or("");
  // Refusing unknown names here keeps a mistyped endpoint from arming a fault that no website call
  // would take.
  if (std::ranges::find(kEndpoints, endpoint) == kEndpoints.end())
    return badRequest("endpoint must name a website endpoint, such as heartbeat.php.");
  auto modeName = memberString(req, "mode").value_or("");
  auto mode = faultModeNamed(modeName);
  if (!mode)
    return badRequest("mode must be \"500\", \"garbage\", \"slow\", \"drop\" or \"none\".");
  // Without a count, the fault is armed for a single call.
  int64_t count = 1, delayMs = kDefaultSlowMs;
  if (req.contains("count")) {
    auto c = wholeMember(req, "count");
    if (!c || *c < 0) return badRequest("count must be a whole number.");
    count = *c;
  }
  if (req.contains("delay_ms")) {
    auto ms = wholeMember(req, "delay_ms");
    if (!ms || *ms < 0) return badRequest("delay_ms must be a whole number.");
    delayMs = *ms;
  }

  // Taken after all the checks, so a refused request never holds up the website calls that ask for
  // their fault.
  std::lock_guard lock(faultsMu_);
  // The count is cut to a million before the cast because an int may not hold it: 5000000000 is
  // armed as 1000000.
  faults_.arm(endpoint, Fault{*mode, std::chrono::milliseconds(delayMs)},
              static_cast<int>(std::min<int64_t>(count, 1'000'000)));
  return Json::object();
}

// Finding the fault and using it up happen under one lock, so two calls at the same moment cannot
// both take the last one.
Fault Site::takeFault(std::string_view endpoint) {
  std::lock_guard lock(faultsMu_);
  return faults_.take(endpoint);
}

// Looks without using the fault up. Another thread may take it as soon as the lock is released, so
// the answer is a hint and takeFault decides.
bool Site::faultArmed(std::string_view endpoint) {
  std::lock_guard lock(faultsMu_);
  return faults_.armed(endpoint);
}

Answer Site::storeFile(const Json& req) {
  auto name = memberString(req, "name").value_or("");
  if (!goodFileName(name))
    return badRequest("name must be a plain file name (letters, digits, \".\", \"_\", \"-\").");
  auto encoded = memberString(req, "base64");
  if (!encoded) return badRequest("base64 is missing.");
  auto decoded = base64Dec(*encoded);
  if (!decoded.ok) return badRequest("base64 is not valid base64.");
  // The digest is made from the decoded bytes, not from the base64 text, so that it fits the size
  // given below and the file that is served.
  auto digest = sha256(decoded.bytes);
  if (!digest) return refuse(500, "server_error", "The website could not hash the file.");
  auto hex = toHex(*digest);
  VSK_STORED_CHECK(storage_.putFile(name, decoded.bytes, hex));
  return Json{{"path", "/files/" + name}, {"size", decoded.bytes.size()}, {"sha256", hex}};
}

Answer Site::offerFile(const Json& req, const std::string& origin) {
  auto name = memberString(req, "file").value_or("");
  auto version = memberString(req, "version");
  if (!version || version->empty()) return badRequest("version is missing.");
  VSK_STORED(stored, storage_.file(name));
  if (!stored) return badRequest("file names no stored file.");
  // Size and digest come from the stored file and not from the request, so an offer cannot
  // disagree with the bytes it points to.
  Json offer{{"version", *version},
             {"url", origin + "/files/" + name},
             {"size", stored->bytes->size()},
             {"sha256", stored->sha256},
             {"notes", memberString(req, "notes").value_or("")},
             {"auto", memberBool(req, "auto").value_or(false)}};
  auto device = wholeMember(req, "device_id");
  if (!device) return badRequest("device_id is missing or not a number.");
  DeviceChange change;
  change.update = offer;
  VSK_STORED(changed, storage_.changeDevice(*device, change, clock_.now()));
  if (!changed) return refuse(404, "unknown_device", "No PC has that device_id.");
  return Json{{"update", offer}};
}

std::shared_ptr<const std::string> Site::file(std::string_view name) {
  auto stored = storage_.file(std::string(name));
  // The refusal is dropped, as this method has no Answer to put it in; storageFailed is called for
  // its log line. The caller sees nullptr for a failed storage just as for an unknown name.
  if (!stored) {
    (void)storageFailed(stored.error());
    return nullptr;
  }
  // The shared pointer keeps the bytes alive for as long as the caller holds it.
  return *stored ? (*stored)->bytes : nullptr;
}

}  // namespace vsk::server
