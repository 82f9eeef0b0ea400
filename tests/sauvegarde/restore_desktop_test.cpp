// A backup brought to a new computer, in the real program with a fresh home:
// restored from the backup folder's list, or imported, it brings back the
// file's own activities and the activity of every revenue entry, and the
// SMTP password, which the file cannot carry, is asked for again. A restore
// cut short is told at the next start.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_support.h"
#include "webdriver.h"

namespace t = calvorin::testing;
namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

const json kActivities = json::array(
    {{{"id", "a-conseil"}, {"profile_id", "p-atelier"}, {"name", "Conseil"}, {"kind", "service"}, {"color", "var(--g-accent)"}, {"archived", false}},
     {{"id", "a-boutique"}, {"profile_id", "p-atelier"}, {"name", "Boutique en ligne"}, {"kind", "ecommerce"},
      {"color", "oklch(0.78 0.10 60)"}, {"archived", false}}});

// Written on another computer: its profile is not this install's "default",
// and its SMTP password stayed in that computer's secret store.
json snapshot() {
  json revenue = json::array();
  for (int i = 0; i < 6; ++i) {
    revenue.push_back({{"id", "r-" + std::to_string(i)}, {"profile_id", "p-atelier"}, {"activity_id", i % 2 ? "a-boutique" : "a-conseil"},
                       {"date", "2026-0" + std::to_string(1 + i) + "-15"}, {"amount", 100 + i}, {"label", "Recette " + std::to_string(i)}});
  }
  json profile = {{"id", "p-atelier"}, {"name", "Atelier Nord"}, {"initials", "AN"}, {"regime", "auto-entrepreneur"},
                  {"cadence", "quarterly"}, {"client_prefix", "CL"}, {"invoice_prefix", "F-"}, {"quote_prefix", "DEV-"},
                  {"smtp", {{"host", "smtp.exemple.fr"}, {"port", 587}, {"user", "atelier@exemple.fr"}, {"pass", ""},
                            {"pass_set", true}, {"from", "atelier@exemple.fr"}, {"from_name", "Atelier Nord"}, {"secure", false}}}};
  return {{"version", 4},       {"exported_at", "2026-12-01T08:00:00.000Z"},
          {"app", "calvorin"},  {"profiles", {{"current", "p-atelier"}, {"all", json::array({profile})}}},
          {"quotes", json::array()}, {"invoices", json::array()}, {"clients", json::array()}, {"revenue", revenue},
          {"declarations", json::array()}, {"activities", kActivities}};
}

constexpr const char* kData = "[data-carte=\"sauvegarde-auto\"] [data-etat-sauvegarde]";

// The page the program reloads by itself after a restore: the old one is marked first.
void mark_page(t::WebDriverSession& wd) { wd.execute("window.__avantRechargement = true;"); }
bool new_page_at(t::WebDriverSession& wd, const std::string& shown) {
  return t::wait_until(
      [&] {
        return wd.execute("return !window.__avantRechargement && !!document.querySelector(arguments[0])", json::array({shown})) ==
               true;
      },
      60s, 200ms);
}

// The activities and revenue the core holds once the new page is up, then
// again after a moment of use: nothing written from memory replaced them.
void expect_file_activities(t::WebDriverSession& wd, const json& file) {
  ASSERT_TRUE(t::wait_until([&] { return t::stored_list(wd, "calvorin.activities") == kActivities; }, 30s, 250ms))
      << t::stored_list(wd, "calvorin.activities").dump();
  ASSERT_TRUE(t::reload_page(wd, "location.hash = '#/revenus'", "#root"));
  ASSERT_TRUE(t::screen_shown(wd, 60s));
  EXPECT_EQ(t::stored_list(wd, "calvorin.activities"), kActivities);
  const json revenue = t::stored_list(wd, "calvorin.local_revenue");
  EXPECT_EQ(revenue, file["revenue"]);
  for (const auto& r : revenue) {
    bool known = false;
    for (const auto& a : kActivities) known = known || a["id"] == r["activity_id"];
    EXPECT_TRUE(known) << r.dump();
  }
  EXPECT_EQ(json::parse(wd.execute("return localStorage.getItem('calvorin.profiles')").get<std::string>())["current"], "p-atelier");
}

// The SMTP section of the restored profile asks for the password.
void expect_password_asked(t::WebDriverSession& wd) {
  ASSERT_TRUE(t::reload_page(wd, "location.hash = '#/parametres?section=email'", "input[type=\"password\"]"));
  EXPECT_EQ(wd.execute("return document.querySelector('input[type=\"password\"]').placeholder"), "••••••••");
  const json profiles = json::parse(wd.execute("return localStorage.getItem('calvorin.profiles')").get<std::string>());
  EXPECT_EQ(profiles["all"][0]["smtp"]["pass_set"], false);
  EXPECT_EQ(profiles["all"][0]["smtp"]["host"], "smtp.exemple.fr");
}

}  // namespace

using RestoreOnNewComputer = t::DesktopTest;

TEST_F(RestoreOnNewComputer, FromTheBackupFolderList) {
  const fs::path documents = desktop.home.home() / "Documents";
  const fs::path folder = documents / "Calvorin" / "Sauvegardes";
  fs::create_directories(folder);
  const json file = snapshot();
  t::write_file(folder / "calvorin-2026-12-01.json", file.dump(2));
  t::WebDriverSession wd(desktop.env({{"XDG_DOCUMENTS_DIR", documents.string()}}));
  ASSERT_TRUE(wd.ok()) << wd.error();
  // A restore of an earlier run cut short before its write reached the core.
  const std::string copy = (folder / "calvorin-avant-restauration-2026-12-01-101010.json").string();
  ASSERT_TRUE(t::reopen_at(wd, "#/parametres?section=data",
                           {{"calvorin.restauration_en_cours", json{{"copie", copy}, {"debut", "2026-12-01T10:10:10.000Z"}}.dump()}},
                           kData));
  EXPECT_EQ(t::notice_starting(wd, "La dernière restauration a été interrompue"),
            "La dernière restauration a été interrompue avant d'être enregistrée : vos données sont restées celles d'avant. "
            "La copie de sécurité prise juste avant est « calvorin-avant-restauration-2026-12-01-101010.json », dans " +
                folder.string() + ". Relancez la restauration depuis Paramètres → Sauvegarde & données.");
  ASSERT_TRUE(t::wait_until([&] { return wd.execute("return localStorage.getItem('calvorin.restauration_en_cours')").is_null(); },
                            10s, 200ms));

  const std::string row = "[data-sauvegarde=\"calvorin-2026-12-01.json\"]";
  ASSERT_TRUE(t::element_shown(wd, row, 20s));
  mark_page(wd);
  ASSERT_TRUE(t::press_button(wd, row, "Restaurer"));
  ASSERT_TRUE(t::click_button(wd, "[role=\"dialog\"]", "Restaurer"));
  EXPECT_TRUE(t::element_shown(wd, "[data-progression-restauration]", 20s)) << "the restore's progress is shown";
  const std::string restored = t::notice_starting(wd, "Sauvegarde du ", 60s);
  EXPECT_NE(restored.find("restaurée. L'application va se recharger."), std::string::npos) << restored;
  ASSERT_TRUE(new_page_at(wd, "#root"));
  expect_file_activities(wd, file);
  expect_password_asked(wd);
}

TEST_F(RestoreOnNewComputer, ThroughImport) {
  const json file = snapshot();
  const fs::path path = desktop.home.home() / "copie.json";
  t::write_file(path, file.dump(2));
  t::WebDriverSession wd(desktop.env());
  ASSERT_TRUE(wd.ok()) << wd.error();
  ASSERT_TRUE(t::reopen_at(wd, "#/parametres?section=data", json::object(), kData));

  mark_page(wd);
  wd.execute_async(
      "const done = arguments[arguments.length - 1];"
      "window.__CALVORIN__.invoke('read_file', { path: arguments[0] }).then((octets) => {"
      "  const f = new File([new Uint8Array(octets)], 'copie.json', { type: 'application/json' });"
      "  const dt = new DataTransfer(); dt.items.add(f);"
      "  const champ = document.querySelector('[data-choix-import]'); champ.files = dt.files;"
      "  champ.dispatchEvent(new Event('change', { bubbles: true })); done(true); });",
      json::array({path.string()}));
  ASSERT_TRUE(t::element_shown(wd, "[data-confirmation-import]", 20s));
  ASSERT_TRUE(t::click_button(wd, "[role=\"dialog\"]", "Remplacer mes données"));
  ASSERT_TRUE(new_page_at(wd, "#root"));
  expect_file_activities(wd, file);
  expect_password_asked(wd);
}
