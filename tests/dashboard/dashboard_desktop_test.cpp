// The home screen inside the real program, from records dated relative to
// the day of the run: its figures at start, Ctrl+K to a client, the sidebar's
// contribution card and the new-quote shortcut.
#include <gtest/gtest.h>

#include <ctime>
#include <nlohmann/json.hpp>

#include "test_support.h"
#include "webdriver.h"

namespace t = calvorin::testing;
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
