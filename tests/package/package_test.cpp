// The Debian package and the per-user installation of the built tree: what
// they hold, that the desktop's own validators accept the menu entry and the
// software-centre entry, that the packaged program opens its main window, and
// that install.sh --remove leaves a home as it found it.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "test_support.h"

namespace t = calvorin::testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kVersion = CALVORIN_VERSION;
// Used both for the list of packaged files and for checking each image's real dimensions, so a new
// size is added here once.
const std::vector<int> kIconSizes = {16, 32, 48, 64, 128, 256};

// The exact contents, as paths without a leading slash or `./`. The per-user installation test
// derives its own list from this one, so a change here affects both.
std::set<std::string> expected_package_files() {
  std::set<std::string> files = {"usr/bin/calvorin", "usr/share/applications/fr.calvorin.app.desktop",
                                 "usr/share/metainfo/fr.calvorin.app.metainfo.xml", "usr/share/doc/calvorin/copyright"};
  for (int s : kIconSizes)
    files.insert("usr/share/icons/hicolor/" + std::to_string(s) + "x" + std::to_string(s) + "/apps/fr.calvorin.app.png");
  return files;
}

// Every regular file and link under `root`, relative to it.
std::set<std::string> files_under(const fs::path& root) {
  // Directories are left out, so an empty folder left behind does not show in a comparison of two
  // such sets. The removal tests check for .local separately for that reason.
  std::set<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root))
    if (!e.is_directory()) out.insert(fs::relative(e.path(), root).string());
  return out;
}

// Width and height from a PNG's header.
std::pair<int, int> png_size(const fs::path& file) {
  std::string b = t::read_file(file);
  // The name starts at index 1, after a first byte that is not text. Width is at bytes 16 to 19
  // and height at 20 to 23, so 24 bytes are needed. Anything else gives 0 by 0, which matches no
  // icon size.
  if (b.size() < 24 || b.compare(1, 3, "PNG") != 0) return {0, 0};
  auto be32 = [&](size_t at) {
    // The casts matter because char may be signed: a byte of 0x80 or more would otherwise be
    // extended with ones and spoil the sum. A width of 256 is stored as 00 00 01 00, and its third
    // byte gives 1 << 8.
    return (static_cast<unsigned char>(b[at]) << 24) | (static_cast<unsigned char>(b[at + 1]) << 16) |
           (static_cast<unsigned char>(b[at + 2]) << 8) | static_cast<unsigned char>(b[at + 3]);
  };
  return {static_cast<int>(be32(16)), static_cast<int>(be32(20))};
}

// Takes the first line that starts with the key directly followed by `=`, so asking for Name does
// not pick up a translated `Name[fr]=`. A missing key and an empty value both give an empty
// string.
std::string entry_value(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return "";
}

// The package is built once for the whole suite, into a folder of its own.
class Package : public ::testing::Test {
 protected:
  // Nothing is asserted here. The outcome is left in the static fields, and SetUp turns it into a
  // skip or a failure for each test.
  static void SetUpTestSuite() {
    for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps"})
      if (!t::tool_present(tool)) {
        missing = tool;
        return;
      }
    out = new t::TempDir();
    auto r = t::run({"cpack", "-G", "DEB", "--config", std::string(CALVORIN_BINARY_DIR) + "/CPackConfig.cmake", "-B",
                     out->path().string()},
                    {}, 300s);
    // Kept so that a failed build can be explained later, when SetUp finds no package.
    build_log = r.out + r.err;
    deb = out->path() / ("calvorin_" + kVersion + "_amd64.deb");
    if (r.exit_code == 0 && fs::exists(deb)) {
      extracted = out->path() / "racine";
      // -x only unpacks the file tree: nothing is installed, no package script runs, and no
      // special rights are needed.
      auto x = t::run({"dpkg-deb", "-x", deb.string(), extracted.string()});
      if (x.exit_code != 0) build_log += x.err;
    }
  }
  static void TearDownTestSuite() {
    delete out;
    out = nullptr;
  }
  // A missing tool skips the test, while a build or extraction that failed fails it. Either way
  // the test body does not run, so tests can use deb and extracted without checking them.
  void SetUp() override {
    if (!missing.empty()) GTEST_SKIP() << missing << " absent";
    ASSERT_TRUE(fs::exists(deb)) << build_log;
    ASSERT_TRUE(fs::is_directory(extracted)) << build_log;
  }

  static inline std::string missing, build_log;
  static inline t::TempDir* out = nullptr;
  static inline fs::path deb, extracted;
};

TEST_F(Package, HoldsTheProgramAndItsDesktopFilesOnly) {
  auto listing = t::run({"dpkg-deb", "-c", deb.string()});
  ASSERT_EQ(listing.exit_code, 0) << listing.err;
  std::set<std::string> listed;
  std::istringstream in(listing.out);
  for (std::string line; std::getline(in, line);) {
    // The listing has one line per entry, starting with its mode, so a leading `d` marks a folder.
    if (line.empty() || line[0] == 'd') continue;
    // The path follows `./` at the end of the line: `./usr/bin/calvorin` is recorded as
    // `usr/bin/calvorin`, the form used in the expected set.
    auto at = line.find("./");
    ASSERT_NE(at, std::string::npos) << line;
    listed.insert(line.substr(at + 2));
  }
  // Comparing whole sets catches a file too many as well as one missing.
  EXPECT_EQ(listed, expected_package_files()) << listing.out;
  EXPECT_EQ(files_under(extracted), expected_package_files());
  EXPECT_EQ(listing.out.find("test"), std::string::npos) << listing.out;

  auto field = [&](const std::string& name) {
    auto r = t::run({"dpkg-deb", "-f", deb.string(), name});
    // Drops the trailing newline. For empty output the search gives npos, and adding 1 wraps to 0,
    // so the result is empty.
    return r.out.substr(0, r.out.find_last_not_of('\n') + 1);
  };
  EXPECT_EQ(field("Package"), "calvorin");
  EXPECT_EQ(field("Version"), kVersion);
  EXPECT_EQ(field("Architecture"), "amd64");
  std::string depends = field("Depends");
  // Looked for as substrings, so version bounds and suffixed package names still match:
  // `libgtk-3-0t64` contains `libgtk-3-0`.
  for (const char* lib : {"libwebkit2gtk-4.1-0", "libgtk-3-0", "libsqlite3-0", "libcurl4", "xdg-utils"})
    EXPECT_NE(depends.find(lib), std::string::npos) << lib << " absent de : " << depends;

  // The packaged program is stripped and executable by everyone.
  auto exe = extracted / "usr/bin/calvorin";
  EXPECT_EQ(fs::status(exe).permissions() & fs::perms::others_exec, fs::perms::others_exec);
  // A stripped copy has lost its symbols, so it must be smaller than the program in the build
  // tree.
  EXPECT_LT(fs::file_size(exe), fs::file_size(CALVORIN_EXE));
}

TEST_F(Package, MenuEntryIconsAndSoftwareCentreEntryAreValid) {
  fs::path share = extracted / "usr/share";
  fs::path entry = share / "applications/fr.calvorin.app.desktop";
  fs::path metainfo = share / "metainfo/fr.calvorin.app.metainfo.xml";
  if (t::tool_present("desktop-file-validate")) {
    auto r = t::run({"desktop-file-validate", entry.string()});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // The validator can print warnings and still exit with 0, so its output must be empty too.
    EXPECT_EQ(r.out + r.err, "");
  }
  if (t::tool_present("appstreamcli")) {
    // --no-net keeps the validator from trying the addresses in the file, so the result does not
    // depend on a connection.
    auto r = t::run({"appstreamcli", "validate", "--no-net", "--pedantic", metainfo.string()});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  }
  std::string text = t::read_file(entry);
  EXPECT_EQ(entry_value(text, "Name"), "Calvorin");
  EXPECT_EQ(entry_value(text, "Exec"), "calvorin");
  EXPECT_EQ(entry_value(text, "Icon"), "fr.calvorin.app");
  EXPECT_EQ(entry_value(text, "Categories"), "Office;Finance;");
  // Desktops use this value to tie a running window to its menu entry, so it must equal the class
  // that the window test below expects.
  EXPECT_EQ(entry_value(text, "StartupWMClass"), "fr.calvorin.app");
  EXPECT_EQ(entry_value(text, "StartupNotify"), "true");
  std::string meta = t::read_file(metainfo);
  EXPECT_NE(meta.find("<release version=\"" + kVersion + "\""), std::string::npos) << meta;
  EXPECT_NE(meta.find("<launchable type=\"desktop-id\">fr.calvorin.app.desktop</launchable>"), std::string::npos);
  for (int s : kIconSizes) {
    std::string n = std::to_string(s);
    // The real dimensions must match the folder name, since icon themes choose an image by its
    // folder.
    EXPECT_EQ(png_size(share / ("icons/hicolor/" + n + "x" + n + "/apps/fr.calvorin.app.png")), std::make_pair(s, s)) << s;
  }
}

// The visible window of `role` with its WM_CLASS line, empty when none.
std::string window_class(const std::string& display, const std::string& role) {
  // The title alone may match several windows, so each match is then checked for its role.
  auto ids = t::run({"xdotool", "search", "--onlyvisible", "--name", "^Calvorin$"}, {{"DISPLAY", display}}, 10s);
  std::istringstream in(ids.out);
  for (std::string id; in >> id;) {
    auto props = t::run({"xprop", "-id", id, "WM_WINDOW_ROLE", "WM_CLASS"}, {{"DISPLAY", display}}, 10s).out;
    if (props.find("WM_WINDOW_ROLE(STRING) = \"" + role + "\"") == std::string::npos) continue;
    auto at = props.find("WM_CLASS(STRING) = ");
    // `?` means that the window exists but has no class. It is not empty, so the caller stops
    // waiting and its comparison then fails.
    return at == std::string::npos ? "?" : props.substr(at, props.find('\n', at) - at);
  }
  return "";
}

TEST_F(Package, ExtractedProgramOpensItsMainWindowUnderItsClass) {
  if (!t::tool_present("xdotool") || !t::tool_present("xprop")) GTEST_SKIP() << "xdotool ou xprop absent";
  t::DisplayHome desktop;
  ASSERT_TRUE(desktop.ok());
  // A fresh home opens on the first-run wizard, which checks for no update;
  // where a network namespace can be made, nothing could leave anyway.
  std::vector<std::string> argv = {(extracted / "usr/bin/calvorin").string()};
  // A trial run shows whether a network namespace may be created. In one, loopback starts down, so
  // the shell brings it up first. `$0` is the program's path, and exec replaces the shell with it,
  // so the process being watched and killed is the program itself.
  if (t::run({"unshare", "-n", "true"}).exit_code == 0)
    argv.insert(argv.begin(), {"unshare", "-n", "sh", "-c", "ip link set lo up 2>/dev/null; exec \"$0\""});
  t::Process program(argv, desktop.env());
  std::string cls;
  EXPECT_TRUE(t::wait_until(
      [&] {
        cls = window_class(desktop.x.display(), "main");
        // Also stops when the program has exited, so an early crash does not use up the full 120
        // s.
        return !cls.empty() || !program.running();
      },
      120s, 250ms));
  EXPECT_TRUE(program.running());
  EXPECT_EQ(cls, "WM_CLASS(STRING) = \"fr.calvorin.app\", \"fr.calvorin.app\"");
  // The program does not end by itself, so it is killed before wait() collects its output. Its
  // error text is reported only when no window was found.
  program.kill_now();
  auto r = program.wait(10s);
  if (cls.empty()) ADD_FAILURE() << r.err;
}

class UserInstall : public ::testing::Test {
 protected:
  t::ProcessResult script(const std::vector<std::string>& args, const std::map<std::string, std::string>& extra = {}) {
    std::vector<std::string> argv = {std::string(CALVORIN_SOURCE_DIR) + "/scripts/install.sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto env = home.env();
    env["CALVORIN_BUILD_DIR"] = CALVORIN_BINARY_DIR;
    // Applied last, so a test can override what the temporary home sets, as the default data home
    // test does with XDG_DATA_HOME.
    for (const auto& [k, v] : extra) env[k] = v;
    return t::run(argv, env, 120s);
  }
  t::TempHome home;
};

TEST_F(UserInstall, InstallAndRemoveLeaveExactlyTheirFiles) {
  // The user's data and another program's entry, which both steps leave alone.
  fs::create_directories(home.app_dir());
  fs::create_directories(home.data_home() / "applications");
  t::write_file(home.app_dir() / "calvorin.sqlite", "données");
  t::write_file(home.data_home() / "applications" / "autre.desktop", "[Desktop Entry]\n");
  // Taken after the files above are written, so equality after removal also proves that they
  // survived.
  const auto before = files_under(home.home());

  auto r = script({"--no-build"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::set<std::string> expected = before;
  expected.insert(".local/bin/calvorin");
  expected.insert("data/fr.calvorin.app-installation.txt");
  for (const auto& f : expected_package_files()) {
    // Files under usr/share move to the data home, except the doc folder: `usr/share/icons/...`
    // becomes `data/icons/...`. The program itself was added above under .local/bin.
    if (f.rfind("usr/share/", 0) == 0 && f.find("/doc/") == std::string::npos)
      expected.insert("data/" + f.substr(std::string("usr/share/").size()));
  }
  EXPECT_EQ(files_under(home.home()), expected) << r.out;

  // The menu starts the installed program by its path; the entry stays valid.
  fs::path entry = home.data_home() / "applications/fr.calvorin.app.desktop";
  // The packaged entry names the bare command, but ~/.local/bin may not be on the session's PATH,
  // so here the full path is needed.
  EXPECT_EQ(entry_value(t::read_file(entry), "Exec"), (home.home() / ".local/bin/calvorin").string());
  if (t::tool_present("desktop-file-validate")) {
    auto v = t::run({"desktop-file-validate", entry.string()});
    EXPECT_EQ(v.exit_code, 0) << v.out << v.err;
  }
  EXPECT_EQ(fs::status(home.home() / ".local/bin/calvorin").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

  // Installed again over itself: the same files.
  r = script({"--no-build"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // A second installation must keep its record complete as well, or the removal below would leave
  // files behind.
  EXPECT_EQ(files_under(home.home()), expected);

  r = script({"--remove"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(files_under(home.home()), before);
  EXPECT_EQ(t::read_file(home.app_dir() / "calvorin.sqlite"), "données");
  // The set comparison sees files only, so the folder itself is checked here.
  EXPECT_FALSE(fs::exists(home.home() / ".local"));

  // Nothing left to remove: said so, nothing touched.
  r = script({"--remove"});
  // Removing what is not installed counts as success, with a message.
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("Aucune installation de Calvorin"), std::string::npos) << r.out;
  EXPECT_EQ(files_under(home.home()), before);
}

// Without XDG_DATA_HOME everything goes under ~/.local, manifest included,
// and the folders made for it go with it.
TEST_F(UserInstall, DefaultDataHomeIsEmptiedOfWhatItMade) {
  const auto before = files_under(home.home());
  // An empty value stands for an unset variable, so the default under ~/.local/share applies.
  auto r = script({"--no-build"}, {{"XDG_DATA_HOME", ""}});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(fs::exists(home.home() / ".local/share/applications/fr.calvorin.app.desktop"));
  EXPECT_TRUE(fs::exists(home.home() / ".local/share/icons/hicolor/256x256/apps/fr.calvorin.app.png"));
  r = script({"--remove"}, {{"XDG_DATA_HOME", ""}});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(files_under(home.home()), before);
  EXPECT_FALSE(fs::exists(home.home() / ".local"));
}

}  // namespace
