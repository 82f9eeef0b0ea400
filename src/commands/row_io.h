#pragma once
// Binding a record's fields to a statement and reading a row back into a
// record, shared by the record commands. Every failure is the first one met.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/result.h"
#include "db/db.h"

namespace calvorin::commands::rows {

inline db::Result<void, db::DbError> bind_one(db::Statement& s, int i, const std::string& v) {
  return s.bind_text(i, v);
}
inline db::Result<void, db::DbError> bind_one(db::Statement& s, int i, const std::optional<std::string>& v) {
  return s.bind_text(i, v);
}
inline db::Result<void, db::DbError> bind_one(db::Statement& s, int i, double v) { return s.bind_double(i, v); }
inline db::Result<void, db::DbError> bind_one(db::Statement& s, int i, bool v) { return s.bind_int64(i, v ? 1 : 0); }

// Binds the values to ?1 … ?n in the order given.
template <class... T>
db::Result<void, db::DbError> bind_all(db::Statement& s, const T&... values) {
  db::Result<void, db::DbError> r;
  int i = 0;
  ((r.ok() ? (void)(r = bind_one(s, ++i, values)) : (void)0), ...);
  return r;
}

// Reads the columns of the current row; after the first failure the other
// reads do nothing and error() holds it.
class Columns {
 public:
  explicit Columns(const db::Statement& s) : s_(s) {}

  Columns& text(int i, std::string& out) { return take(s_.column_text(i), out); }
  Columns& opt_text(int i, std::optional<std::string>& out) { return take(s_.column_optional_text(i), out); }
  Columns& number(int i, double& out) { return take(s_.column_double(i), out); }
  // Stored as INTEGER; any value but 0 is true.
  Columns& flag(int i, bool& out) {
    std::int64_t v = 0;
    take(s_.column_int64(i), v);
    if (!error_) out = v != 0;
    return *this;
  }

  const std::optional<db::DbError>& error() const { return error_; }

 private:
  template <class R, class T>
  Columns& take(R&& r, T& out) {
    if (error_) return *this;
    if (!r) error_ = std::move(r).error();
    else out = std::move(r).value();
    return *this;
  }

  const db::Statement& s_;
  std::optional<db::DbError> error_;
};

// Runs a statement that takes the profile id as ?1 and reads every row with
// read(columns, record); any failure drops the rows already read.
template <class T, class Read>
CmdResult<std::vector<T>> list_by_profile(db::DbState& state, std::string_view sql, const std::string& profile_id,
                                          Read&& read) {
  auto guard = state.lock();
  auto stmt = db::Statement::prepare(guard.connection(), sql);
  if (!stmt) return fail(db::map_sqlite_error(stmt.error()));
  if (auto b = stmt.value().bind_text(1, profile_id); !b) return fail(db::map_sqlite_error(b.error()));
  std::vector<T> out;
  for (;;) {
    auto row = stmt.value().step();
    if (!row) return fail(db::map_sqlite_error(row.error()));
    if (!row.value()) return out;
    T rec{};
    if (auto err = read(stmt.value(), rec)) return fail(db::map_sqlite_error(*err));
    out.push_back(std::move(rec));
  }
}

// Prepares, binds and runs one writing statement under a lock already held.
template <class... T>
db::Result<void, db::DbError> run_write(db::Connection& conn, std::string_view sql, const T&... values) {
  auto stmt = db::Statement::prepare(conn, sql);
  if (!stmt) return fail(std::move(stmt).error());
  if (auto b = bind_all(stmt.value(), values...); !b) return b;
  return stmt.value().execute();
}

}  // namespace calvorin::commands::rows
