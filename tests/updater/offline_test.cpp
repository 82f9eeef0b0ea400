// The real program, started as every test and benchmark starts it, sends
// nothing off the machine: for 20 s inside a private network namespace
// (tests/ai/netns.sh) whose only resolver is a stand-in noting every
// question, it asks no name, its automatic update check included. Its card
// then says that the checks are off.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "test_support.h"
#include "webdriver.h"

namespace t = calvorin::testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class ProgramOffline : public t::DesktopTest {};

TEST_F(ProgramOffline, AsksNoNameOfTheNetwork) {
  const char* ns = std::getenv("CALVORIN_TEST_NETNS");
  if (!ns || std::string(ns) != "1") GTEST_SKIP() << "espace réseau privé impossible à créer (droits root nécessaires)";
  t::TempDir dir;
  const fs::path log = dir.path() / "dns.log";
  t::Process dns({"python3", CALVORIN_DNS_STANDIN, log.string()}, {});
  // The stand-in answers once a question of ours shows in its log.
  ASSERT_TRUE(t::wait_until(
      [&] {
        t::run({"getent", "hosts", "pret.calvorin.test"}, {}, 5s);
        return fs::exists(log) && t::read_file(log).find("pret.calvorin.test") != std::string::npos;
      },
      20s, 200ms));
  t::write_file(log, "");

  t::WebDriverSession wd(desktop.env());
  ASSERT_TRUE(wd.ok()) << wd.error();
  // The first run done, so that the banner mounts and its schedule starts.
  ASSERT_TRUE(t::reopen_at(wd, "#/parametres?section=diagnostic", {{"calvorin.profiles", t::kInvoicingProfile}},
                           ".g-card"));
  // Past the automatic check (8 s after the banner shows), with room to spare.
  t::sleep_ms(20000);
  EXPECT_EQ(t::read_file(log), "");
  const std::string body = wd.execute("return document.body.innerText").get<std::string>();
  EXPECT_NE(body.find("Les vérifications de mises à jour sont désactivées pour cette session."), std::string::npos)
      << body;
  EXPECT_NE(body.find("Version installée : 0.9.78"), std::string::npos) << body;
  EXPECT_EQ(t::read_file(desktop.home.app_dir() / "calvorin.log").find("mise-a-jour"), std::string::npos);
}

}  // namespace
