/*
 * Converts times and JSON to and from nullable columns, and words the refusal of a database from a
 * newer program.
 */
#include "server/storage/schema.h"

namespace vsk::server {

Error schemaTooNew(int found) {
  return Error{ErrorKind::plain,
               "the database has schema version " + std::to_string(found) +
                   ", newer than this voskari-server knows (" + std::to_string(kSchemaVersion) +
                   "); run a newer voskari-server on it, or restore a backup made by this one",
               {},
               0};
}

std::optional<int64_t> timeColumn(Time t) {
  if (isZero(t)) return std::nullopt;
  return t.time_since_epoch().count();
}

Time timeFrom(std::optional<int64_t> ns) {
  if (!ns) return kZeroTime;
  return Time(std::chrono::nanoseconds(*ns));
}

// A JSON null and a column never set cannot be told apart once stored; callers that need the
// difference must keep it elsewhere, as changeDevice does with a flag.
std::optional<std::string> jsonColumn(const Json& v) {
  if (v.is_null()) return std::nullopt;
  return dumpJSON(v);
}

Json jsonFrom(std::optional<std::string_view> text) {
  if (!text) return nullptr;
  auto v = parseJSON(*text);
  return v ? *v : Json(nullptr);
}

}  // namespace vsk::server
