// The shell's windows, pages and invoke channel, under a private X server.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <unistd.h>

#include "test_support.h"

using namespace calvorin::testing;
using nlohmann::json;

namespace {

const std::string kSite = std::string(SHELL_FIXTURES) + "/site";

struct Window {
  std::string id;
  bool viewable = false;
  int x = 0, y = 0, width = 0, height = 0;
  std::string props;  // xprop output
};

// Gives back only the output and drops the exit code, so a search without a match simply reads as
// no ids.
std::string tool(const std::vector<std::string>& argv, const std::string& display) {
  return run(argv, {{"DISPLAY", display}}, std::chrono::seconds(10)).out;
}

// Reads the number after the first occurrence of the label: "Width: 460" gives 460, as atoi skips
// the blanks. A missing label gives -1, which no expected size or position equals.
int field(const std::string& text, const std::string& label) {
  auto p = text.find(label);
  return p == std::string::npos ? -1 : std::atoi(text.c_str() + p + label.size());
}

// Every top-level window titled "Calvorin", by role.
std::map<std::string, Window> windows(const std::string& display) {
  std::map<std::string, Window> out;
  std::istringstream ids(tool({"xdotool", "search", "--name", "^Calvorin$"}, display));
  std::string id;
  while (ids >> id) {
    Window w;
    w.id = id;
    std::string info = tool({"xwininfo", "-id", id}, display);
    w.viewable = info.find("Map State: IsViewable") != std::string::npos;
    w.x = field(info, "Absolute upper-left X:");
    w.y = field(info, "Absolute upper-left Y:");
    w.width = field(info, "Width:");
    w.height = field(info, "Height:");
    w.props = tool({"xprop", "-id", id}, display);
    auto r = w.props.find("WM_WINDOW_ROLE(STRING) = \"");
    // A window without a role is left out, as is one that closed before xprop could read it.
    if (r == std::string::npos) continue;
    // 26 is the length of the label with its opening quote, so the role runs from there to the
    // next quote: main or splashscreen.
    auto start = r + 26;
    out[w.props.substr(start, w.props.find('"', start) - start)] = w;
  }
  return out;
}

// One run of the shell over the fixture interface.
class ShellRun {
 public:
  // Starts the program at once. With wait set, the page's test_wait_file calls are held until
  // release() creates the file they name; without it they are answered immediately. The home and
  // the display belong to the DisplayHome, so two runs given the same one share their stored data.
  explicit ShellRun(const DisplayHome& shell, std::vector<std::string> extra = {}, bool wait = true,
                    const std::map<std::string, std::string>& extra_env = {}) {
    fs::create_directories(dir_.path() / "wait");
    std::vector<std::string> argv = {SHELL_HARNESS, "--assets", kSite, "--report-file", report_path()};
    if (wait) {
      argv.push_back("--wait-dir");
      argv.push_back((dir_.path() / "wait").string());
    }
    argv.insert(argv.end(), extra.begin(), extra.end());
    proc_ = std::make_unique<Process>(argv, shell.env(extra_env));
  }
  // Lies in this run's own folder, so reports of two runs never mix, while a program that restarts
  // itself appends to the same file.
  std::string report_path() const { return (dir_.path() / "reports.txt").string(); }
  // The file's presence is the signal; its content is not read.
  void release(const std::string& name) { write_file(dir_.path() / "wait" / name, ""); }

  // The reports so far: name → (window, value).
  std::multimap<std::string, std::pair<std::string, json>> reports() const {
    // A multimap, because a page may report one name several times and tests count the entries.
    std::multimap<std::string, std::pair<std::string, json>> out;
    if (!fs::exists(report_path())) return out;
    std::istringstream in(read_file(report_path()));
    std::string line;
    while (std::getline(in, line)) {
      // Leaves out the SETUP and EXIT lines, which print_line writes to the same file.
      if (line.rfind("REPORT ", 0) != 0) continue;
      // Position 7 is just after "REPORT ". In "REPORT main {...}" the next space is at 11, so the
      // window is the four characters from 7 and the JSON starts at 12.
      auto sp = line.find(' ', 7);
      // Parsing without exceptions turns a line still being written into a discarded value, which
      // is skipped here and read whole at the next poll.
      json j = json::parse(line.substr(sp + 1), nullptr, false);
      if (j.is_object()) out.emplace(j["name"].get<std::string>(), std::make_pair(line.substr(7, sp - 7), j["value"]));
    }
    return out;
  }
  // Gives null both for a name not reported and for a reported null; has() tells them apart.
  json value(const std::string& name) const {
    auto r = reports();
    auto it = r.find(name);
    return it == r.end() ? json() : it->second.second;
  }
  bool has(const std::string& name) const { return reports().count(name) > 0; }
  // Also stops when the program ends, so a crash does not cost the whole timeout. The name is then
  // looked up once more, since the last reports may have been written just before the end.
  bool wait_for(const std::string& name, int ms = 20000) {
    return wait_until([&] { return has(name) || !proc_->running(); }, std::chrono::milliseconds(ms)) && has(name);
  }
  ProcessResult finish(int ms = 20000) { return proc_->wait(std::chrono::milliseconds(ms)); }

 private:
  // Declared before proc_ so that the process object is destroyed first, while its folder still
  // exists.
  TempDir dir_;
  std::unique_ptr<Process> proc_;
};

class ShellWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!shell_.ok()) GTEST_SKIP() << "Xvfb indisponible";
  }
  // Must come before the two references below, which are bound to its members.
  DisplayHome shell_;
  const TempHome& home_ = shell_.home;
  const Xvfb& x_ = shell_.x;
};

}  // namespace

// The page stops at two points, "handover" and "finish", until the test releases it. The windows
// are measured between them, first with the splash in front and then after the exchange.
TEST_F(ShellWindows, SplashFirstThenMainWindowOnCloseSplash) {
  ShellRun run(shell_);
  ASSERT_TRUE(run.wait_for("ready")) << read_file(run.report_path());

  auto at_start = windows(x_.display());
  ASSERT_TRUE(at_start.count("splashscreen"));
  const Window& s = at_start["splashscreen"];
  EXPECT_TRUE(s.viewable);
  EXPECT_EQ(std::tie(s.width, s.height), std::make_tuple(460, 320));
  // Centred on a 1920 by 1080 screen: the splash is expected at 730, 380.
  EXPECT_EQ(std::tie(s.x, s.y), std::make_tuple((1920 - 460) / 2, (1080 - 320) / 2));
  EXPECT_NE(s.props.find("_NET_WM_STATE_ABOVE"), std::string::npos);
  EXPECT_NE(s.props.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos);
  EXPECT_NE(s.props.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0"), std::string::npos);  // no frame
  // Equal minimum and maximum sizes keep the user from resizing the splash.
  EXPECT_NE(s.props.find("program specified minimum size: 460 by 320"), std::string::npos);
  EXPECT_NE(s.props.find("program specified maximum size: 460 by 320"), std::string::npos);
  EXPECT_NE(s.props.find("_NET_WM_ICON(CARDINAL)"), std::string::npos);  // the embedded icon
  EXPECT_TRUE(!at_start.count("main") || !at_start["main"].viewable) << "la fenêtre principale doit être cachée";
  // The hidden main page still gets animation frames (its hand-over waits for one).
  EXPECT_EQ(run.value("raf_while_hidden"), true);

  run.release("handover");
  ASSERT_TRUE(run.wait_for("handed_over"));
  std::map<std::string, Window> after;
  // The window changes may reach the X server after the page's report, so they are polled; the
  // last snapshot stays in after for the checks below.
  ASSERT_TRUE(wait_until(
      [&] {
        after = windows(x_.display());
        return !after.count("splashscreen") && after.count("main") && after["main"].viewable;
      },
      std::chrono::seconds(5)));
  const Window& m = after["main"];
  EXPECT_EQ(std::tie(m.width, m.height), std::make_tuple(1380, 880));
  EXPECT_EQ(std::tie(m.x, m.y), std::make_tuple((1920 - 1380) / 2, (1080 - 880) / 2));
  EXPECT_NE(m.props.find("program specified minimum size: 1100 by 720"), std::string::npos);
  EXPECT_EQ(m.props.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos);
  // Grouped by the desktop under the menu entry's StartupWMClass.
  EXPECT_NE(m.props.find("WM_CLASS(STRING) = \"fr.calvorin.app\", \"fr.calvorin.app\""), std::string::npos) << m.props;

  // Navigation to another origin stays refused in the view.
  ASSERT_TRUE(run.wait_for("location"));
  EXPECT_EQ(run.value("location"), "calvorin://localhost/index.html");

  run.release("finish");
  auto r = run.finish();
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0);  // the page closed the main window
  EXPECT_NE(r.out.find("SETUP"), std::string::npos);
}

// Reads everything from one run. The checks come after finish(), when the program has ended and
// the report file no longer changes.
TEST_F(ShellWindows, CallsRepliesEventsPermissionsAndPolicy) {
  ShellRun run(shell_, {"--arg", "channel=1"}, false);
  ASSERT_TRUE(run.wait_for("done")) << read_file(run.report_path());
  EXPECT_EQ(run.finish().exit_code, 0);

  EXPECT_EQ(run.value("bridge"), "function/function");
  EXPECT_EQ(run.value("echo"), json({{"montant", "12.30"}, {"texte", "été"}}));
  EXPECT_EQ(run.value("fail"), "Le montant est invalide.");
  EXPECT_EQ(run.value("unknown"), "Command quote_List not found");
  EXPECT_EQ(run.value("never"), "Command test_never not found");  // dropped calls still get an answer
  EXPECT_EQ(run.value("twice"), 1);
  EXPECT_EQ(run.value("async"), json({"lent", "rapide"}));  // replies from worker threads, out of order

  json acl = run.value("acl");
  for (auto& [call, text] : acl.items()) EXPECT_EQ(text, "Command " + call + " not allowed by ACL");
  // The loop above passes on an empty object, so the number of refused calls is checked too.
  EXPECT_EQ(acl.size(), 6u);
  // The journal check in startup_test.cpp holds the same version number; both change with the
  // program's version.
  EXPECT_EQ(run.value("version"), "0.9.78");
  EXPECT_EQ(run.value("updater").get<std::string>().rfind("network error", 0), 0u) << run.value("updater");  // the facility answers, as a failure
  EXPECT_NE(run.value("shell_open_file").get<std::string>().find("Adresse refusée"), std::string::npos);
  EXPECT_NE(run.value("fs_read").get<std::string>().find("Chemin refusé"), std::string::npos);

  EXPECT_EQ(run.value("event"), json({{"event", "test-event"}, {"payload", {{"n", 42}, {"texte", "reçu"}}}}));
  EXPECT_EQ(run.value("event_count"), 1);  // nothing after unlisten

  json h = run.value("headers");
  EXPECT_EQ(h["type"], "text/html");
  EXPECT_EQ(h["nosniff"], "nosniff");
  std::string csp = h["csp"];
  EXPECT_NE(csp.find("script-src 'self' 'sha256-"), std::string::npos);
  EXPECT_NE(csp.find("style-src 'self' 'unsafe-inline'; font-src 'self';"), std::string::npos);
  // The policy goes with the HTML page, not with the style sheet, hence the null.
  EXPECT_EQ(run.value("css"), json({{"status", 200}, {"type", "text/css"}, {"csp", nullptr}}));
  EXPECT_EQ(run.value("connect_other_origin"), "refused");

  // Only the top frame of our page reaches the commands.
  EXPECT_EQ(run.value("frames"), json({{"sandboxed", "Command test_echo not allowed by ACL"},
                                       {"same_origin", "Command test_echo not allowed by ACL"}}));
  EXPECT_EQ(run.value("deep"), json({{"ok", false}, {"error", "Command test_echo not allowed by ACL"}}));
  EXPECT_EQ(run.value("after_deep"), json({{"encore", true}}));

  // The page's own download lands in the download folder and is announced.
  fs::path saved = home_.home() / "Downloads" / "export.csv";
  EXPECT_EQ(run.value("download"), json({{"path", saved.string()}}));
  EXPECT_EQ(read_file(saved), "date;montant\n2026-12-15;12,30\n");

  // The splash page: its hashed inline script runs, a script made at run time
  // without a hash is blocked, facility calls are refused, application
  // commands are served.
  auto reports = run.reports();
  EXPECT_EQ(reports.count("splash_inline"), 1u);
  EXPECT_EQ(reports.count("dynamic_inline"), 0u);
  EXPECT_GE(reports.count("violation"), 1u);
  EXPECT_EQ(run.value("splash_listen"), "Command plugin:event|listen not allowed by ACL");
  EXPECT_EQ(run.value("splash_app_command"), json({{"from", "splash"}}));
  EXPECT_EQ(reports.find("splash_inline")->second.first, "splashscreen");
}

// The harness alters the script after its hash was taken, so the policy must block it.
TEST_F(ShellWindows, InlineScriptChangedAfterHashingIsBlocked) {
  ShellRun run(shell_, {"--tamper", "/splash.html"}, false);
  ASSERT_TRUE(run.wait_for("done"));
  // The splash's module script reports even so. Waiting for it shows that the page did load, so
  // the missing inline report means blocked and not merely late.
  ASSERT_TRUE(run.wait_for("splash_module"));
  run.finish();
  EXPECT_EQ(run.reports().count("splash_inline"), 0u);
  EXPECT_EQ(run.value("violation"), "script-src-elem");
}

TEST_F(ShellWindows, LocalStorageAndWebCryptoSurviveARestart) {
  json first;
  {
    // The block ends the first run before the second starts on the same home.
    ShellRun run(shell_, {}, false);
    ASSERT_TRUE(run.wait_for("done"));
    EXPECT_EQ(run.finish().exit_code, 0);
    EXPECT_EQ(run.value("stored"), nullptr);
    EXPECT_EQ(run.value("secure"), json({{"isSecureContext", true}, {"subtle", true}}));
    // The first four bytes of the digest, ba 78 16 bf in hexadecimal.
    EXPECT_EQ(run.value("digest"), json({186, 120, 22, 191}));  // SHA-256("abc")
  }
  ShellRun again(shell_, {}, false);
  ASSERT_TRUE(again.wait_for("done"));
  again.finish();
  json stored = again.value("stored");
  ASSERT_TRUE(stored.is_string());
  EXPECT_EQ(stored.get<std::string>().rfind("conservé ", 0), 0u);
  EXPECT_TRUE(fs::exists(home_.app_dir() / "webview" / "localstorage"));
}

// Relative XDG values are ignored, as the XDG rules say: the web view's data
// goes to the default folders, never below the current folder, and the
// page's downloads follow the user folders of the default configuration.
TEST_F(ShellWindows, RelativeXdgFoldersAreIgnored) {
  // The process id keeps test programs that run side by side in one folder apart.
  const std::string rel = "calvorin-xdg-relatif-" + std::to_string(getpid());
  fs::create_directories(fs::path(rel) / "config");
  fs::create_directories(home_.home() / ".config");
  // The two files name different download folders, so where the download lands tells which
  // configuration was read.
  write_file(fs::path(rel) / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Relatif\"\n");
  write_file(home_.home() / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n");
  {
    ShellRun run(shell_, {}, false,
                 {{"XDG_DATA_HOME", rel + "/data"}, {"XDG_CACHE_HOME", rel + "/cache"}, {"XDG_CONFIG_HOME", rel + "/config"}});
    ASSERT_TRUE(run.wait_for("done"));
    run.finish();
    EXPECT_EQ(run.value("download"), json({{"path", (home_.home() / "Téléchargements" / "export.csv").string()}}));
  }
  EXPECT_FALSE(fs::exists(fs::path(rel) / "data"));
  EXPECT_FALSE(fs::exists(fs::path(rel) / "cache"));
  EXPECT_FALSE(fs::exists(home_.home() / "Relatif"));
  EXPECT_TRUE(fs::exists(home_.home() / ".local/share/fr.calvorin.app/webview/localstorage"));
  std::error_code ec;
  fs::remove_all(rel, ec);
}

TEST_F(ShellWindows, ProcessRestartStartsTheProgramAgain) {
  ShellRun run(shell_, {"--arg", "restart=1"}, false);
  ASSERT_TRUE(run.wait_for("done"));
  auto r = run.finish();
  EXPECT_EQ(r.exit_code, 0);
  // Both reports are found in one file because the harness opens it for appending.
  EXPECT_EQ(run.reports().count("restarting"), 1u);
  EXPECT_EQ(run.reports().count("restarted"), 1u);
  // The same process image ran its setup twice.
  std::size_t setups = 0;
  for (std::size_t p = r.out.find("SETUP"); p != std::string::npos; p = r.out.find("SETUP", p + 1)) ++setups;
  EXPECT_EQ(setups, 2u);
}

TEST_F(ShellWindows, ConfirmationDialogAnswersWithTheButtonPressed) {
  const std::pair<const char*, const char*> cases[] = {{"Return", "Confirmer"}, {"Escape", "Annuler"}};
  for (auto& [key, expected] : cases) {
    ShellRun run(shell_, {"--arg", "dialog=1"}, false);
    std::string dialog;
    ASSERT_TRUE(wait_until(
        [&] {
          // The dialog has the same title as the main window, so its window type is what tells it
          // apart.
          std::istringstream ids(tool({"xdotool", "search", "--onlyvisible", "--name", "^Calvorin$"}, x_.display()));
          std::string id;
          while (ids >> id)
            if (tool({"xprop", "-id", id, "_NET_WM_WINDOW_TYPE"}, x_.display()).find("DIALOG") != std::string::npos)
              dialog = id;
          return !dialog.empty();
        },
        std::chrono::seconds(20)));
    // Key presses go to the window that has the focus; --sync waits until the dialog has it.
    tool({"xdotool", "windowfocus", "--sync", dialog}, x_.display());
    tool({"xdotool", "key", key}, x_.display());
    ASSERT_TRUE(run.wait_for("dialog", 10000)) << key;
    EXPECT_EQ(run.value("dialog"), expected) << key;
    EXPECT_EQ(run.finish().exit_code, 0);
  }
}

TEST_F(ShellWindows, AddressesGoToTheSystemOpenerNeverThroughAShell) {
  // A system opener of our own records what it is given; no desktop
  // handler is known, so the shell falls back to it.
  TempDir bin;
  fs::path opened = bin.path() / "opened.txt";
  // Writes the number of arguments and the first one, so a line starting with "1|" proves that the
  // address arrived as a single argument, neither split nor expanded.
  write_file(bin.path() / "xdg-open", "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> \"$CALVORIN_TEST_OPENED\"\n");
  fs::permissions(bin.path() / "xdg-open", fs::perms::owner_all);
  fs::create_directories(bin.path() / "share");
  // Our folder comes first in PATH, so its xdg-open is found before a system one; the empty share
  // folder holds no desktop entries.
  std::map<std::string, std::string> env = {{"PATH", bin.path().string() + ":" + std::getenv("PATH")},
                                            {"XDG_DATA_DIRS", (bin.path() / "share").string()},
                                            {"CALVORIN_TEST_OPENED", opened.string()}};
  ShellRun run(shell_, {"--arg", "open=1"}, false, env);
  ASSERT_TRUE(run.wait_for("open_location"));
  EXPECT_EQ(run.finish().exit_code, 0);
  EXPECT_EQ(run.value("open_web"), nullptr);
  EXPECT_EQ(run.value("open_mail"), nullptr);
  EXPECT_NE(run.value("open_file").get<std::string>().find("Adresse refusée"), std::string::npos);
  // The link was refused in the view and handed to the system browser.
  EXPECT_EQ(run.value("open_location"), "calvorin://localhost/index.html");
  // The opener is a separate process and may still be writing after the program has ended, so the
  // test waits for the last address.
  ASSERT_TRUE(wait_until([&] { return fs::exists(opened) && read_file(opened).find("aide") != std::string::npos; },
                         std::chrono::seconds(5)));
  EXPECT_EQ(read_file(opened),
            "1|https://www.impots.gouv.fr/accueil\n1|mailto:compta@example.fr\n1|https://example.org/aide?x=1\n");
}

// Empty variables leave no display to open, so the shell throws before setup and the harness turns
// the error into 101.
TEST(ShellWithoutDisplay, FailsWithAShellError) {
  TempHome home;
  auto env = home.env();
  env["DISPLAY"] = "";
  env["WAYLAND_DISPLAY"] = "";
  auto r = run({SHELL_HARNESS, "--assets", kSite}, env, std::chrono::seconds(20));
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_NE(r.err.find("affichage"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("SETUP"), std::string::npos);
}
