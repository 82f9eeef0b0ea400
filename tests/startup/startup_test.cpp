// Starts the built program against temporary data folders and checks the
// start-up sequence and its failure table.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "lib/startup.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstring>
#include "test_support.h"

namespace t = calvorin::testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Each test runs the real program on its own X server and in its own home. Progress is read from
// outside: the journal's start line comes first, then the "setup-done" mark. A missing X server
// fails these tests; it does not skip them.
class Startup : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(x_.ok()) << "Xvfb could not start"; }

  std::map<std::string, std::string> env() const {
    return display_home_.env({{"CALVORIN_STARTUP_MARKS", marks().string()}});
  }

  // Lies outside the program's data folder, so it survives when a test empties that folder; a case
  // that waits for a fresh mark has to remove the old one.
  fs::path marks() const { return home_.home() / "marks.txt"; }
  // Setup has returned: the database is open and its schema applied.
  bool setup_done() { return fs::exists(marks()) && t::read_file(marks()).find("setup-done") != std::string::npos; }

  std::unique_ptr<t::Process> start() { return std::make_unique<t::Process>(std::vector<std::string>{t::calvorin_exe()}, env()); }

  // Window ids of a process, through xdotool.
  std::vector<std::string> windows_of(int pid, bool visible_only) {
    std::vector<std::string> args{"xdotool", "search"};
    if (visible_only) args.push_back("--onlyvisible");
    args.insert(args.end(), {"--pid", std::to_string(pid), "--name", "^Calvorin$"});
    auto r = t::run(args, {{"DISPLAY", x_.display()}}, 10s);
    std::vector<std::string> ids;
    std::istringstream in(r.out);
    for (std::string id; in >> id;) ids.push_back(id);
    return ids;
  }

  // Waits for the error box of `pid` and presses its OK button.
  bool dismiss_box(t::Process& p) {
    return t::wait_until(
        [&] {
          // Ending without any box also counts as true, so callers check the exit code and the
          // error text.
          if (!p.running()) return true;
          for (const auto& id : windows_of(p.pid(), true)) {
            // Return goes to the focused window. It is sent again at each 300 ms round, since a
            // box that has only just appeared may miss the first one.
            t::run({"xdotool", "windowfocus", "--sync", id}, {{"DISPLAY", x_.display()}}, 5s);
            t::run({"xdotool", "key", "--clearmodifiers", "Return"}, {{"DISPLAY", x_.display()}}, 5s);
          }
          return !p.running();
        },
        30s, 300ms);
  }

  // The start line is written before the database is opened, so this can be true while
  // setup_done() is still false.
  bool journal_started() {
    auto log = home_.app_dir() / "calvorin.log";
    return fs::exists(log) && t::read_file(log).find("demarrage") != std::string::npos;
  }

  t::DisplayHome display_home_;
  const t::TempHome& home_ = display_home_.home;
  const t::Xvfb& x_ = display_home_.x;
};

// First column of the first row as text, so a count comes back as "6". An error, no row and NULL
// all give an empty text. Opening read-only means that the check can neither create nor alter the
// database.
std::string sqlite_scalar(const fs::path& db, const std::string& sql) {
  sqlite3* h = nullptr;
  std::string out;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
      auto txt = sqlite3_column_text(st, 0);
      out = txt ? reinterpret_cast<const char*>(txt) : "";
    }
    // Finalizing a null statement does nothing, so this also holds when the preparation failed.
    sqlite3_finalize(st);
  }
  // Needed after a failed open as well, because sqlite3_open_v2 usually returns a handle then too.
  sqlite3_close(h);
  return out;
}

TEST(StartupTexts, SingleInstanceTextIsExact) {
  std::string text = calvorin::lib::kSingleInstanceText;
  // Counts bytes, not letters: each « or » takes two in UTF-8.
  EXPECT_EQ(text.size(), 200u);
  EXPECT_EQ(text.substr(0, 27), "Calvorin est deja ouvert.\n\n");
  EXPECT_NE(text.find("terminez « calvorin.exe » dans"), std::string::npos);
}

TEST_F(Startup, FreshStartCreatesLockJournalAndDatabaseThenWindows) {
  auto p = start();
  // Also stops when the program ends, so a failed start is seen at once and not after 30 s.
  ASSERT_TRUE(t::wait_until([&] { return journal_started() || !p->running(); }, 30s));
  ASSERT_TRUE(p->running()) << p->wait(1s).err;

  auto dir = home_.app_dir();
  EXPECT_EQ(fs::file_size(dir / "calvorin.lock"), 0u);
  auto first = calvorin::testing::read_file(dir / "calvorin.log");
  // Only the first line is matched, and in full: time, level, version and data folder.
  first = first.substr(0, first.find('\n'));
  EXPECT_TRUE(std::regex_match(first, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[INFO\] demarrage — Calvorin 0\.9\.78 — dossier )" +
                                                 dir.string())))
      << first;

  auto db = dir / "calvorin.sqlite";
  // The journal starts before the schema is applied, so the tables are read only after setup has
  // returned.
  ASSERT_TRUE(t::wait_until([&] { return setup_done(); }, 20s));
  EXPECT_EQ(sqlite_scalar(db, "PRAGMA user_version"), "1");
  EXPECT_EQ(sqlite_scalar(db, "PRAGMA journal_mode"), "wal");
  // The inner query sorts the names first, as group_concat alone promises no order.
  EXPECT_EQ(sqlite_scalar(db, "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type='table' ORDER BY name)"),
            "api_key,client,declaration,interface_storage_piece,invoice,profile,quote,revenue_entry,settings");
  // Leaves out the indexes that SQLite makes by itself for primary keys and unique columns.
  EXPECT_EQ(sqlite_scalar(db, "SELECT count(*) FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite_%'"), "6");

  // The splash is shown; the main window exists but stays hidden.
  ASSERT_TRUE(t::wait_until([&] { return windows_of(p->pid(), true).size() == 1; }, 20s));
  // Searched without the visibility filter, so the hidden main window counts beside the splash.
  EXPECT_EQ(windows_of(p->pid(), false).size() >= 2, true);
}

TEST_F(Startup, SecondInstanceShowsTheBoxAndLeavesTheFirstAlone) {
  auto first = start();
  ASSERT_TRUE(t::wait_until([&] { return journal_started() || !first->running(); }, 30s));
  ASSERT_TRUE(first->running());
  auto log = home_.app_dir() / "calvorin.log";
  ASSERT_TRUE(t::wait_until([&] { return setup_done(); }, 20s));
  // Taken after setup, so that the first program's start lines are all there and a later
  // difference would come from the second one.
  std::string before = t::read_file(log);

  auto second = start();
  ASSERT_TRUE(dismiss_box(*second));
  auto r = second->wait(5s);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err.find("Calvorin est deja ouvert"), std::string::npos) << "the box text is not written to stderr";
  EXPECT_EQ(t::read_file(log), before);
  EXPECT_TRUE(first->running());
}

// A leftover file is not a held lock: the start must go on and must not empty the file.
TEST_F(Startup, StaleLockFileIsReusedUnchanged) {
  fs::create_directories(home_.app_dir());
  t::write_file(home_.app_dir() / "calvorin.lock", "ancien");
  auto p = start();
  ASSERT_TRUE(t::wait_until([&] { return journal_started() || !p->running(); }, 30s));
  EXPECT_TRUE(p->running());
  EXPECT_EQ(t::read_file(home_.app_dir() / "calvorin.lock"), "ancien");
}

// Only a lock held by another process means "already open". Any other
// failure shows the data folder with the system's reason (in French) and
// ends with 1; nothing is written.
TEST_F(Startup, UnopenableLockShowsTheDataFolderAndTheReason) {
  struct Case {
    const char* name;
    int error;
    std::function<bool(const fs::path&)> prepare;  // false: the case cannot be set up here
  };
  std::vector<Case> cases = {
      {"a file stands where the folder should be", ENOTDIR,
       [](const fs::path& dir) { t::write_file(dir, "x"); return true; }},
      {"the lock is a folder", EISDIR,
       [](const fs::path& dir) { fs::create_directories(dir / "calvorin.lock"); return true; }},
  };
  // Root passes permission bits, so the refusal then has to come from a read-only mount.
  if (geteuid() != 0)
    cases.push_back({"the folder is not writable", EACCES, [](const fs::path& dir) {
                       fs::create_directories(dir);
                       return chmod(dir.c_str(), 0500) == 0;
                     }});
  else
    cases.push_back({"the folder is on a read-only file system", EROFS, [](const fs::path& dir) {
                       fs::create_directories(dir);
                       return t::run({"mount", "-t", "tmpfs", "-o", "ro,size=1m", "tmpfs", dir.string()}, {}, 10s)
                                  .exit_code == 0;
                     }});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // Undoes the case before, in this order: a mount must go and the permissions come back before
    // the folder can be deleted. Without a mount the command fails and its result is ignored.
    t::run({"umount", home_.app_dir().string()}, {}, 10s);
    fs::permissions(home_.app_dir(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(home_.app_dir(), ec);
    if (!c.prepare(home_.app_dir())) continue;
    auto p = start();
    ASSERT_TRUE(dismiss_box(*p));
    auto r = p->wait(5s);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(calvorin::lib::data_folder_failure_text(
                  home_.app_dir().string(), calvorin::platform::system_error_text(c.error))),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("deja ouvert"), std::string::npos);
    EXPECT_FALSE(fs::exists(home_.app_dir() / "calvorin.log"));
    EXPECT_FALSE(fs::exists(home_.app_dir() / "calvorin.sqlite"));
  }
  // The last case may leave its mount, which would stop the temporary home from being deleted.
  t::run({"umount", home_.app_dir().string()}, {}, 10s);
}

// A database file we may not write (a folder we may write) is said at once,
// as an unwritable folder is, never at the first change as a full disk.
TEST_F(Startup, ReadOnlyDatabaseFileIsReportedAtStart) {
  auto first = start();
  ASSERT_TRUE(t::wait_until([&] { return setup_done(); }, 30s));
  first->kill_now(15);
  // The first program must be gone before the next start, or its lock would bring up the "already
  // open" box.
  first->wait(10s);
  auto db = home_.app_dir() / "calvorin.sqlite";
  int error = EACCES;
  // Unmounts on each way out, including a failed ASSERT or the skip, which return from the test
  // early.
  struct Unmount {
    fs::path at;
    bool on = false;
    ~Unmount() {
      if (on) t::run({"umount", at.string()}, {}, 10s);
    }
  } unmount{db};
  // A bind mount becomes read-only in a second step, by remounting. The flag is set between the
  // two commands, so a refused second one still unmounts the first.
  if (geteuid() == 0) {
    // Root writes any file whatever its mode: the file alone is mounted read-only.
    if (t::run({"mount", "--bind", db.string(), db.string()}, {}, 10s).exit_code != 0 ||
        (unmount.on = true, t::run({"mount", "-o", "remount,ro,bind", db.string()}, {}, 10s).exit_code != 0))
      GTEST_SKIP() << "montage en lecture seule refusé";
    error = EROFS;
  } else {
    ASSERT_EQ(chmod(db.c_str(), 0444), 0);
  }
  // The failure goes to the box and to stderr; the journal must stay as it was.
  const std::string log_before = t::read_file(home_.app_dir() / "calvorin.log");
  auto p = start();
  ASSERT_TRUE(dismiss_box(*p));
  auto r = p->wait(5s);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find(calvorin::lib::data_folder_failure_text(db.string(), calvorin::platform::system_error_text(error))),
            std::string::npos)
      << r.err;
  EXPECT_EQ(t::read_file(home_.app_dir() / "calvorin.log"), log_before);
}

// The reasons read in French, whether or not the system has its French texts.
TEST(SystemErrorText, CommonFailuresReadInFrench) {
  for (int e : {ENOSPC, EACCES, ENOENT, EROFS, EISDIR, ENOTDIR, EIO, EDQUOT}) {
    std::string text = calvorin::platform::system_error_text(e);
    EXPECT_NE(text, std::strerror(e)) << text;
    EXPECT_FALSE(text.empty());
  }
}

TEST_F(Startup, DatabaseFailuresExitWithOne) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    std::string detail;
  };
  const std::string version_detail =
      "Cette base de données a été créée par une version plus récente de Calvorin (schéma v2, cette version "
      "attend v1). Mettez l'application à jour.";
  std::vector<Case> cases = {
      {"newer schema",
       [this](const fs::path& db) {
         // A real database of this program, later stamped by a newer version.
         fs::remove(marks());
         // The mark of an earlier start was removed above, or setup_done() would be true at once.
         auto first = start();
         ASSERT_TRUE(t::wait_until([&] { return setup_done(); }, 30s));
         first->kill_now(15);
         first->wait(10s);
         sqlite3* h;
         sqlite3_open(db.c_str(), &h);
         sqlite3_exec(h, "PRAGMA user_version=2;", nullptr, nullptr, nullptr);
         sqlite3_close(h);
         // Removes the journal of the good start, so the lines read later come only from the
         // failing one.
         fs::remove(db.parent_path() / "calvorin.log");
       },
       version_detail},
      {"not a database", [](const fs::path& db) { t::write_file(db, std::string(4096, 'n')); },
       "file is not a database"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(home_.app_dir(), ec);
    fs::create_directories(home_.app_dir());
    auto db = home_.app_dir() / "calvorin.sqlite";
    c.prepare(db);
    // Read after the preparation and before the start, to compare with the file afterwards.
    std::string bytes = t::read_file(db);

    auto p = start();
    ASSERT_TRUE(dismiss_box(*p));
    auto r = p->wait(5s);
    EXPECT_EQ(r.exit_code, 1);
    std::string text = calvorin::lib::database_failure_text(db.string(), c.detail);
    // Equality, not a search: nothing else may reach stderr.
    EXPECT_EQ(r.err, text + "\n");
    auto lines = t::read_file(home_.app_dir() / "calvorin.log");
    EXPECT_NE(lines.find("[INFO] demarrage"), std::string::npos);
    // A journal entry takes one line, so the text's line breaks are expected as spaces.
    auto flat = text;
    for (auto& ch : flat)
      if (ch == '\n') ch = ' ';
    EXPECT_NE(lines.find("[ERREUR] base — " + flat + "\n"), std::string::npos) << lines;
    EXPECT_LT(lines.find("demarrage"), lines.find("[ERREUR] base"));
    EXPECT_EQ(t::read_file(db), bytes) << "the file is left untouched";
  }
}

TEST(StartupNoDisplay, ExitsWith101) {
  t::TempHome home;
  auto e = home.env();
  e["DISPLAY"] = "";
  e["WAYLAND_DISPLAY"] = "";
  auto r = t::run({t::calvorin_exe()}, e, 30s);
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_FALSE(r.err.empty());
  // No lock file means that the missing display was noticed before the lock was taken.
  EXPECT_FALSE(fs::exists(home.app_dir() / "calvorin.lock"));
}

}  // namespace
