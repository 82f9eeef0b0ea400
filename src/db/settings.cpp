/*
 * Reads, writes and deletes text settings by key. The first three functions work on a connection
 * the caller already holds and return DbError. settings_get and settings_set take the DbState
 * lock, keep it until they return, and turn a DbError into the user's sentence.
 */
#include "db/db.h"

namespace calvorin::db {

Result<std::optional<std::string>, DbError> read_setting(Connection& conn, std::string_view key) {
  auto stmt = Statement::prepare(conn, "SELECT value FROM settings WHERE key=?1");
  if (!stmt) return fail(std::move(stmt).error());
  if (auto r = stmt.value().bind_text(1, key); !r) return fail(std::move(r).error());
  auto row = stmt.value().step();
  if (!row) return fail(std::move(row).error());
  // No row is a success holding an empty optional, so callers can tell an unset key from a failed
  // read.
  if (!row.value()) return std::optional<std::string>();
  // A NULL value is not "no row": it is reported, never passed off as absent.
  auto text = stmt.value().column_text(0);
  if (!text) return fail(std::move(text).error());
  return std::optional<std::string>(std::move(text).value());
}

Result<void, DbError> write_setting(Connection& conn, std::string_view key, std::string_view value) {
  // The upsert relies on key being the table's primary key: writing the same key twice leaves one
  // row with the second value, and no constraint error.
  auto stmt = Statement::prepare(
      conn, "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value=excluded.value");
  if (!stmt) return fail(std::move(stmt).error());
  if (auto r = stmt.value().bind_text(1, key); !r) return r;
  if (auto r = stmt.value().bind_text(2, value); !r) return r;
  return stmt.value().execute();
}

Result<void, DbError> delete_setting(Connection& conn, std::string_view key) {
  auto stmt = Statement::prepare(conn, "DELETE FROM settings WHERE key = ?1");
  if (!stmt) return fail(std::move(stmt).error());
  if (auto r = stmt.value().bind_text(1, key); !r) return r;
  return stmt.value().execute();
}

Result<std::optional<std::string>, std::string> settings_get(DbState& db, const std::string& key) {
  auto guard = db.lock();
  auto r = read_setting(guard.connection(), key);
  if (!r) return fail(map_sqlite_error(r.error()));
  return std::move(r).value();
}

Result<void, std::string> settings_set(DbState& db, const std::string& key, const std::string& value) {
  auto guard = db.lock();
  auto r = write_setting(guard.connection(), key, value);
  if (!r) return fail(map_sqlite_error(r.error()));
  return {};
}

}  // namespace calvorin::db
