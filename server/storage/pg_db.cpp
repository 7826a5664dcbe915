#include "server/storage/pg_db.h"

#include <charconv>

#include "base/text.h"

namespace vsk::server {
namespace {

Error pgError(std::string_view what, const char* message) {
  // libpq's messages end in a newline and may run over several lines.
  return Error{ErrorKind::plain, "postgresql: " + std::string(what) + ": " + trim(message), {}, 0};
}

}  // namespace

std::string PgResult::text(int row, int col) const {
  return std::string(PQgetvalue(r_.get(), row, col),
                     static_cast<size_t>(PQgetlength(r_.get(), row, col)));
}

int64_t PgResult::integer(int row, int col) const {
  int64_t v = 0;
  const char* s = PQgetvalue(r_.get(), row, col);
  std::from_chars(s, s + PQgetlength(r_.get(), row, col), v);
  return v;
}

bool PgResult::boolean(int row, int col) const {
  return PQgetvalue(r_.get(), row, col)[0] == 't';
}

std::optional<int64_t> PgResult::optionalInteger(int row, int col) const {
  if (isNull(row, col)) return std::nullopt;
  return integer(row, col);
}

std::optional<std::string> PgResult::optionalText(int row, int col) const {
  if (isNull(row, col)) return std::nullopt;
  return text(row, col);
}

Result<PgConn> PgConn::connect(const std::string& url) {
  PgConn conn(PQconnectdb(url.c_str()));
  if (!conn.c_) return fail("postgresql: out of memory");
  if (PQstatus(conn.c_.get()) != CONNECTION_OK)
    return fail(pgError("connecting", PQerrorMessage(conn.c_.get())));
  // Notices (such as "relation already exists, skipping") are not for the log.
  PQsetNoticeProcessor(
      conn.c_.get(), [](void*, const char*) {}, nullptr);
  return conn;
}

Result<PgResult> PgConn::exec(std::string_view sql, const Params& p, bool binary) {
  VSK_CHECK(ready());
  std::vector<const char*> values;
  std::vector<int> lengths;
  for (const auto& v : p.values) {
    values.push_back(v ? v->data() : nullptr);
    lengths.push_back(v ? static_cast<int>(v->size()) : 0);
  }
  std::string text(sql);
  PGresult* raw = PQexecParams(c_.get(), text.c_str(), static_cast<int>(values.size()), nullptr,
                               values.data(), lengths.data(), p.formats.data(), binary ? 1 : 0);
  PgResult r(raw);
  if (!raw) return fail(pgError("running a statement", PQerrorMessage(c_.get())));
  auto status = PQresultStatus(raw);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    return fail(pgError("running a statement", PQresultErrorMessage(raw)));
  return r;
}

Result<void> PgConn::ready() {
  if (PQstatus(c_.get()) != CONNECTION_BAD) return {};
  if (inTransaction_) return fail("postgresql: the connection was lost in a transaction");
  // The database restarted or a proxy hung up: once more, then the call fails.
  PQreset(c_.get());
  if (PQstatus(c_.get()) != CONNECTION_OK)
    return fail(pgError("connecting again", PQerrorMessage(c_.get())));
  return {};
}

Result<void> PgConn::script(const char* sql) {
  VSK_CHECK(ready());
  PGresult* raw = PQexec(c_.get(), sql);
  PgResult r(raw);
  if (!raw) return fail(pgError("running SQL", PQerrorMessage(c_.get())));
  auto status = PQresultStatus(raw);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    return fail(pgError("running SQL", PQresultErrorMessage(raw)));
  // COMMIT of a transaction that failed part-way answers ROLLBACK, not an error.
  if (std::string_view(sql) == "COMMIT" && std::string_view(PQcmdStatus(raw)) == "ROLLBACK")
    return fail("postgresql: the transaction was rolled back");
  return {};
}

Result<PgTransaction> PgTransaction::begin(PgConn& c) {
  VSK_CHECK(c.script("BEGIN"));
  c.inTransaction_ = true;
  return PgTransaction(&c);
}

PgTransaction::~PgTransaction() {
  if (!c_) return;
  c_->inTransaction_ = false;
  // A lost connection has rolled back by itself.
  if (PQstatus(c_->c_.get()) == CONNECTION_OK) (void)c_->script("ROLLBACK");
}

Result<void> PgTransaction::commit() {
  auto* c = std::exchange(c_, nullptr);
  // Still marked as in the transaction, so that a connection lost just now
  // fails the commit instead of committing nothing on a new one.
  auto done = c->script("COMMIT");
  c->inTransaction_ = false;
  if (!done && PQstatus(c->c_.get()) == CONNECTION_OK) (void)c->script("ROLLBACK");
  return done;
}

}  // namespace vsk::server
