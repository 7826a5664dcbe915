// What the SQL storages share: the schema version this program writes, the
// refusal for a database made by a newer one, and how values that are not
// plain text or numbers are kept in a column.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "base/time.h"

namespace vsk::server {

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

// Bytes bound as binary (a BLOB, a bytea) rather than as text.
struct Blob {
  std::string_view bytes;
};

// One step of the schema: applied in order, each once, inside the transaction
// that opens the database.
struct Migration {
  int version;
  const char* sql;  // fixed text of this program; no outside value ever in it
};

// The newest version this program knows; a database at a higher one is refused.
inline constexpr int kSchemaVersion = 3;

Error schemaTooNew(int found);

// Times as nanoseconds since 1970 (the zero time as SQL NULL).
std::optional<int64_t> timeColumn(Time t);
Time timeFrom(std::optional<int64_t> ns);

// JSON as text (null as SQL NULL); text that does not parse reads as null.
std::optional<std::string> jsonColumn(const Json& v);
Json jsonFrom(std::optional<std::string_view> text);

}  // namespace vsk::server
