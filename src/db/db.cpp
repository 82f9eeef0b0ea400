/*
 * Wraps the SQLite C API in owning types with typed results, and brings a database file to the
 * expected schema. open_database yields a configured Connection, apply_schema creates what is
 * missing and checks the stored version, and DbState takes a connection over and lends it out
 * under a mutex. A Statement is prepared, bound, stepped and only then read. It keeps a raw
 * pointer to its connection's handle for error reports, so the connection must outlive it.
 * Failures travel as DbError values, except from open_database and init_schema, which give text.
 */
#include "db/db.h"

#include <sqlite3.h>

#include <cstring>

namespace calvorin::db {

// ---- Connection ----

Connection::~Connection() {
  // With statements still open, sqlite3_close_v2 puts off the real close until the last one is
  // finalised, where sqlite3_close would refuse.
  if (handle_ != nullptr) sqlite3_close_v2(handle_);
}

// The source is set to null so that only one of the two objects closes the handle.
Connection::Connection(Connection&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }

Connection& Connection::operator=(Connection&& other) noexcept {
  // Without this test, a self-move would close the handle and then keep it.
  if (this != &other) {
    if (handle_ != nullptr) sqlite3_close_v2(handle_);
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

// Gives up ownership: the destructor then does nothing, and the caller must close the handle.
sqlite3* Connection::release() noexcept {
  sqlite3* h = handle_;
  handle_ = nullptr;
  return h;
}

// ---- Statement ----

namespace {

// Strict check of n bytes, used before stored text is handed out. An empty text is valid.
bool valid_utf8(const unsigned char* s, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    // Stored texts are mostly ASCII: eight bytes at a time while they are.
    while (n - i >= 8) {
      std::uint64_t w;
      // memcpy rather than a cast, because s + i need not be aligned for a 64-bit read.
      std::memcpy(&w, s + i, 8);
      // A set top bit in one of the eight bytes means a non-ASCII character among them. The code
      // below then handles one character, and the outer loop tries eight bytes again.
      if (w & 0x8080808080808080ull) break;
      i += 8;
    }
    // The block loop can stop exactly at the end, where s[i] would be out of bounds.
    if (i >= n) break;
    unsigned char c = s[i];
    std::size_t len;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      // Continuation bytes without a lead (80 to BF) and bytes from F8 up end here.
      return false;
    }
    if (i + len > n) return false;
    // For "€" (E2 82 AC), cp goes from 2 to 0x82 to 0x20AC. For the overlong C0 AF it ends at
    // 0x2F, below the 0x80 that two bytes must reach, so the test after the loop refuses it.
    for (std::size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
      return false;
    i += len;
  }
  return true;
}

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

}  // namespace

Result<Statement, DbError> Statement::prepare(Connection& conn, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed, so sql needs no terminating zero. The tail pointer is null, so anything
  // after the first statement is ignored; several statements belong in execute_batch.
  int rc = sqlite3_prepare_v2(conn.get(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return fail(DbError::from_connection(conn.get(), rc));
  }
  // Blank or comment-only SQL compiles without error but gives no statement, and later calls need
  // a real one.
  if (stmt == nullptr) return fail(DbError::other("Statement is empty"));
  return Statement(conn.get(), stmt);
}

Statement::~Statement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
  other.db_ = nullptr;
  other.stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The statement held so far is finalised first, or it would leak and keep its connection from
    // closing fully.
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = other.stmt_;
    other.db_ = nullptr;
    other.stmt_ = nullptr;
  }
  return *this;
}

// SQLite reports the highest parameter number, so a statement using only ?3 counts 3.
int Statement::parameter_count() const noexcept { return sqlite3_bind_parameter_count(stmt_); }

Result<void, DbError> Statement::check_bind(int rc) {
  if (rc == SQLITE_OK) return {};
  // An index outside the statement's parameters arrives here as SQLITE_RANGE.
  return fail(DbError::from_connection(db_, rc));
}

Result<void, DbError> Statement::bind_text(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's string may be gone by the
  // time the statement runs.
  return check_bind(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<void, DbError> Statement::bind_text(int index, const std::string& value) {
  return bind_text(index, std::string_view(value));
}

Result<void, DbError> Statement::bind_text(int index, const char* value) {
  // A string literal would convert equally well to the view, string and optional overloads; this
  // exact match settles the call. The null test comes first because a string_view cannot be built
  // from a null pointer.
  if (value == nullptr) return bind_null(index);
  return bind_text(index, std::string_view(value));
}

Result<void, DbError> Statement::bind_text(int index, const std::optional<std::string>& value) {
  if (!value) return bind_null(index);
  return bind_text(index, std::string_view(*value));
}

Result<void, DbError> Statement::bind_int64(int index, std::int64_t value) {
  return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

Result<void, DbError> Statement::bind_double(int index, double value) {
  return check_bind(sqlite3_bind_double(stmt_, index, value));
}

Result<void, DbError> Statement::bind_blob(int index, const std::vector<std::uint8_t>& value) {
  // A zero-length blob must stay a blob, not NULL.
  if (value.empty()) return check_bind(sqlite3_bind_zeroblob(stmt_, index, 0));
  return check_bind(sqlite3_bind_blob64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT));
}

Result<void, DbError> Statement::bind_null(int index) { return check_bind(sqlite3_bind_null(stmt_, index)); }

Result<bool, DbError> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // A lock that outlasts the busy timeout also comes out here, as an error and not as "done".
  return fail(DbError::from_connection(db_, rc));
}

// Rows, if there are some, are stepped over and dropped.
Result<void, DbError> Statement::execute() {
  for (;;) {
    auto r = step();
    if (!r) return fail(std::move(r).error());
    if (!r.value()) return {};
  }
}

Result<void, DbError> Statement::reset() {
  // sqlite3_reset repeats the error of the last step, so a failure here may be an old one. The
  // bound values survive a reset.
  int rc = sqlite3_reset(stmt_);
  if (rc != SQLITE_OK) return fail(DbError::from_connection(db_, rc));
  return {};
}

DbError Statement::type_error(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  // A NULL in a column "hint" read as text gives "Invalid column type Null at index: 0, name:
  // hint" when it is the first column.
  return DbError::other(std::string("Invalid column type ") + type_name(sqlite3_column_type(stmt_, index)) +
                        " at index: " + std::to_string(index) + ", name: " + (name ? name : ""));
}

Result<std::string_view, DbError> Statement::column_text_view(int index) const {
  // SQLite leaves the result undefined for a column out of range, so the index is checked before
  // the column is touched.
  if (index < 0 || index >= sqlite3_column_count(stmt_))
    return fail(DbError::other("Invalid column index: " + std::to_string(index)));
  // The type is tested before the read because sqlite3_column_text would convert a number to text
  // instead of failing.
  if (sqlite3_column_type(stmt_, index) != SQLITE_TEXT) return fail(type_error(index));
  const unsigned char* text = sqlite3_column_text(stmt_, index);
  // Asked for after sqlite3_column_text, so that it counts the bytes of the UTF-8 form just
  // returned.
  std::size_t size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index));
  if (text == nullptr) return std::string_view();
  if (!valid_utf8(text, size)) {
    const char* name = sqlite3_column_name(stmt_, index);
    return fail(DbError::conversion(std::string("Le texte enregistré dans la colonne « ") + (name ? name : "") +
                                    " » n'est pas lisible (encodage UTF-8 invalide)."));
  }
  return std::string_view(reinterpret_cast<const char*>(text), size);
}

Result<std::string, DbError> Statement::column_text(int index) const {
  auto v = column_text_view(index);
  if (!v) return fail(std::move(v).error());
  // The copy lets the text outlive the next step, which invalidates the view.
  return std::string(v.value());
}

Result<std::optional<std::string>, DbError> Statement::column_optional_text(int index) const {
  // Only a real NULL becomes nullopt. A bad index skips this branch and gets its error from
  // column_text; the other optional readers work the same way.
  if (index >= 0 && index < sqlite3_column_count(stmt_) && sqlite3_column_type(stmt_, index) == SQLITE_NULL)
    return std::optional<std::string>();
  auto r = column_text(index);
  if (!r) return fail(std::move(r).error());
  return std::optional<std::string>(std::move(r).value());
}

Result<std::int64_t, DbError> Statement::column_int64(int index) const {
  if (index < 0 || index >= sqlite3_column_count(stmt_))
    return fail(DbError::other("Invalid column index: " + std::to_string(index)));
  if (sqlite3_column_type(stmt_, index) != SQLITE_INTEGER) return fail(type_error(index));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, index));
}

Result<std::optional<std::int64_t>, DbError> Statement::column_optional_int64(int index) const {
  if (index >= 0 && index < sqlite3_column_count(stmt_) && sqlite3_column_type(stmt_, index) == SQLITE_NULL)
    return std::optional<std::int64_t>();
  auto r = column_int64(index);
  if (!r) return fail(std::move(r).error());
  return std::optional<std::int64_t>(r.value());
}

Result<double, DbError> Statement::column_double(int index) const {
  if (index < 0 || index >= sqlite3_column_count(stmt_))
    return fail(DbError::other("Invalid column index: " + std::to_string(index)));
  int type = sqlite3_column_type(stmt_, index);
  // INTEGER is accepted because SQLite may hold a whole number that way: a stored 3 reads as 3.0.
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return fail(type_error(index));
  return sqlite3_column_double(stmt_, index);
}

Result<std::optional<double>, DbError> Statement::column_optional_double(int index) const {
  if (index >= 0 && index < sqlite3_column_count(stmt_) && sqlite3_column_type(stmt_, index) == SQLITE_NULL)
    return std::optional<double>();
  auto r = column_double(index);
  if (!r) return fail(std::move(r).error());
  return std::optional<double>(r.value());
}

Result<std::vector<std::uint8_t>, DbError> Statement::column_blob(int index) const {
  if (index < 0 || index >= sqlite3_column_count(stmt_))
    return fail(DbError::other("Invalid column index: " + std::to_string(index)));
  if (sqlite3_column_type(stmt_, index) != SQLITE_BLOB) return fail(type_error(index));
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, index));
  std::size_t size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index));
  // SQLite returns a null pointer for a zero-length blob, so this is an empty value and not an
  // error. It is the counterpart of the zeroblob in bind_blob.
  if (data == nullptr) return std::vector<std::uint8_t>();
  return std::vector<std::uint8_t>(data, data + size);
}

// ---- Batches and one-row queries ----

Result<void, DbError> execute_batch(Connection& conn, std::string_view sql) {
  // Each statement is run before the next is compiled, so a later one can use a table an earlier
  // one created. No transaction is opened here: what ran before a failure stays in effect unless
  // the SQL or the caller began one.
  const char* tail = sql.data();
  const char* end = sql.data() + sql.size();
  while (tail < end) {
    sqlite3_stmt* raw = nullptr;
    const char* next = nullptr;
    int rc = sqlite3_prepare_v2(conn.get(), tail, static_cast<int>(end - tail), &raw, &next);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(raw);
      return fail(DbError::from_connection(conn.get(), rc));
    }
    // raw stays null for blank text or a comment; there is nothing to run, but the position must
    // still move on.
    if (raw != nullptr) {
      for (;;) {
        rc = sqlite3_step(raw);
        if (rc == SQLITE_ROW) continue;
        if (rc == SQLITE_DONE) break;
        // Built before the finalize, which may change the error state of the connection.
        DbError error = DbError::from_connection(conn.get(), rc);
        sqlite3_finalize(raw);
        return fail(std::move(error));
      }
      sqlite3_finalize(raw);
    }
    // Without progress in the text the loop would never end.
    if (next == nullptr || next == tail) break;
    tail = next;
  }
  return {};
}


Result<std::int64_t, DbError> query_row_int(Statement& stmt) {
  int needed = stmt.parameter_count();
  // An unbound parameter would count as NULL and could give a wrong answer quietly, so the call is
  // refused instead.
  if (needed > 0)
    return fail(DbError::other("Wrong number of parameters passed to query. Got 0, needed " +
                               std::to_string(needed)));
  auto row = stmt.step();
  if (!row) return fail(std::move(row).error());
  if (!row.value()) return fail(DbError::no_row());
  return stmt.column_int64(0);
}

Result<std::int64_t, DbError> query_row_int(Connection& conn, std::string_view sql) {
  auto stmt = Statement::prepare(conn, sql);
  if (!stmt) return fail(std::move(stmt).error());
  return query_row_int(stmt.value());
}

// ---- Opening ----

std::variant<Connection, std::string> open_database(const std::string& path) {
  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  Connection conn(raw);  // closed on every failure below
  if (rc != SQLITE_OK) {
    // The text is read while conn still holds the handle open. The mask below keeps the primary
    // code, so extended variants of the cannot-open error get the path as well.
    std::string text = DbError::from_connection(raw, rc).describe();
    // The engine's text does not say which file it could not open.
    if ((rc & 0xff) == SQLITE_CANTOPEN) text += ": " + path;
    return text;
  }
  // From here on, result codes on this connection carry the detailed reason, not just the general
  // class.
  sqlite3_extended_result_codes(raw, 1);
  // The engine falls back to reading only when it may not write the file;
  // every change would then fail as if the disk were full.
  if (sqlite3_db_readonly(raw, "main") == 1)
    return "la base de données ne peut être ouverte qu'en lecture seule (fichier protégé en écriture) : " + path;
  // The busy timeout comes first, so that the switch to WAL also waits for
  // another connection's lock instead of failing the start at once.
  rc = sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  if (rc != SQLITE_OK) return DbError::from_connection(raw, rc).describe();
  if (auto r = execute_batch(conn, "PRAGMA journal_mode=WAL"); !r) return r.error().describe();
  // SQLite keeps this setting per connection, not in the file, so it has to be set at each
  // opening.
  if (auto r = execute_batch(conn, "PRAGMA foreign_keys=ON"); !r) return r.error().describe();
  return conn;
}

// ---- Schema and version ----

std::string newer_schema_sentence(std::int64_t found) {
  return "Cette base de données a été créée par une version plus récente de Calvorin (schéma v" +
         std::to_string(found) + ", cette version attend v" + std::to_string(kSchemaVersion) +
         "). Mettez l'application à jour.";
}

namespace {

// Statements that bring a file from version 0 to version 1: none yet; later
// versions add their own steps here.
constexpr const char* kMigrationToV1 = "";

std::optional<SchemaError> layer_failure(DbError error) {
  // The text is taken before error is moved into the result.
  std::string text = error.describe();
  return SchemaError{std::move(text), std::move(error)};
}

}  // namespace

std::optional<SchemaError> apply_schema(Connection& conn) {
  if (auto batch = execute_batch(conn, schema_sql()); !batch)
    return SchemaError{kSchemaFailure, std::move(batch).error()};

  // SQLite gives a new file user_version 0, so it passes through the migration below and is
  // stamped 1; the next start returns at the equality test.
  auto version = query_row_int(conn, "PRAGMA user_version");
  if (!version) return layer_failure(std::move(version).error());
  const std::int64_t found = version.value();
  if (found == kSchemaVersion) return std::nullopt;
  // A newer file is left as it is until the application is updated.
  if (found > kSchemaVersion) return SchemaError{newer_schema_sentence(found), std::nullopt};

  // DEFERRED takes no lock until a statement first reads or writes.
  if (auto r = execute_batch(conn, "BEGIN DEFERRED"); !r) return layer_failure(std::move(r).error());
  auto migrated = execute_batch(conn, kMigrationToV1);
  // A failed migration and a failed COMMIT both leave migrated holding the error, so one branch
  // handles the two.
  if (migrated) migrated = execute_batch(conn, "COMMIT");
  if (!migrated) {
    // Some errors make SQLite roll back by itself, and a second ROLLBACK would fail. Its result is
    // dropped so that the first error is the one reported.
    if (!sqlite3_get_autocommit(conn.get())) (void)execute_batch(conn, "ROLLBACK");
    return layer_failure(std::move(migrated).error());
  }
  if (auto r = execute_batch(conn, "PRAGMA user_version = " + std::to_string(kSchemaVersion)); !r)
    return layer_failure(std::move(r).error());
  return std::nullopt;
}

std::optional<std::string> init_schema(Connection& conn) {
  // Keeps only the message; callers that need the underlying DbError use apply_schema.
  if (auto failure = apply_schema(conn)) return std::move(failure->message);
  return std::nullopt;
}

// ---- Shared state ----

DbState::DbState(Connection conn) : shared_(std::make_shared<Shared>(std::move(conn))) {}

// Blocks until the mutex is free. The mutex is not recursive, so a thread that holds a Guard must
// not call lock() again; code running under the lock takes the Connection instead.
DbState::Guard DbState::lock() const { return Guard(shared_->mutex, shared_->conn); }

}  // namespace calvorin::db
