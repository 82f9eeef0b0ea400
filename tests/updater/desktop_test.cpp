// The real program updates itself: a copy of the test build in a temporary
// folder checks the HTTPS stand-in's feed, shows the banner, refuses a badly
// signed package, installs a good one over its own file and comes back as
// it; with the feed gone a manual check gives the network sentence.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "net/net.h"
#include "test_support.h"
#include "webdriver.h"

namespace t = calvorin::testing;
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

const char* const kSignature =
    "La signature de la mise à jour est invalide : installation refusée par sécurité. Téléchargez Calvorin depuis le site.";
const char* const kNetwork = "Impossible de joindre le serveur de mises à jour. Vérifiez votre connexion internet.";
const char* const kBanner = ".g-card[role=\"status\"]";

class UpdateDesktop : public t::DesktopTest {
 protected:
  void SetUp() override {
    t::DesktopTest::SetUp();
    if (IsSkipped()) return;
    if (!t::tool_present("minisign")) GTEST_SKIP() << "minisign absent";
    ASSERT_TRUE(standin->ok());
    // The program in a folder of its own, which the install replaces.
    exe = dir.path() / "bin" / "calvorin";
    fs::create_directories(exe.parent_path());
    fs::copy_file(CALVORIN_TEST_UPDATES_EXE, exe);
    fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    original = t::read_file(exe);
    // The new version: the same program with a marker at its end (an ELF file
    // ignores what follows its sections).
    package = dir.path() / "calvorin-1.0.0";
    t::write_file(package, original + "\ncalvorin 1.0.0\n");
    keys(dir.path() / "calvorin");
    keys(dir.path() / "autre");
  }

  void keys(const fs::path& base) {
    auto r = t::run({"minisign", "-G", "-W", "-p", base.string() + ".pub", "-s", base.string() + ".sec"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  std::string sign(const std::string& key, const std::string& comment) {
    fs::path out = dir.path() / (key + ".minisig");
    auto r = t::run({"minisign", "-S", "-s", (dir.path() / (key + ".sec")).string(), "-m", package.string(), "-x",
                     out.string(), "-t", comment});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return t::read_file(out);
  }

  void serve(const std::string& signature) {
    json doc = {{"version", "1.0.0"},
                {"notes", "Relances plus claires.\nCorrections."},
                {"pub_date", "2026-12-15T10:00:00Z"},
                {"platforms",
                 {{"linux-x86_64",
                   {{"url", standin->base_url() + "/paquets/calvorin-1.0.0"},
                    {"signature", calvorin::net::base64_encode(signature)}}}}}};
    standin->set_routes({{"GET /update.php", {{"json", doc}}}, {"GET /paquets/calvorin-1.0.0", {{"file", package.string()}}}});
  }

  std::map<std::string, std::string> env() {
    auto extra = standin->env();
    // Checks on, against the loopback feed only.
    extra["CALVORIN_NO_UPDATE_CHECK"] = "";
    extra["CALVORIN_TEST_UPDATE_ENDPOINT"] = standin->base_url() + "/update.php";
    extra["CALVORIN_TEST_UPDATE_PUBKEY"] = (dir.path() / "calvorin.pub").string();
    return desktop.env(extra);
  }

  // The process running our copy (its file replaced or not); 0 when none.
  int program_pid() const {
    for (auto& e : fs::directory_iterator("/proc")) {
      std::error_code ec;
      auto target = fs::read_symlink(e.path() / "exe", ec).string();
      if (!ec && (target == exe.string() || target == exe.string() + " (deleted)")) return std::stoi(e.path().filename());
    }
    return 0;
  }

  std::string text_of(t::WebDriverSession& wd, const std::string& selector) {
    auto v = wd.execute("const e = document.querySelector(arguments[0]); return e ? e.innerText : null;",
                        json::array({selector}));
    return v.is_string() ? v.get<std::string>() : "";
  }

  bool shows(t::WebDriverSession& wd, const std::string& selector, const std::string& text,
             std::chrono::milliseconds timeout = 30s) {
    return t::wait_until([&] { return text_of(wd, selector).find(text) != std::string::npos; }, timeout, 200ms);
  }

  std::unique_ptr<t::HttpsStandin> standin = std::make_unique<t::HttpsStandin>();
  t::TempDir dir;
  fs::path exe, package;
  std::string original;
};

TEST_F(UpdateDesktop, InstallsTheNewVersionAndComesBackAsIt) {
  serve(sign("calvorin", "calvorin 1.0.0"));
  t::WebDriverSession wd(env(), exe.string());
  ASSERT_TRUE(wd.ok()) << wd.error();
  ASSERT_TRUE(t::reopen_at(wd, "#/", {{"calvorin.profiles", t::kInvoicingProfile}}, ".g-app"));
  // The automatic check, 8 s after the start.
  ASSERT_TRUE(shows(wd, kBanner, "Calvorin 1.0.0 est disponible", 40s)) << text_of(wd, "body");
  EXPECT_TRUE(shows(wd, kBanner, "Relances plus claires."));
  int pid = program_pid();
  ASSERT_GT(pid, 0);
  struct stat before {};
  ASSERT_EQ(stat(exe.c_str(), &before), 0);

  ASSERT_TRUE(t::press_button(wd, kBanner, "Installer et redémarrer"));
  // The file replaced by the package, nothing left beside it, and the
  // process now running the new file.
  ASSERT_TRUE(t::wait_until([&] { return t::read_file(exe) == t::read_file(package); }, 60s, 200ms));
  EXPECT_EQ(std::distance(fs::directory_iterator(exe.parent_path()), fs::directory_iterator()), 1);
  struct stat after {};
  ASSERT_EQ(stat(exe.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 0777, 0755u);
  fs::path self = "/proc/" + std::to_string(pid) + "/exe";
  EXPECT_TRUE(t::wait_until(
      [&] {
        struct stat running {};
        return stat(self.c_str(), &running) == 0 && running.st_ino == after.st_ino;
      },
      30s, 100ms))
      << fs::read_symlink(self).string();
  // The new instance has started over: its own start line follows the
  // page's install line in the journal.
  fs::path journal = desktop.home.app_dir() / "calvorin.log";
  EXPECT_TRUE(t::wait_until(
      [&] {
        std::string text = t::read_file(journal);
        auto install = text.find("Installation de la version 1.0.0.");
        return install != std::string::npos && text.find("[INFO] demarrage — Calvorin ", install) != std::string::npos;
      },
      30s, 200ms))
      << t::read_file(journal);
  EXPECT_TRUE(t::wait_until([&] { return program_pid() == pid && kill(pid, 0) == 0; }, 5s, 100ms));
  kill(pid, SIGKILL);
}

TEST_F(UpdateDesktop, RefusesABadSignatureThenGivesTheNetworkSentence) {
  serve(sign("autre", "calvorin 1.0.0"));
  t::WebDriverSession wd(env(), exe.string());
  ASSERT_TRUE(wd.ok()) << wd.error();
  ASSERT_TRUE(t::reopen_at(wd, "#/parametres?section=diagnostic", {{"calvorin.profiles", t::kInvoicingProfile}},
                           ".g-card"));
  ASSERT_TRUE(shows(wd, kBanner, "Calvorin 1.0.0 est disponible", 40s)) << text_of(wd, "body");
  ASSERT_TRUE(t::press_button(wd, kBanner, "Installer et redémarrer"));
  EXPECT_TRUE(shows(wd, kBanner, kSignature));
  EXPECT_TRUE(shows(wd, kBanner, "Réessayer"));
  EXPECT_EQ(t::read_file(exe), original);
  EXPECT_GT(program_pid(), 0);

  // Nothing published any more, then the feed gone: a manual check from the
  // card gives the network sentence.
  standin->set_routes({{"GET /update.php", {{"status", 204}}}});
  ASSERT_TRUE(t::press_button(wd, "", "Rechercher des mises à jour"));
  ASSERT_TRUE(shows(wd, "body", "Calvorin est à jour."));
  standin.reset();
  ASSERT_TRUE(t::press_button(wd, "", "Rechercher des mises à jour"));
  EXPECT_TRUE(shows(wd, "body", kNetwork)) << text_of(wd, "body");
  EXPECT_EQ(t::read_file(exe), original);
}

// A copy the user may not replace (another user's, read-only): the offer
// stands, with the package manager's sentence instead of the download, and
// the shell refuses a download asked anyway.
TEST_F(UpdateDesktop, LeavesAnotherUsersCopyToThePackageManager) {
  const std::string sentence = "Cette installation se met à jour avec le gestionnaire de paquets du système.";
  serve(sign("calvorin", "calvorin 1.0.0"));
  fs::permissions(exe, fs::perms(0555));
  if (geteuid() == 0) ASSERT_EQ(chown(exe.c_str(), 65534, 65534), 0);
  t::WebDriverSession wd(env(), exe.string());
  ASSERT_TRUE(wd.ok()) << wd.error();
  ASSERT_TRUE(t::reopen_at(wd, "#/parametres?section=diagnostic", {{"calvorin.profiles", t::kInvoicingProfile}},
                           ".g-card"));
  // The reload can come while the first page's automatic check is under way,
  // whose answer then goes to that page alone: the card asks again.
  if (!shows(wd, kBanner, "Calvorin 1.0.0 est disponible", 20s))
    ASSERT_TRUE(t::press_button(wd, "", "Rechercher des mises à jour"));
  ASSERT_TRUE(shows(wd, kBanner, "Calvorin 1.0.0 est disponible", 40s)) << text_of(wd, "body");
  EXPECT_TRUE(shows(wd, kBanner, "Vous utilisez la version 0.9.78. " + sentence)) << text_of(wd, kBanner);
  EXPECT_TRUE(shows(wd, "body", "La version 1.0.0 est disponible."));
  std::string body = text_of(wd, "body");
  EXPECT_EQ(body.find("Installer et redémarrer"), std::string::npos) << body;
  EXPECT_EQ(body.find("se relance tout seul"), std::string::npos) << body;

  auto found = t::page_invoke(wd, "plugin:updater|check", {{"timeout", 30000}});
  ASSERT_EQ(found["ok"], true) << found.dump();
  EXPECT_EQ(found["value"]["systemInstall"], true);
  auto refused = t::page_invoke(wd, "plugin:updater|download", {{"rid", found["value"]["rid"]}, {"onEvent", ""}});
  EXPECT_EQ(refused["ok"], false);
  EXPECT_NE(refused.value("error", std::string()).find(sentence), std::string::npos) << refused.dump();
  for (const auto& request : standin->requests())
    EXPECT_EQ(request.dump().find("/paquets/"), std::string::npos) << request.dump();
  EXPECT_EQ(t::read_file(exe), original);
}

}  // namespace
