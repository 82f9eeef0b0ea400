// The database layer against real SQLite files in temporary folders.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "db/db.h"
#include "failing_vfs.h"

namespace fs = std::filesystem;
using namespace calvorin::db;

namespace {

// Gives a test its own new directory and removes it with its contents on destruction. It is
// declared before the connections that use it, in the tests as in the Settings fixture, so C++
// destroys it after them and the SQLite files go once their users are gone.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "calvorin-db-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and path_ can
    // only be taken from pattern after the call.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempDir() {
    // The overload with an error_code reports a failed removal without throwing, which matters
    // because an exception leaving a destructor ends the program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // Only builds a path and creates nothing on disk. That is why a name such as
  // "absent/calvorin.sqlite" points into a folder that does not exist.
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// Opens a file straight through SQLite, without open_database. Tests use it to prepare or read a
// file that the layer has not configured or would refuse, and to choose flags such as read-only.
// With SQLite's usual defaults, foreign keys are off and the journal is not WAL on such a
// connection.
Connection open_raw(const std::string& path, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // SQLite usually hands back a handle even when the open fails, so the handle gets its owner
  // before rc is looked at and the throw below does not leave it behind.
  Connection conn(raw);
  if (rc != SQLITE_OK) throw std::runtime_error("open " + path);
  // With extended codes on, SQLite reports the precise variant of an error; the tests therefore
  // compare primary_code() with the base constants.
  sqlite3_extended_result_codes(raw, 1);
  return conn;
}

// open_database returns a variant that holds either a connection or a failure text. The text
// becomes an exception here, which GoogleTest reports as a failure of the running test, so callers
// can use the result at once.
Connection open_ok(const std::string& path) {
  auto opened = open_database(path);
  if (auto* text = std::get_if<std::string>(&opened)) throw std::runtime_error("open_database: " + *text);
  return std::move(std::get<Connection>(opened));
}

// A file at version 1 with the whole schema, its connection open.
Connection fresh(const std::string& path) {
  // Goes through open_ok and init_schema, so calling it again on an existing path is also a second
  // start on that file, as DroppedTableComesBackEmpty does.
  Connection conn = open_ok(path);
  if (auto failure = init_schema(conn)) throw std::runtime_error("init_schema: " + *failure);
  return conn;
}

// ASSERT_TRUE needs a function that returns void, and on failure it leaves only this helper: the
// test is marked as failed but goes on with its next line. The helpers that return a value throw
// instead, which stops the test.
void exec(Connection& conn, const std::string& sql) {
  auto r = execute_batch(conn, sql);
  ASSERT_TRUE(r.ok()) << sql << ": " << r.error().describe();
}

// The reverse of exec: success is the unexpected case and throws, so a test cannot go on with an
// error that never happened.
DbError error_of(Connection& conn, const std::string& sql) {
  auto r = execute_batch(conn, sql);
  if (r.ok()) throw std::runtime_error("expected a failure: " + sql);
  return r.error();
}

std::int64_t int_of(Connection& conn, const std::string& sql) {
  auto r = query_row_int(conn, sql);
  if (!r.ok()) throw std::runtime_error(sql + ": " + r.error().describe());
  return r.value();
}

// Returns the first column of the first row. SQL NULL becomes the marker "<null>", which keeps it
// apart from an empty text in comparisons, while a query without any row throws.
std::string text_of(Connection& conn, const std::string& sql) {
  auto stmt = Statement::prepare(conn, sql);
  if (!stmt.ok()) throw std::runtime_error(sql + ": " + stmt.error().describe());
  auto row = stmt.value().step();
  if (!row.ok() || !row.value()) throw std::runtime_error("no row: " + sql);
  auto optional = stmt.value().column_optional_text(0);
  if (!optional.ok()) throw std::runtime_error(sql + ": " + optional.error().describe());
  return optional.value().value_or("<null>");
}

// Every row of every table, as text, to show that nothing changed.
std::vector<std::string> dump(Connection& conn) {
  std::vector<std::string> out;
  // Sorting the tables by name, and their rows by rowid below, gives two dumps of the same data
  // the same order, so the vectors can be compared directly.
  auto tables = Statement::prepare(conn, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
  std::vector<std::string> names;
  while (tables.value().step().value()) names.push_back(tables.value().column_text(0).value());
  // The names are gathered before this loop because each one is pasted into its own SELECT: a
  // table name cannot be a bound parameter.
  for (const auto& name : names) {
    auto stmt = Statement::prepare(conn, "SELECT * FROM " + name + " ORDER BY rowid");
    while (stmt.value().step().value()) {
      std::string line = name;
      for (int i = 0; i < sqlite3_column_count(stmt.value().get()); ++i) {
        // sqlite3_column_text converts numbers to text and returns a null pointer for SQL NULL,
        // which must not be appended to a string. A settings row comes out as
        // "settings|download_dir|/home/x".
        const unsigned char* v = sqlite3_column_text(stmt.value().get(), i);
        line += '|';
        line += v ? reinterpret_cast<const char*>(v) : "NULL";
      }
      out.push_back(line);
    }
  }
  return out;
}

// A file that cannot be opened gives an empty string rather than an error, so a test that compares
// bytes first checks that it read some.
std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

const std::vector<std::string> kTables = {"profile", "client",      "quote",    "invoice",
                                          "revenue_entry", "declaration", "settings", "api_key"};

// One profile with a client, a quote, an invoice, a revenue entry and a declaration.
void seed(Connection& conn, const std::string& p = "p1") {
  // The ids are built from p ("c-p1", "q-p1"), so two profiles can be seeded in one file. The
  // quote and invoice numbers stay the same in both, which the schema accepts because they are
  // unique per profile. Parents are inserted before the rows that refer to them, since foreign
  // keys are enforced on these connections.
  exec(conn, "INSERT INTO profile (id, name, regime) VALUES ('" + p + "', 'Atelier', 'micro');"
             "INSERT INTO client (id, profile_id, name) VALUES ('c-" + p + "', '" + p + "', 'Client');"
             "INSERT INTO quote (id, profile_id, client_id, number, issued_at) "
             "VALUES ('q-" + p + "', '" + p + "', 'c-" + p + "', 'DEV-2025-0001', '2025-09-01');"
             "INSERT INTO invoice (id, profile_id, client_id, quote_id, number, issued_at) "
             "VALUES ('i-" + p + "', '" + p + "', 'c-" + p + "', 'q-" + p + "', 'F-2025-0001', '2025-09-02');"
             "INSERT INTO revenue_entry (id, profile_id, source, amount_net, occurred_at, invoice_id) "
             "VALUES ('r-" + p + "', '" + p + "', 'service', 1200.5, '2025-09-03', 'i-" + p + "');"
             "INSERT INTO declaration (id, profile_id, period_label, period_start, period_end, due_at, "
             "ca_declared, amount_due) VALUES ('d-" + p + "', '" + p + "', 'T3 2025', '2025-07-01', "
             "'2025-09-30', '2025-10-31', 1200.5, 254.5);");
}

}  // namespace

// ---------------------------------------------------------------- opening

TEST(OpenDatabase, FreshFileGetsWholeSchemaAtVersionOne) {
  TempDir dir;
  Connection conn = open_ok(dir.file(kDatabaseFileName));
  ASSERT_EQ(init_schema(conn), std::nullopt);

  // Created in the order of the batch.
  std::vector<std::string> objects;
  // The LIKE filter leaves out SQLite's own entries, such as the automatic indexes behind UNIQUE
  // and PRIMARY KEY. Ordering sqlite_master by rowid follows the creation order in a new file.
  auto stmt = Statement::prepare(conn,
                                 "SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY rowid");
  while (stmt.value().step().value()) objects.push_back(stmt.value().column_text(0).value());
  // Fourteen names: the 8 tables and 6 indexes counted separately below.
  EXPECT_EQ(objects, (std::vector<std::string>{
                         "profile", "client", "idx_client_profile", "quote", "idx_quote_profile",
                         "idx_quote_status", "invoice", "idx_invoice_profile", "idx_invoice_status",
                         "revenue_entry", "idx_revenue_profile_date", "declaration", "settings", "api_key"}));
  EXPECT_EQ(int_of(conn, "SELECT count(*) FROM sqlite_master WHERE type='table'"), 8);
  EXPECT_EQ(int_of(conn, "SELECT count(*) FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%'"), 6);
  EXPECT_EQ(int_of(conn, "PRAGMA user_version"), 1);
  // The WAL mode and user_version are stored in the file, whereas foreign_keys and busy_timeout
  // belong to the connection and have to be set again at each opening.
  EXPECT_EQ(text_of(conn, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(int_of(conn, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(int_of(conn, "PRAGMA busy_timeout"), 5000);
  // Autocommit being on shows that init_schema left no transaction open.
  EXPECT_TRUE(sqlite3_get_autocommit(conn.get()));
}

// Another connection reading the file while the program starts: the switch
// to WAL waits for it within the busy timeout instead of failing the start.
TEST(OpenDatabase, WaitsForAReaderBeforeSwitchingToWal) {
  TempDir dir;
  std::string path = dir.file(kDatabaseFileName);
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &reader), SQLITE_OK);
  // The file is still in rollback-journal mode, where a SELECT inside BEGIN keeps its shared lock
  // until the transaction ends. Changing to WAL needs exclusive access, so open_database meets a
  // real lock here.
  ASSERT_EQ(sqlite3_exec(reader, "CREATE TABLE t(x); INSERT INTO t VALUES (1); BEGIN; SELECT * FROM t;", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  // The lock is released after 300 ms, far below the 5000 ms busy timeout. The main thread does
  // not touch reader until the join, so the handle is never used by two threads at once.
  std::thread release([reader] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
  });
  auto opened = open_database(path);
  release.join();
  sqlite3_close(reader);
  // The streamed std::get runs only when the assertion fails, that is, when the variant does hold
  // the text.
  ASSERT_TRUE(std::holds_alternative<Connection>(opened)) << std::get<std::string>(opened);
  EXPECT_EQ(text_of(std::get<Connection>(opened), "PRAGMA journal_mode"), "wal");
}

TEST(OpenDatabase, ColumnDefaults) {
  TempDir dir;
  Connection conn = fresh(dir.file(kDatabaseFileName));
  seed(conn);
  exec(conn, "INSERT INTO api_key (provider, encrypted) VALUES ('claude', x'01')");
  // Joining the columns checks several defaults at once: a column without a default would be NULL,
  // make the whole concatenation NULL and come back as "<null>".
  EXPECT_EQ(text_of(conn, "SELECT vat_exempt || '|' || social_rate || '|' || cfp_rate || '|' || ir_release_rate"
                          " || '|' || ir_release_active || '|' || declaration_cadence FROM profile"),
            "1|0.212|0.002|0.022|1|quarterly");
  EXPECT_EQ(text_of(conn, "SELECT country || '|' || archived FROM client"), "France|0");
  // The text 0.0 rather than 0 also shows that total_ht is stored as a real number.
  EXPECT_EQ(text_of(conn, "SELECT status || '|' || total_ht || '|' || items_json FROM quote"), "draft|0.0|[]");
  EXPECT_EQ(text_of(conn, "SELECT status || '|' || total_ht || '|' || items_json FROM invoice"), "issued|0.0|[]");
  EXPECT_EQ(int_of(conn, "SELECT declarable FROM revenue_entry"), 1);
  EXPECT_EQ(text_of(conn, "SELECT status FROM declaration"), "todo");
  // UTC text without zone or fraction.
  for (const char* sql : {"SELECT created_at FROM profile", "SELECT updated_at FROM invoice",
                          "SELECT created_at FROM declaration", "SELECT updated_at FROM api_key"}) {
    std::string stamp = text_of(conn, sql);
    // "YYYY-MM-DD HH:MM:SS" has 10 + 1 + 8 = 19 characters; a zone or a fraction would make it
    // longer. datetime() then has to return the same text, and it gives NULL for text that is not
    // a date.
    EXPECT_EQ(stamp.size(), 19u) << sql << ": " << stamp;
    EXPECT_EQ(text_of(conn, "SELECT datetime('" + stamp + "')"), stamp);
  }
}

TEST(OpenDatabase, SecondStartChangesNothing) {
  TempDir dir;
  const std::string path = dir.file(kDatabaseFileName);
  std::vector<std::string> before;
  {
    Connection conn = fresh(path);
    seed(conn);
    before = dump(conn);
    // The schema text joins the row dump, so a changed definition shows up as well as changed
    // data. ifnull is needed because automatic indexes have no SQL: their concatenation would be
    // NULL, and group_concat would skip them.
    before.push_back(text_of(conn, "SELECT group_concat(type || name || ifnull(sql, ''), ';') FROM sqlite_master"));
  }
  Connection conn = open_ok(path);
  ASSERT_EQ(init_schema(conn), std::nullopt);
  std::vector<std::string> after = dump(conn);
  after.push_back(text_of(conn, "SELECT group_concat(type || name || ifnull(sql, ''), ';') FROM sqlite_master"));
  EXPECT_EQ(after, before);
  EXPECT_EQ(int_of(conn, "PRAGMA user_version"), 1);
}

TEST(OpenDatabase, NewerSchemaIsRefusedAndFileUntouched) {
  TempDir dir;
  const std::string path = dir.file(kDatabaseFileName);
  {
    Connection conn = fresh(path);
    seed(conn);
    exec(conn, "PRAGMA user_version = 2");
  }
  // Read after the block has closed its connection: closing the last connection moves the WAL
  // content into the main file, so these bytes are the whole database.
  const std::string bytes = read_bytes(path);
  ASSERT_FALSE(bytes.empty());
  {
    Connection conn = open_ok(path);
    EXPECT_EQ(init_schema(conn),
              "Cette base de données a été créée par une version plus récente de Calvorin (schéma v2, cette "
              "version attend v1). Mettez l'application à jour.");
  }
  // Comparing bytes also catches a write that the rows would not show, such as a changed header.
  // The next line covers the other place a change could wait, a WAL file that is not empty.
  EXPECT_EQ(read_bytes(path), bytes);
  EXPECT_FALSE(fs::exists(path + "-wal") && fs::file_size(path + "-wal") > 0);
}

TEST(OpenDatabase, VersionZeroWithTablesIsStampedWithoutChange) {
  TempDir dir;
  const std::string path = dir.file(kDatabaseFileName);
  std::vector<std::string> before;
  {
    // Builds the tables with the schema batch alone, so the file has the full schema but still the
    // version 0 of a new SQLite file. The assertion on user_version below confirms this starting
    // point.
    Connection conn = open_raw(path);
    exec(conn, schema_sql());
    exec(conn, "PRAGMA foreign_keys=ON");
    seed(conn);
    exec(conn, "INSERT INTO settings VALUES ('download_dir', '/home/x')");
    ASSERT_EQ(int_of(conn, "PRAGMA user_version"), 0);
    before = dump(conn);
  }
  Connection conn = open_ok(path);
  ASSERT_EQ(init_schema(conn), std::nullopt);
  EXPECT_EQ(int_of(conn, "PRAGMA user_version"), 1);
  EXPECT_EQ(dump(conn), before);
}

TEST(OpenDatabase, DroppedTableComesBackEmpty) {
  TempDir dir;
  const std::string path = dir.file(kDatabaseFileName);
  {
    Connection conn = fresh(path);
    exec(conn, "INSERT INTO settings VALUES ('k', 'v'); INSERT INTO api_key (provider, encrypted) "
               "VALUES ('openai', x'00'); DROP TABLE api_key;");
  }
  // The file already carries version 1, yet the missing table is created again. The version alone
  // therefore does not decide whether the schema batch runs, and the batch has to leave existing
  // tables such as settings as they are.
  Connection conn = fresh(path);
  EXPECT_EQ(int_of(conn, "SELECT count(*) FROM api_key"), 0);
  EXPECT_EQ(text_of(conn, "SELECT value FROM settings WHERE key='k'"), "v");
}

TEST(OpenDatabase, FailingSchemaBatchGivesOutermostMessage) {
  TempDir dir;
  const std::string path = dir.file(kDatabaseFileName);
  {
    // A foreign table under a schema name: its index cannot be built.
    Connection conn = open_raw(path);
    exec(conn, "CREATE TABLE client (id TEXT)");
  }
  Connection conn = open_ok(path);
  // init_schema gives only the outer message. apply_schema, called next on the same connection,
  // also carries the engine's error as its cause, which names the missing column profile_id.
  EXPECT_EQ(init_schema(conn), "création du schéma initial");
  auto failure = apply_schema(conn);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->message, kSchemaFailure);
  ASSERT_TRUE(failure->cause.has_value());
  EXPECT_EQ(failure->cause->kind(), DbError::Kind::Engine);
  EXPECT_NE(failure->cause->describe().find("profile_id"), std::string::npos) << failure->cause->describe();
  // The version is stamped only after the schema succeeded, so the next start does not take this
  // file for a complete one.
  EXPECT_EQ(int_of(conn, "PRAGMA user_version"), 0);
}

TEST(OpenDatabase, FailuresGiveTheLayersText) {
  TempDir dir;
  // SQLite can create a missing file but not its missing folder.
  auto missing_folder = open_database(dir.file("absent/calvorin.sqlite"));
  ASSERT_TRUE(std::holds_alternative<std::string>(missing_folder));
  EXPECT_EQ(std::get<std::string>(missing_folder), "unable to open database file: " + dir.file("absent/calvorin.sqlite"));

  const std::string junk = dir.file("junk.sqlite");
  write_bytes(junk, std::string(8192, 'x'));
  auto not_a_database = open_database(junk);
  ASSERT_TRUE(std::holds_alternative<std::string>(not_a_database));
  // sqlite3_open_v2 by itself does not read the file, so this error shows that open_database
  // already accesses its content. The check below shows that the foreign file was left as it was.
  EXPECT_EQ(std::get<std::string>(not_a_database), "file is not a database");
  EXPECT_EQ(read_bytes(junk), std::string(8192, 'x'));
}

TEST(OpenDatabase, UriNamesAreAccepted) {
  TempDir dir;
  const std::string path = dir.file("uri.sqlite");
  Connection conn = open_ok("file:" + path + "?cache=private");
  ASSERT_EQ(init_schema(conn), std::nullopt);
  // Proves that the name was parsed as a URI: taken literally, it would not have created a file at
  // this path. The failing-VFS test relies on the same parsing to select its VFS.
  EXPECT_TRUE(fs::exists(path));
}

// ---------------------------------------------------------------- foreign keys

TEST(ForeignKeys, DeletesCascadeOrClearTheLink) {
  TempDir dir;
  Connection conn = fresh(dir.file(kDatabaseFileName));
  seed(conn, "p1");
  seed(conn, "p2");

  // Each parent is deleted in turn, client, quote, then invoice, and the rows that referred to it
  // stay with a NULL link. The revenue entry of p1 therefore outlives all three, as the count at
  // the end confirms.
  exec(conn, "DELETE FROM client WHERE id='c-p1'");
  EXPECT_EQ(text_of(conn, "SELECT client_id FROM quote WHERE id='q-p1'"), "<null>");
  EXPECT_EQ(text_of(conn, "SELECT client_id FROM invoice WHERE id='i-p1'"), "<null>");
  exec(conn, "DELETE FROM quote WHERE id='q-p1'");
  EXPECT_EQ(text_of(conn, "SELECT quote_id FROM invoice WHERE id='i-p1'"), "<null>");
  exec(conn, "DELETE FROM invoice WHERE id='i-p1'");
  EXPECT_EQ(text_of(conn, "SELECT invoice_id FROM revenue_entry WHERE id='r-p1'"), "<null>");

  // A whole profile goes with everything it owns; the other stays.
  exec(conn, "DELETE FROM profile WHERE id='p2'");
  for (const char* table : {"client", "quote", "invoice", "revenue_entry", "declaration"}) {
    EXPECT_EQ(int_of(conn, std::string("SELECT count(*) FROM ") + table + " WHERE profile_id='p2'"), 0) << table;
  }
  EXPECT_EQ(int_of(conn, "SELECT count(*) FROM revenue_entry WHERE profile_id='p1'"), 1);
  EXPECT_EQ(int_of(conn, "SELECT count(*) FROM declaration WHERE profile_id='p1'"), 1);
}

// ---------------------------------------------------------------- error sentences

struct ConstraintCase {
  // Becomes the end of the test's name, so it must be unique among the cases and hold only
  // letters, digits or underscores.
  const char* name;
  const char* sql;
  const char* sentence;
};

// GoogleTest finds this overload through the parameter's type and prints the case name; without
// it, a failing case would be shown as the raw bytes of the struct.
void PrintTo(const ConstraintCase& c, std::ostream* os) { *os << c.name; }

class ConstraintSentence : public ::testing::TestWithParam<ConstraintCase> {};

// Runs one failing statement per case against two seeded profiles, so the sentence is derived from
// an error that SQLite really raised and not from a hand-made DbError.
TEST_P(ConstraintSentence, FromRealViolation) {
  TempDir dir;
  Connection conn = fresh(dir.file(kDatabaseFileName));
  seed(conn, "p1");
  seed(conn, "p2");
  DbError error = error_of(conn, GetParam().sql);
  EXPECT_EQ(error.primary_code(), SQLITE_CONSTRAINT) << error.describe();
  EXPECT_EQ(map_sqlite_error(error), GetParam().sentence) << error.describe();
}

// The lambda names the tests after their case, for example
// Rows/ConstraintSentence.FromRealViolation/QuoteNumberTaken. The Rows/ prefix keeps them apart
// from the plain tests that use the same suite name.
INSTANTIATE_TEST_SUITE_P(
    Rows, ConstraintSentence,
    ::testing::Values(
        ConstraintCase{"QuoteNumberTaken",
                       "INSERT INTO quote (id, profile_id, number, issued_at) VALUES ('q9', 'p1', 'DEV-2025-0001', '2025-09-09')",
                       kQuoteNumberSentence},
        ConstraintCase{"InvoiceNumberTaken",
                       "INSERT INTO invoice (id, profile_id, number, issued_at) VALUES ('i9', 'p1', 'F-2025-0001', '2025-09-09')",
                       kInvoiceNumberSentence},
        ConstraintCase{"DeclarationPeriodTaken",
                       "INSERT INTO declaration (id, profile_id, period_label, period_start, period_end, due_at, "
                       "ca_declared, amount_due) VALUES ('d9', 'p1', 'T3 2025', 'a', 'b', 'c', 0, 0)",
                       kDeclarationPeriodSentence},
        ConstraintCase{"ClientGone",
                       "INSERT INTO quote (id, profile_id, client_id, number, issued_at) VALUES ('q9', 'p1', 'nope', 'DEV-2025-0009', '2025-09-09')",
                       kForeignKeySentence},
        ConstraintCase{"ClientWithoutName", "INSERT INTO client (id, profile_id) VALUES ('c9', 'p1')",
                       kNotNullSentence},
        ConstraintCase{"SameId", "INSERT INTO client (id, profile_id, name) VALUES ('c-p1', 'p1', 'Autre')",
                       kConflictSentence},
        // A missing number or period is a missing field, not a duplicate.
        ConstraintCase{"QuoteWithoutNumber",
                       "INSERT INTO quote (id, profile_id, issued_at) VALUES ('q9', 'p1', '2025-09-09')",
                       kNotNullSentence},
        ConstraintCase{"InvoiceWithoutNumber",
                       "INSERT INTO invoice (id, profile_id, number, issued_at) VALUES ('i9', 'p1', NULL, '2025-09-09')",
                       kNotNullSentence},
        ConstraintCase{"DeclarationWithoutPeriod",
                       "INSERT INTO declaration (id, profile_id, period_start, period_end, due_at, ca_declared, "
                       "amount_due) VALUES ('d9', 'p1', 'a', 'b', 'c', 0, 0)",
                       kNotNullSentence}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConstraintSentence, MissingNumberIsNamedByTheEngine) {
  // The reason the number rows look for a UNIQUE violation first.
  TempDir dir;
  Connection conn = fresh(dir.file(kDatabaseFileName));
  seed(conn);
  DbError error = error_of(conn, "INSERT INTO quote (id, profile_id, issued_at) VALUES ('q9', 'p1', 'x')");
  // The NOT NULL message names quote.number just as the message for a duplicate does, so the
  // column name alone cannot tell the two cases apart.
  EXPECT_NE(error.describe().find("quote.number"), std::string::npos) << error.describe();
}

TEST(ConstraintSentence, SameNumberInAnotherProfileIsAccepted) {
  TempDir dir;
  Connection conn = fresh(dir.file(kDatabaseFileName));
  seed(conn, "p1");
  // p1 already holds both numbers from seed; exec itself fails the test if either insert is
  // refused.
  exec(conn, "INSERT INTO profile (id, name, regime) VALUES ('p2', 'Autre', 'micro');"
             "INSERT INTO quote (id, profile_id, number, issued_at) VALUES ('q2', 'p2', 'DEV-2025-0001', 'x');"
             "INSERT INTO invoice (id, profile_id, number, issued_at) VALUES ('i2', 'p2', 'F-2025-0001', 'x');");
}

TEST(EngineSentence, BusyWhenAnotherConnectionHoldsTheWriteLock) {
  TempDir dir;
  const std::string path = dir.file(kDatabaseFileName);
  Connection other = fresh(path);
  DbState db(open_ok(path));
  // Replaces the 5000 ms wait set at opening. The guard is a temporary that ends with this
  // statement, so the lock is free again for the calls below.
  sqlite3_busy_timeout(db.lock().get(), 20);  // keep the test short
  // BEGIN IMMEDIATE takes the write lock at once, and the open transaction keeps it until the
  // ROLLBACK, so both writes tried in between fail.
  exec(other, "BEGIN IMMEDIATE; INSERT INTO settings VALUES ('a', 'b');");

  auto set = settings_set(db, "download_dir", "/tmp");
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error(), kBusySentence);
  auto guard = db.lock();
  DbError error = error_of(*guard, "INSERT INTO settings VALUES ('c', 'd')");
  EXPECT_EQ(error.primary_code(), SQLITE_BUSY);
  EXPECT_EQ(map_sqlite_error(error), kBusySentence);
  exec(other, "ROLLBACK");
}

TEST(EngineSentence, LockedTableOnTheSameConnection) {
  TempDir dir;
  Connection conn = fresh(dir.file(kDatabaseFileName));
  exec(conn, "INSERT INTO settings VALUES ('a', '1'), ('b', '2')");
  auto reading = Statement::prepare(conn, "SELECT key FROM settings");
  // The SELECT has delivered one row and is not finished, so it still uses the table. SQLite
  // answers a DROP on the same connection with SQLITE_LOCKED, not SQLITE_BUSY; the user gets the
  // same sentence for both.
  ASSERT_TRUE(reading.value().step().value());
  DbError error = error_of(conn, "DROP TABLE settings");
  EXPECT_EQ(error.primary_code(), SQLITE_LOCKED) << error.describe();
  EXPECT_EQ(map_sqlite_error(error), kBusySentence);
}

TEST(EngineSentence, ReadOnlyFile) {
  TempDir dir;
  const std::string path = dir.file(kDatabaseFileName);
  { Connection conn = fresh(path); }
  // The file had to be created and closed first, since a read-only open does not create one. The
  // reading flags are why this goes through open_raw.
  Connection conn = open_raw(path, SQLITE_OPEN_READONLY);
  DbError error = error_of(conn, "INSERT INTO settings VALUES ('a', 'b')");
  EXPECT_EQ(error.primary_code(), SQLITE_READONLY);
  EXPECT_EQ(map_sqlite_error(error), kReadOnlySentence);
}

TEST(EngineSentence, NotADatabaseAndCorruptFile) {
  TempDir dir;
  const std::string junk = dir.file("junk.sqlite");
  write_bytes(junk, std::string(4096, 'z'));
  // This open succeeds because SQLite reads the header only when a statement needs it, so the
  // failure appears in the SELECT below.
  Connection not_db = open_raw(junk);
  DbError error = error_of(not_db, "SELECT * FROM sqlite_master");
  EXPECT_EQ(error.primary_code(), SQLITE_NOTADB);
  EXPECT_EQ(map_sqlite_error(error), kCorruptSentence);

  // A sound header whose table page is overwritten.
  const std::string path = dir.file("damaged.sqlite");
  {
    Connection conn = open_raw(path);
    // With 4096-byte pages, page 1 holds the header and sqlite_master and page 2 is the root of t.
    // On a raw connection the journal is not WAL, so the rows are in the main file.
    exec(conn, "PRAGMA page_size=4096; CREATE TABLE t (x TEXT); INSERT INTO t VALUES ('a'), ('b');");
  }
  std::string bytes = read_bytes(path);
  ASSERT_GE(bytes.size(), 8192u);
  // Overwrites bytes 4096 to 8191, exactly page 2. The header and schema stay readable, so the
  // file opens and the damage is met only when t is read; 0xff is no valid b-tree page type.
  std::fill(bytes.begin() + 4096, bytes.begin() + 8192, '\xff');
  write_bytes(path, bytes);
  Connection damaged = open_raw(path);
  error = error_of(damaged, "SELECT count(*) FROM t");
  EXPECT_EQ(error.primary_code(), SQLITE_CORRUPT) << error.describe();
  EXPECT_EQ(map_sqlite_error(error), kCorruptSentence);
}

TEST(EngineSentence, FullWhenNoPageIsLeft) {
  TempDir dir;
  Connection conn = fresh(dir.file(kDatabaseFileName));
  // Caps the file at its present size. At SQLite's default page size of 4096 bytes, the
  // 200000-byte blob needs about 49 more pages, so the insert cannot fit.
  exec(conn, "PRAGMA max_page_count = " + std::to_string(int_of(conn, "PRAGMA page_count")));
  DbError error = error_of(conn, "INSERT INTO api_key (provider, encrypted) VALUES ('x', zeroblob(200000))");
  EXPECT_EQ(error.primary_code(), SQLITE_FULL);
  EXPECT_EQ(map_sqlite_error(error), kFullSentence);
}

TEST(EngineSentence, OtherCodesKeepTheEnginesText) {
  TempDir dir;
  // The VFS must be registered before the open below, which selects it by name in the URI.
  test_vfs::register_failing_vfs();
  const std::string path = dir.file(kDatabaseFileName);
  Connection conn = open_ok("file:" + path + "?vfs=" + test_vfs::kFailingVfsName);
  ASSERT_EQ(init_schema(conn), std::nullopt);
  // Switched on only after the schema was written, so the failure hits this one insert.
  test_vfs::set_writes_fail(true);
  auto r = execute_batch(conn, "INSERT INTO settings VALUES ('a', 'b')");
  // Switched off before any assertion: a failing ASSERT leaves the test, and the global switch
  // would then still be on for the closing connection and for later tests.
  test_vfs::set_writes_fail(false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().primary_code(), SQLITE_IOERR);
  EXPECT_EQ(map_sqlite_error(r.error()), "Erreur de base de données : disk I/O error");

  // Case as the engine wrote it.
  DbError missing = error_of(conn, "SELECT * FROM NoSuchTable");
  EXPECT_EQ(map_sqlite_error(missing), "Erreur de base de données : no such table: NoSuchTable");

  // An engine failure without a message ends after the colon.
  EXPECT_EQ(map_sqlite_error(DbError::engine(SQLITE_IOERR, std::nullopt)), "Erreur de base de données : ");
}

TEST(LayerSentence, NoRowConversionAndOther) {
  TempDir dir;
  Connection conn = fresh(dir.file(kDatabaseFileName));

  auto none = query_row_int(conn, "SELECT 1 WHERE 0");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().kind(), DbError::Kind::NoRow);
  EXPECT_EQ(map_sqlite_error(none.error()), kNoRowSentence);

  // A statement with parameters is refused before it runs.
  auto with_params = query_row_int(conn, "INSERT INTO settings VALUES ('k', ?1) RETURNING 1");
  ASSERT_FALSE(with_params.ok());
  EXPECT_EQ(with_params.error().kind(), DbError::Kind::Other);
  EXPECT_EQ(map_sqlite_error(with_params.error()),
            "Erreur de base de données : Wrong number of parameters passed to query. Got 0, needed 1");
  // RETURNING would have given query_row_int a valid row, so only the empty table shows that the
  // statement was refused before running.
  EXPECT_EQ(int_of(conn, "SELECT count(*) FROM settings"), 0);

  // A real is refused rather than cut down to 1, and the message takes the column's name from the
  // alias n.
  auto real_as_int = query_row_int(conn, "SELECT 1.5 AS n");
  ASSERT_FALSE(real_as_int.ok());
  EXPECT_EQ(map_sqlite_error(real_as_int.error()),
            "Erreur de base de données : Invalid column type Real at index: 0, name: n");
}

// ---------------------------------------------------------------- settings

class Settings : public ::testing::Test {
 protected:
  // Members are built in the order of their declaration, not of this list: dir_ has to stay
  // declared before db_, since it supplies the path and must be destroyed last.
  Settings() : db_(fresh(dir_.file(kDatabaseFileName))) {}
  TempDir dir_;
  DbState db_;
};

TEST_F(Settings, AbsentEmptySpacesAndUpsert) {
  auto absent = settings_get(db_, "download_dir");
  ASSERT_TRUE(absent.ok());
  EXPECT_EQ(absent.value(), std::nullopt);

  ASSERT_TRUE(settings_set(db_, "download_dir", "").ok());
  // An empty text that was stored stays distinct from the nullopt of a key never written.
  EXPECT_EQ(settings_get(db_, "download_dir").value(), std::optional<std::string>(""));

  ASSERT_TRUE(settings_set(db_, "sauvegarde.dossier", "  /home/marie/Sauvegardes ").ok());
  EXPECT_EQ(settings_get(db_, "sauvegarde.dossier").value(), "  /home/marie/Sauvegardes ");

  ASSERT_TRUE(settings_set(db_, "ai_provider", "claude").ok());
  ASSERT_TRUE(settings_set(db_, "ai_provider", "openai").ok());
  EXPECT_EQ(settings_get(db_, "ai_provider").value(), "openai");
  auto guard = db_.lock();
  // The second write replaced the row instead of adding one next to it.
  EXPECT_EQ(int_of(*guard, "SELECT count(*) FROM settings WHERE key='ai_provider'"), 1);
}

TEST_F(Settings, AnyKeyAndValueAsGiven) {
  // The zero byte is added as a char because a C string literal would end there. The key thus
  // holds a quote, SQL text, a newline and a NUL, which only survive if it is bound with its full
  // length.
  const std::string key = std::string("clé 'étrange'; DROP TABLE settings;--\n") + '\0' + "fin";
  const std::string value = "ligne 1\nligne 2 — « € » \t";
  ASSERT_TRUE(settings_set(db_, key, value).ok());
  EXPECT_EQ(settings_get(db_, key).value(), value);
  // The part before the NUL is another key and must be absent; finding the value here would mean
  // that the key had been cut at the zero byte.
  EXPECT_EQ(settings_get(db_, key.substr(0, key.find('\0'))).value(), std::nullopt);
}

TEST_F(Settings, UnreadableValuesFailInsteadOfLookingAbsent) {
  {
    auto guard = db_.lock();
    // In x'C328', C3 announces a two-byte UTF-8 character but 28 is no continuation byte. CAST
    // marks the bytes as text without checking them, so the invalid value gets into the table.
    exec(*guard, "INSERT INTO settings VALUES ('null', NULL), ('blob', x'00ff'), ('bytes', CAST(x'C328' AS TEXT))");
  }
  auto null_value = settings_get(db_, "null");
  ASSERT_FALSE(null_value.ok());
  EXPECT_EQ(null_value.error(), "Erreur de base de données : Invalid column type Null at index: 0, name: value");
  auto blob = settings_get(db_, "blob");
  ASSERT_FALSE(blob.ok());
  EXPECT_EQ(blob.error(), "Erreur de base de données : Invalid column type Blob at index: 0, name: value");
  // A conversion failure is its own sentence, nothing added.
  auto bytes = settings_get(db_, "bytes");
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error(), "Le texte enregistré dans la colonne « value » n'est pas lisible (encodage UTF-8 invalide).");
}

TEST_F(Settings, DirectAccessUnderTheLock) {
  auto guard = db_.lock();
  // These functions take the connection itself, so several steps can run under one guard without
  // another thread coming in between.
  ASSERT_TRUE(write_setting(*guard, "account_status_cache", "{}").ok());
  EXPECT_EQ(read_setting(*guard, "account_status_cache").value(), "{}");
  ASSERT_TRUE(delete_setting(*guard, "account_status_cache").ok());
  EXPECT_EQ(read_setting(*guard, "account_status_cache").value(), std::nullopt);
}

TEST_F(Settings, FailureIsTheFrenchSentence) {
  {
    auto guard = db_.lock();
    exec(*guard, "DROP TABLE settings");
  }
  auto get = settings_get(db_, "k");
  ASSERT_FALSE(get.ok());
  EXPECT_EQ(get.error(), "Erreur de base de données : no such table: settings");
  auto set = settings_set(db_, "k", "v");
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error(), "Erreur de base de données : no such table: settings");
}

// ---------------------------------------------------------------- shared state

TEST(SharedState, CopiesShareOneConnectionAndTheLockSerialises) {
  TempDir dir;
  DbState db(fresh(dir.file(kDatabaseFileName)));
  DbState copy = db;
  ASSERT_TRUE(settings_set(copy, "n", "0").ok());
  EXPECT_EQ(settings_get(db, "n").value(), "0");
  sqlite3* handle = db.lock().get();
  // Same handle through both objects: copying a DbState does not open a second connection.
  EXPECT_EQ(copy.lock().get(), handle);

  // Read-modify-write from several threads loses no increment.
  constexpr int kThreads = 4, kRounds = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([state = db]() mutable {
      for (int i = 0; i < kRounds; ++i) {
        // The guard covers the read and the write of a round. If it were released in between, two
        // threads could both read 5 and both write 6, losing one increment; the total at the end
        // must be 4 * 50 = 200.
        auto guard = state.lock();
        auto current = read_setting(*guard, "n");
        int n = std::stoi(current.value().value());
        ASSERT_TRUE(write_setting(*guard, "n", std::to_string(n + 1)).ok());
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(settings_get(db, "n").value(), std::to_string(kThreads * kRounds));
}

TEST(Statements, BindAndReadBack) {
  TempDir dir;
  Connection conn = fresh(dir.file(kDatabaseFileName));
  auto insert = Statement::prepare(conn, "INSERT INTO api_key (provider, encrypted, hint) VALUES (?1, ?2, ?3)");
  const std::string provider = "smtp:marie@example.fr";
  ASSERT_TRUE(insert.value().bind_text(1, provider).ok());
  // An empty vector may have a null data pointer, and sqlite3_bind_blob turns a null pointer into
  // SQL NULL, so the layer has to treat this case specially. The bind of an empty optional in the
  // next line is the one that means NULL.
  ASSERT_TRUE(insert.value().bind_blob(2, std::vector<std::uint8_t>{}).ok());
  ASSERT_TRUE(insert.value().bind_text(3, std::optional<std::string>()).ok());
  ASSERT_TRUE(insert.value().execute().ok());

  auto select = Statement::prepare(conn, "SELECT provider, encrypted, hint, 2.5, 7 FROM api_key");
  auto& s = select.value();
  ASSERT_TRUE(s.step().value());
  EXPECT_EQ(s.column_text(0).value(), provider);
  EXPECT_EQ(s.column_blob(1).value(), std::vector<std::uint8_t>{});  // empty, yet not NULL
  EXPECT_EQ(s.column_optional_text(2).value(), std::nullopt);
  // The same NULL column is a valid empty result for column_optional_text but an error for
  // column_text, so a caller has to choose the reader that fits the column.
  EXPECT_FALSE(s.column_text(2).ok());
  EXPECT_DOUBLE_EQ(s.column_double(3).value(), 2.5);
  // An integer may be read as a double, but the reverse is refused: column 3 holds 2.5 and
  // column_int64 fails on it below.
  EXPECT_DOUBLE_EQ(s.column_double(4).value(), 7.0);
  EXPECT_EQ(s.column_int64(4).value(), 7);
  EXPECT_FALSE(s.column_int64(3).ok());
  EXPECT_FALSE(s.column_text(9).ok());
  EXPECT_FALSE(s.step().value());

  // A bad parameter index is the engine's own range error.
  auto bad = Statement::prepare(conn, "SELECT ?1");
  // The statement has only parameter 1, and SQLite counts parameters from 1, so index 2 is out of
  // range.
  auto bound = bad.value().bind_text(2, "x");
  ASSERT_FALSE(bound.ok());
  EXPECT_EQ(bound.error().primary_code(), SQLITE_RANGE);
}

TEST(SharedState, ConnectionMovesOwnership) {
  TempDir dir;
  Connection a = open_ok(dir.file(kDatabaseFileName));
  sqlite3* handle = a.get();
  Connection b = std::move(a);
  // The moved-from object must hold no handle, or two owners would close the same connection.
  EXPECT_EQ(a.get(), nullptr);
  EXPECT_EQ(b.get(), handle);
  DbState db(std::move(b));
  EXPECT_EQ(db.lock().get(), handle);
}
