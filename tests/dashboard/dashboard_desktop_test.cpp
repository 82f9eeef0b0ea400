// The home screen inside the real program, from records dated relative to
// the day of the run: its figures at start, Ctrl+K to a client, the sidebar's
// contribution card and the new-quote shortcut.
#include <gtest/gtest.h>

#include <cctype>
#include <ctime>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "test_support.h"
#include "webdriver.h"

namespace t = calvorin::testing;
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

std::tm today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

std::string day_text(const std::tm& d, const char* format) {
  char b[32];
  std::strftime(b, sizeof b, format, &d);
  return b;
}

// The page's text of `selector`, its narrow and no-break spaces made plain.
json text_of(t::WebDriverSession& wd, const std::string& selector) {
  return wd.execute(
      "const e = document.querySelector(arguments[0]);"
      "return e ? e.textContent.replace(/[\\u202f\\u00a0]/g, ' ') : null;",
      json::array({selector}));
}

std::string hash(t::WebDriverSession& wd) { return wd.execute("return location.hash;").get<std::string>(); }

// A key as the page receives it, on the focused element.
void key(t::WebDriverSession& wd, const std::string& k, bool ctrl = false) {
  wd.execute(
      "const cible = document.activeElement || document.body;"
      "cible.dispatchEvent(new KeyboardEvent('keydown', { key: arguments[0], ctrlKey: arguments[1], bubbles: true, cancelable: true }));",
      json::array({k, ctrl}));
}

const char* const kPalette = "input[placeholder^=\"Rechercher un client\"]";

}  // namespace

using DashboardDesktop = t::DesktopTest;

TEST_F(DashboardDesktop, FiguresAtStartPaletteToAClientContributionCardAndShortcut) {
  t::WebDriverSession wd(desktop.env());
  ASSERT_TRUE(wd.ok()) << wd.error();

  const std::tm d = today();
  const std::string month = day_text(d, "%Y-%m");
  const std::string day = day_text(d, "%Y-%m-%d");
  const int quarter = d.tm_mon / 3 + 1;
  json profiles = json::parse(R"({"current":"p-a","all":[
    {"id":"p-a","name":"Atelier Bois","owner":"Léa Roy","initials":"AB","regime":"auto-entrepreneur","cadence":"quarterly","client_prefix":"CL"},
    {"id":"p-b","name":"Studio SAS","owner":"","initials":"SS","regime":"sasu","cadence":"quarterly","client_prefix":"CL"}]})");
  json revenue = json::array({
      {{"id", "r-1"}, {"profile_id", "p-a"}, {"activity_id", "a-1"}, {"amount", 1234}, {"month", month}, {"created_at", day}},
      {{"id", "r-2"}, {"profile_id", "p-b"}, {"activity_id", "a-2"}, {"amount", 5000}, {"month", month}, {"created_at", day}},
  });
  json clients = json::array({
      {{"id", "c-1"}, {"profile_id", "p-a"}, {"name", "Atelier Mésange"}, {"city", "Lyon"}, {"created_at", day}},
      {{"id", "c-2"}, {"profile_id", "p-a"}, {"name", "Cabinet Nord"}, {"created_at", day}},
      {{"id", "c-9"}, {"profile_id", "p-b"}, {"name", "Mésange Voisine"}, {"created_at", day}},
  });
  json quotes = json::array({{{"id", "q-1"}, {"profile_id", "p-a"}, {"number", "DEV-0001"}, {"status", "sent"},
                              {"client", "Atelier Mésange"}, {"subject", "Site"}, {"total_ht", 800}, {"issued_at", day},
                              {"items", json::array()}}});
  ASSERT_TRUE(t::reopen_at(wd, "#/",
                           {{"calvorin.profiles", profiles.dump()},
                            {"calvorin.local_revenue", revenue.dump()},
                            {"calvorin.local_clients", clients.dump()},
                            {"calvorin.local_quotes", quotes.dump()}},
                           "[data-ecran=\"tableau-de-bord\"]"));

  // The quarter tab is shown first, with this profile's revenue only.
  const std::string heading = "T" + std::to_string(quarter) + " " + day_text(d, "%Y") + " en cours · 1 234 € encaissés.";
  EXPECT_TRUE(t::wait_until([&] { return text_of(wd, "h1.g-h1") == heading; }, 10s)) << text_of(wd, "h1.g-h1").dump();
  // The heading's face draws the separator between thousands with a width
  // (a space it lacks would run the digits together: "1234 €").
  const char* const separator_share =
      "const h = document.querySelector('h1.g-h1');"
      "const n = h && h.firstChild;"
      "if (!n || n.nodeType !== Node.TEXT_NODE) return -1;"
      "const i = n.textContent.search(/1[\\s\\u00a0\\u202f]234/) + 1;"
      "if (i <= 0) return -1;"
      "const r = document.createRange(); r.setStart(n, i); r.setEnd(n, i + 1);"
      "return r.getBoundingClientRect().width / parseFloat(getComputedStyle(h).fontSize);";
  EXPECT_TRUE(t::wait_until([&] { return wd.execute(separator_share).get<double>() > 0.15; }, 10s))
      << wd.execute(separator_share).dump();
  // The recent activity reads the quotes: it draws from the frame after the figures.
  EXPECT_TRUE(t::wait_until([&] { return text_of(wd, "[data-evenement]") == "Devis envoyé — Atelier Mésange800,00 € HT · DEV-0001aujourd'hui"; }, 10s))
      << text_of(wd, "[data-evenement]").dump();
  EXPECT_EQ(wd.execute("return document.querySelector('[data-salutation]').textContent.includes(' Léa — ');"), true);

  // Ctrl+K, part of the client's name and Enter: the clients screen filtered on it.
  key(wd, "k", true);
  ASSERT_TRUE(t::element_shown(wd, kPalette, 10s));
  ASSERT_TRUE(t::wait_until([&] { return wd.execute("return document.activeElement?.matches(arguments[0]) ?? false;", json::array({kPalette})) == true; }, 5s));
  ASSERT_TRUE(t::type_into(wd, kPalette, "mésan"));
  EXPECT_TRUE(t::wait_until([&] {
    return wd.execute("return Array.from(document.querySelectorAll('[data-resultat]')).map((e) => e.dataset.resultat);") ==
           json::array({"client:c-1", "quote:q-1"});
  }, 5s));
  key(wd, "Enter");
  ASSERT_TRUE(t::element_shown(wd, "[data-ecran=\"clients\"]", 10s));
  EXPECT_EQ(hash(wd), "#/clients");
  EXPECT_EQ(wd.execute("return document.querySelector('input[aria-label=\"Rechercher un client\"]').value;"), "Atelier Mésange");
  EXPECT_TRUE(t::wait_until([&] { return wd.execute("return document.querySelectorAll('[data-client]').length;") == 1; }, 5s));

  // The sidebar card leads to the contributions screen.
  ASSERT_TRUE(t::click_element(wd, "[data-carte-cotisations]"));
  EXPECT_TRUE(t::wait_until([&] { return hash(wd) == "#/urssaf"; }, 5s)) << hash(wd);

  // A shortcut of the home screen opens the quote editor.
  wd.execute("location.hash = '#/';");
  ASSERT_TRUE(t::element_shown(wd, "[data-action-rapide=\"/devis/nouveau\"]", 10s));
  ASSERT_TRUE(t::click_element(wd, "[data-action-rapide=\"/devis/nouveau\"]"));
  EXPECT_TRUE(t::element_shown(wd, "[data-ecran=\"editeur-devis\"]", 20s));
  EXPECT_EQ(hash(wd), "#/devis/nouveau");
}

namespace {

// Milliseconds of the start-up marks the program wrote (CALVORIN_STARTUP_MARKS).
std::map<std::string, long long> start_marks(const fs::path& f) {
  std::map<std::string, long long> m;
  std::ifstream in(f);
  std::string name;
  long long v;
  while (in >> name >> v) m[name] = v;
  return m;
}

bool summary_stored(const fs::path& db) {
  auto r = t::run({"sqlite3", db.string(), "SELECT count(*) FROM interface_storage WHERE key = 'calvorin.resume_recettes';"}, {}, 30s);
  return r.exit_code == 0 && r.out == "1\n";
}

// The quarter's amount of the heading "T… en cours · 12 345 € encaissés.".
long long heading_amount(const json& heading) {
  if (!heading.is_string()) return -1;
  std::string digits;
  const std::string h = heading.get<std::string>();
  for (std::size_t i = h.find(" · "); i != std::string::npos && i < h.size(); ++i)
    if (std::isdigit(static_cast<unsigned char>(h[i]))) digits += h[i];
  return digits.empty() ? -1 : std::stoll(digits);
}

}  // namespace

// Years of revenue: the first start reads the list and stores its summary;
// the next one draws the same figures without reading the list before the
// splash is gone; once the list changed outside the page (a restore), the
// figures are the new list's, never the summary's.
TEST_F(DashboardDesktop, YearsOfRevenueDrawFromTheirSummaryUntilTheListChanges) {
  if (!t::tool_present("sqlite3")) GTEST_SKIP() << "sqlite3 absent";
  const std::tm d = today();
  const std::string month = day_text(d, "%Y-%m");
  const fs::path db = desktop.home.app_dir() / "calvorin.sqlite";
  const fs::path marks = desktop.home.home() / "marques.txt";
  json profiles = json::parse(R"({"current":"p-a","all":[
    {"id":"p-a","name":"Atelier Bois","owner":"Léa Roy","initials":"AB","regime":"auto-entrepreneur","cadence":"quarterly","client_prefix":"CL"}]})");
  json revenue = json::array();
  for (int i = 0; i < 3000; ++i) {
    const int year = d.tm_year + 1900 - i % 4;
    const std::string m = i % 5 == 0 ? month : std::to_string(year) + "-" + (i % 12 < 9 ? "0" : "") + std::to_string(i % 12 + 1);
    revenue.push_back({{"id", "r-" + std::to_string(i)}, {"profile_id", "p-a"}, {"activity_id", i % 3 ? "a-1" : "a-2"},
                       {"amount", (i * 7919 % 300000) / 100.0}, {"month", m}, {"created_at", m + "-01"}});
  }
  const std::string text = revenue.dump();
  ASSERT_GT(text.size(), 65536u);
  json first;
  {
    t::WebDriverSession wd(desktop.env());
    ASSERT_TRUE(wd.ok()) << wd.error();
    ASSERT_TRUE(t::reopen_at(wd, "#/", {{"calvorin.profiles", profiles.dump()}, {"calvorin.local_revenue", text}},
                             "[data-ecran=\"tableau-de-bord\"]"));
    ASSERT_TRUE(t::wait_until([&] { return heading_amount(text_of(wd, "h1.g-h1")) > 0; }, 10s)) << text_of(wd, "h1.g-h1").dump();
    first = json::array({text_of(wd, "h1.g-h1"), text_of(wd, "[data-cartes-chiffres]"), text_of(wd, "[data-carte-cotisations]"),
                         text_of(wd, "[data-bloc=\"prochaine-declaration\"]")});
    // Written once the list, read, has been taken apart: some seconds after the start.
    ASSERT_TRUE(t::wait_until([&] { return summary_stored(db); }, 60s, 250ms));
  }
  {
    t::WebDriverSession wd(desktop.env({{"CALVORIN_STARTUP_MARKS", marks.string()}}));
    ASSERT_TRUE(wd.ok()) << wd.error();
    ASSERT_TRUE(t::element_shown(wd, "[data-ecran=\"tableau-de-bord\"]", 30s));
    ASSERT_TRUE(t::wait_until([&] { return start_marks(marks).count("page-passation") > 0; }, 30s));
    EXPECT_EQ(json::array({text_of(wd, "h1.g-h1"), text_of(wd, "[data-cartes-chiffres]"), text_of(wd, "[data-carte-cotisations]"),
                           text_of(wd, "[data-bloc=\"prochaine-declaration\"]")}),
              first);
    auto m = start_marks(marks);
    if (m.count("valeur-lue:calvorin.local_revenue"))
      EXPECT_GT(m["valeur-lue:calvorin.local_revenue"], m["page-passation"]) << "the list was read before the hand-over";
    // Another session's restore: the core holds another list, the page's summary is the old one's.
    json more = revenue;
    more.insert(more.begin(), json{{"id", "r-restauree"}, {"profile_id", "p-a"}, {"activity_id", "a-1"}, {"amount", 1000},
                                   {"month", month}, {"created_at", month + "-02"}});
    json answer = t::page_invoke(wd, "sauvegarde_appliquer", {{"ecritures", json::array({{{"cle", "calvorin.local_revenue"}, {"valeur", more.dump()}}})}});
    ASSERT_EQ(answer.value("ok", false), true) << answer.dump();
  }
  fs::remove(marks);
  {
    t::WebDriverSession wd(desktop.env({{"CALVORIN_STARTUP_MARKS", marks.string()}}));
    ASSERT_TRUE(wd.ok()) << wd.error();
    ASSERT_TRUE(t::element_shown(wd, "[data-ecran=\"tableau-de-bord\"]", 30s));
    EXPECT_TRUE(t::wait_until([&] { return heading_amount(text_of(wd, "h1.g-h1")) == heading_amount(first[0]) + 1000; }, 10s))
        << text_of(wd, "h1.g-h1").dump() << " after " << first[0].dump();
    ASSERT_TRUE(t::wait_until([&] { return start_marks(marks).count("page-passation") > 0; }, 30s));
    auto m = start_marks(marks);
    ASSERT_TRUE(m.count("valeur-lue:calvorin.local_revenue"));
    EXPECT_LT(m["valeur-lue:calvorin.local_revenue"], m["page-passation"]) << "the stale summary stood for the list";
  }
}
