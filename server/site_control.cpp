// The control side of the site, used by tests and the control page: listing
// PCs, queueing commands, reading answers, switches per PC, faults and files.
#include <algorithm>

#include "base/base64.h"
#include "base/hex.h"
#include "devsite/crypto.h"
#include "devsite/site.h"

namespace vsk::devsite {
namespace {

constexpr int64_t kMaxTokenLifetime = 10LL * 365 * 24 * 3600;
constexpr int64_t kDefaultSlowMs = 30000;

// A whole number, sent as an integer or as a number without fraction.
std::optional<int64_t> wholeMember(const Json& obj, std::string_view key) {
  if (auto v = memberInt(obj, key)) return v;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number_float()) return std::nullopt;
  double d = it->get<double>();
  if (d != static_cast<double>(static_cast<int64_t>(d))) return std::nullopt;
  return static_cast<int64_t>(d);
}

// File names served under /files/: letters, digits, ".", "_" and "-", not
// starting with a dot.
bool goodFileName(std::string_view name) {
  if (name.empty() || name.size() > 200 || name[0] == '.') return false;
  return std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

}  // namespace

Json Site::view(const Device& d) const {
  return Json{{"device_id", d.id},
              {"device_uid", d.uid},
              {"account", d.account},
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
              {"queued", d.queue.size()},
              {"response_count", d.responses.size()}};
}

std::expected<Site::Device*, Refusal> Site::deviceNamed(const Json& req) {
  auto id = wholeMember(req, "device_id");
  if (!id) return badRequest("device_id is missing or not a number.");
  auto it = devices_.find(*id);
  if (it == devices_.end()) return refuse(404, "unknown_device", "No PC has that device_id.");
  return &it->second;
}

Answer Site::devices() const {
  std::lock_guard lock(mu_);
  Json list = Json::array();
  for (const auto& [id, d] : devices_) list.push_back(view(d));
  return Json{{"devices", std::move(list)}};
}

Answer Site::queueCommand(const Json& req) {
  auto command = memberString(req, "command");
  if (!command || command->empty()) return badRequest("command is missing.");
  Json params = Json::object();
  if (auto it = req.find("params"); it != req.end() && !it->is_null()) {
    if (!it->is_object()) return badRequest("params must be an object.");
    params = *it;
  }

  std::lock_guard lock(mu_);
  auto d = deviceNamed(req);
  if (!d) return std::unexpected(d.error());
  int64_t id = nextCommandId_++;
  (*d)->queue.push_back(Json{{"id", id}, {"command", *command}, {"params", std::move(params)}});
  return Json{{"id", id}};
}

Answer Site::responses(int64_t deviceID) const {
  std::lock_guard lock(mu_);
  auto it = devices_.find(deviceID);
  if (it == devices_.end()) return refuse(404, "unknown_device", "No PC has that device_id.");
  return Json{{"responses", it->second.responses}};
}

Answer Site::changeDevice(const Json& req) {
  // Everything is checked before anything changes.
  std::optional<int64_t> lifetime;
  if (req.contains("token_lifetime")) {
    lifetime = wholeMember(req, "token_lifetime");
    // 0 is allowed: tokens born expired, for testing what a PC does then.
    if (!lifetime || *lifetime < 0 || *lifetime > kMaxTokenLifetime)
      return badRequest("token_lifetime must be a number of seconds.");
  }
  std::optional<bool> expire, revoke, fast;
  for (auto [key, flag] : {std::pair{"expire_tokens", &expire}, std::pair{"revoke", &revoke},
                           std::pair{"fast", &fast}}) {
    if (!req.contains(key)) continue;
    *flag = memberBool(req, key);
    if (!*flag) return badRequest(std::string(key) + " must be true or false.");
  }
  auto update = req.find("update");
  if (update != req.end() && !update->is_object() && !update->is_null())
    return badRequest("update must be an object or null.");

  std::lock_guard lock(mu_);
  auto found = deviceNamed(req);
  if (!found) return std::unexpected(found.error());
  Device& d = **found;
  if (lifetime) d.tokenLifetime = std::chrono::seconds(*lifetime);
  if (expire.value_or(false)) {
    auto now = clock_.now();
    for (auto& [token, t] : access_) {
      if (t.device == d.id) t.expires = std::min(t.expires, now);
    }
  }
  if (revoke.value_or(false)) {
    d.revoked = true;
    d.linked = false;
  }
  if (fast) d.fast = *fast;
  if (update != req.end()) d.update = *update;
  return Json{{"device", view(d)}};
}

Answer Site::setFault(const Json& req) {
  auto endpoint = memberString(req, "endpoint").value_or("");
  if (std::ranges::find(kEndpoints, endpoint) == kEndpoints.end())
    return badRequest("endpoint must name a website endpoint, such as heartbeat.php.");
  auto modeName = memberString(req, "mode").value_or("");
  auto mode = faultModeNamed(modeName);
  if (!mode)
    return badRequest("mode must be \"500\", \"garbage\", \"slow\", \"drop\" or \"none\".");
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

  std::lock_guard lock(mu_);
  faults_.arm(endpoint, Fault{*mode, std::chrono::milliseconds(delayMs)},
              static_cast<int>(std::min<int64_t>(count, 1'000'000)));
  return Json::object();
}

Fault Site::takeFault(std::string_view endpoint) {
  std::lock_guard lock(mu_);
  return faults_.take(endpoint);
}

Answer Site::storeFile(const Json& req) {
  auto name = memberString(req, "name").value_or("");
  if (!goodFileName(name))
    return badRequest("name must be a plain file name (letters, digits, \".\", \"_\", \"-\").");
  auto encoded = memberString(req, "base64");
  if (!encoded) return badRequest("base64 is missing.");
  auto decoded = base64Dec(*encoded);
  if (!decoded.ok) return badRequest("base64 is not valid base64.");
  auto digest = sha256(decoded.bytes);
  if (!digest) return refuse(500, "server_error", "The website could not hash the file.");

  auto bytes = std::make_shared<const std::string>(std::move(decoded.bytes));
  std::lock_guard lock(mu_);
  files_[name] = bytes;
  return Json{{"path", "/files/" + name}, {"size", bytes->size()}, {"sha256", toHex(*digest)}};
}

Answer Site::offerFile(const Json& req, const std::string& origin) {
  auto name = memberString(req, "file").value_or("");
  auto version = memberString(req, "version");
  if (!version || version->empty()) return badRequest("version is missing.");
  std::shared_ptr<const std::string> bytes = file(name);
  if (!bytes) return badRequest("file names no stored file.");
  auto digest = sha256(*bytes);
  if (!digest) return refuse(500, "server_error", "The website could not hash the file.");
  Json offer{{"version", *version},
             {"url", origin + "/files/" + name},
             {"size", bytes->size()},
             {"sha256", toHex(*digest)},
             {"notes", memberString(req, "notes").value_or("")},
             {"auto", memberBool(req, "auto").value_or(false)}};
  std::lock_guard lock(mu_);
  auto found = deviceNamed(req);
  if (!found) return std::unexpected(found.error());
  (*found)->update = offer;
  return Json{{"update", offer}};
}

std::shared_ptr<const std::string> Site::file(std::string_view name) const {
  std::lock_guard lock(mu_);
  auto it = files_.find(name);
  return it == files_.end() ? nullptr : it->second;
}

}  // namespace vsk::devsite
