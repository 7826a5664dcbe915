// Small owners for libpq: a connection, a query result, and a transaction that
// rolls back unless committed. Every value goes to the server as a parameter of
// its statement, never inside the SQL text. Not thread-safe: the storage that
// owns a connection serialises its use.
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "server/storage/schema.h"

namespace vsk::server {

class PgResult {
 public:
  explicit PgResult(PGresult* r) : r_(r) {}
  int rows() const { return PQntuples(r_.get()); }
  bool isNull(int row, int col) const { return PQgetisnull(r_.get(), row, col) != 0; }
  // The value's bytes: text in a text result, the raw value in a binary one.
  std::string text(int row, int col) const;
  int64_t integer(int row, int col) const;
  bool boolean(int row, int col) const;
  std::optional<int64_t> optionalInteger(int row, int col) const;
  std::optional<std::string> optionalText(int row, int col) const;

 private:
  struct Clear {
    void operator()(PGresult* r) const { PQclear(r); }
  };
  std::unique_ptr<PGresult, Clear> r_;
};

class PgConn {
 public:
  // A postgresql:// URL or a "key=value" connection string.
  [[nodiscard]] static Result<PgConn> connect(const std::string& url);

  // `sql` with `args` as $1, $2, …; results in text form.
  template <class... A>
  [[nodiscard]] Result<PgResult> query(std::string_view sql, const A&... args) {
    Params p;
    (p.add(args), ...);
    return exec(sql, p, false);
  }
  // The same with results in binary form (bytea columns as their raw bytes).
  template <class... A>
  [[nodiscard]] Result<PgResult> queryBinary(std::string_view sql, const A&... args) {
    Params p;
    (p.add(args), ...);
    return exec(sql, p, true);
  }
  // Fixed SQL of this program, possibly several statements; never for anything
  // that carries a value from outside.
  [[nodiscard]] Result<void> script(const char* sql);

 private:
  struct Params {
    std::vector<std::optional<std::string>> values;
    std::vector<int> formats;  // 0 text, 1 binary
    template <class T>
    void add(const T& v) {
      if constexpr (std::is_same_v<T, std::nullopt_t>) {
        push(std::nullopt);
      } else if constexpr (kIsOptional<T>) {
        if (v)
          add(*v);
        else
          push(std::nullopt);
      } else if constexpr (std::is_same_v<T, bool>) {
        push(v ? "true" : "false");
      } else if constexpr (std::is_integral_v<T>) {
        push(std::to_string(v));
      } else if constexpr (std::is_same_v<T, Blob>) {
        push(std::string(v.bytes), 1);
      } else {
        push(std::string(std::string_view(v)));
      }
    }
    void push(std::optional<std::string> v, int format = 0) {
      values.push_back(std::move(v));
      formats.push_back(format);
    }
  };
  struct Finish {
    void operator()(PGconn* c) const { PQfinish(c); }
  };
  friend class PgTransaction;
  explicit PgConn(PGconn* c) : c_(c) {}
  [[nodiscard]] Result<PgResult> exec(std::string_view sql, const Params& p, bool binary);
  // Opens a lost connection again, outside a transaction only: inside one,
  // the statements after the loss would run on their own.
  [[nodiscard]] Result<void> ready();
  std::unique_ptr<PGconn, Finish> c_;
  bool inTransaction_ = false;
};

class PgTransaction {
 public:
  [[nodiscard]] static Result<PgTransaction> begin(PgConn& c);
  PgTransaction(PgTransaction&& other) noexcept : c_(std::exchange(other.c_, nullptr)) {}
  PgTransaction& operator=(PgTransaction&&) = delete;
  ~PgTransaction();
  [[nodiscard]] Result<void> commit();

 private:
  explicit PgTransaction(PgConn* c) : c_(c) {}
  PgConn* c_;
};

}  // namespace vsk::server
