#pragma once
// The single SQLite database of the core: opening, schema and version,
// statements, the shared locked state, and the settings table.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/error.h"
#include "db/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace calvorin::db {

inline constexpr const char* kDatabaseFileName = "calvorin.sqlite";
inline constexpr std::int64_t kSchemaVersion = 1;
inline constexpr int kBusyTimeoutMs = 5000;
inline constexpr const char* kSchemaFailure = "création du schéma initial";

// Owns one sqlite3 handle; closes it when destroyed.
class Connection {
 public:
  Connection() noexcept = default;
  explicit Connection(sqlite3* handle) noexcept : handle_(handle) {}
  ~Connection();
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != nullptr; }
  sqlite3* release() noexcept;

 private:
  sqlite3* handle_ = nullptr;
};

// One prepared statement, finalised when destroyed. Column reads are strict:
// text only from TEXT, integers only from INTEGER, reals from REAL or
// INTEGER, blobs only from BLOB; anything else (NULL included) is an error.
class Statement {
 public:
  static Result<Statement, DbError> prepare(Connection& conn, std::string_view sql);

  Statement() noexcept = default;
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  sqlite3_stmt* get() const noexcept { return stmt_; }
  int parameter_count() const noexcept;

  // Parameters are numbered from 1, as ?1..?n.
  Result<void, DbError> bind_text(int index, std::string_view value);
  Result<void, DbError> bind_text(int index, const std::string& value);
  Result<void, DbError> bind_text(int index, const char* value);  // nullptr binds NULL
  Result<void, DbError> bind_text(int index, const std::optional<std::string>& value);
  Result<void, DbError> bind_int64(int index, std::int64_t value);
  Result<void, DbError> bind_double(int index, double value);
  Result<void, DbError> bind_blob(int index, const std::vector<std::uint8_t>& value);
  Result<void, DbError> bind_null(int index);

  // true when a row is available, false when the statement is done.
  Result<bool, DbError> step();
  // Runs to completion; for statements that return no rows.
  Result<void, DbError> execute();
  Result<void, DbError> reset();

  // Columns are numbered from 0.
  Result<std::string, DbError> column_text(int index) const;
  // The same text checked, not copied: valid until the next step or reset.
  Result<std::string_view, DbError> column_text_view(int index) const;
  Result<std::optional<std::string>, DbError> column_optional_text(int index) const;
  Result<std::int64_t, DbError> column_int64(int index) const;
  Result<std::optional<std::int64_t>, DbError> column_optional_int64(int index) const;
  Result<double, DbError> column_double(int index) const;
  Result<std::optional<double>, DbError> column_optional_double(int index) const;
  Result<std::vector<std::uint8_t>, DbError> column_blob(int index) const;

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) noexcept : db_(db), stmt_(stmt) {}
  Result<void, DbError> check_bind(int rc);
  DbError type_error(int index) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// Opens the file read-write, creating it when missing (URI names accepted,
// no per-connection mutex: DbState serialises every use), with extended
// result codes, WAL journal, foreign keys on and a 5 s busy timeout.
// The open connection, or the failure text (the database layer's own message).
std::variant<Connection, std::string> open_database(const std::string& path);

// The embedded schema batch: every statement is CREATE … IF NOT EXISTS.
const char* schema_sql();

struct SchemaError {
  std::string message;           // what start-up shows
  std::optional<DbError> cause;  // the database error behind it, when there is one
};
// Runs the schema batch, then checks and stamps the schema version.
std::optional<SchemaError> apply_schema(Connection& conn);
// Empty on success, else the outermost message ("création du schéma initial",
// the version sentence, or the layer's text).
std::optional<std::string> init_schema(Connection& conn);
// The refusal of a file written by a newer version.
std::string newer_schema_sentence(std::int64_t found);

// Runs every statement of a batch in order; the first failure stops it.
Result<void, DbError> execute_batch(Connection& conn, std::string_view sql);

// The first column of the first row as a signed 64-bit integer. A statement
// with parameters is refused before it runs; no row is the no-row error.
Result<std::int64_t, DbError> query_row_int(Statement& stmt);
Result<std::int64_t, DbError> query_row_int(Connection& conn, std::string_view sql);

// The shared database state "db": a reference-counted handle to one mutex that
// owns the single connection. Copies share the same connection and mutex.
class DbState {
 public:
  // Holds the mutex for as long as it lives and gives the connection.
  class Guard {
   public:
    Connection& connection() const noexcept { return *conn_; }
    sqlite3* get() const noexcept { return conn_->get(); }
    Connection& operator*() const noexcept { return *conn_; }
    Connection* operator->() const noexcept { return conn_; }

   private:
    friend class DbState;
    Guard(std::mutex& mutex, Connection& conn) : lock_(mutex), conn_(&conn) {}
    std::unique_lock<std::mutex> lock_;
    Connection* conn_;
  };

  explicit DbState(Connection conn);
  Guard lock() const;

 private:
  struct Shared {
    explicit Shared(Connection c) : conn(std::move(c)) {}
    std::mutex mutex;
    Connection conn;
  };
  std::shared_ptr<Shared> shared_;
};

// Settings table bodies; errors are the French sentence of map_sqlite_error.
// The stored text, or nullopt when the key has no row.
Result<std::optional<std::string>, std::string> settings_get(DbState& db, const std::string& key);
Result<void, std::string> settings_set(DbState& db, const std::string& key, const std::string& value);

// The same accesses on a connection whose lock the caller already holds.
Result<std::optional<std::string>, DbError> read_setting(Connection& conn, std::string_view key);
Result<void, DbError> write_setting(Connection& conn, std::string_view key, std::string_view value);
Result<void, DbError> delete_setting(Connection& conn, std::string_view key);

}  // namespace calvorin::db
