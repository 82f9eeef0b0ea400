// The contribution and income-tax screens inside the real program.
#include <gtest/gtest.h>

#include <ctime>
#include <nlohmann/json.hpp>

#include "test_support.h"
#include "webdriver.h"

namespace t = calvorin::testing;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// A calendar month counted from zero, matching tm_mon, so a month number meant for display or
// storage needs 1 added.
struct Month {
  int year;
  int month;  // 0 to 11
};

// The month `n` months before this one.
Month months_before(int n) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  int index = (local.tm_year + 1900) * 12 + local.tm_mon - n;
  return {index / 12, index % 12};
}

// A missing element and an empty one both give "", so callers can poll before the screen has
// rendered.
std::string text_of(t::WebDriverSession& wd, const std::string& selector) {
  json v = wd.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : '';", json::array({selector}));
  return v.is_string() ? v.get<std::string>() : "";
}

// Needs the whole textContent to match, surrounding spaces included; use contains() for text
// inside a larger block.
bool shows(t::WebDriverSession& wd, const std::string& selector, const std::string& text) {
  return t::wait_until([&] { return text_of(wd, selector) == text; }, 15s, 100ms);
}

bool contains(t::WebDriverSession& wd, const std::string& selector, const std::string& text) {
  return t::wait_until([&] { return text_of(wd, selector).find(text) != std::string::npos; }, 15s, 100ms);
}

// Calls the value setter of the prototype, which bypasses a value property redefined on the
// element itself, then sends a bubbling change event because setting the value from script fires
// none. It does not poll: a select that is not there yet gives false at once.
bool choose(t::WebDriverSession& wd, const std::string& selector, const std::string& value) {
  return wd.execute(
             "const s = document.querySelector(arguments[0]); if (!s) return false;"
             "Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, arguments[1]);"
             "s.dispatchEvent(new Event('change', { bubbles: true })); return true;",
             json::array({selector, value})) == true;
}

json profiles(const json& profile) { return json{{"current", profile["id"]}, {"all", json::array({profile})}}; }

// The steps are joined by &&, so the first failure ends the chain. The dialog is found by a label
// holding the period, which also proves it opened for the right quarter. An empty ref leaves the
// reference field untouched.
bool declare(t::WebDriverSession& wd, const std::string& label, const std::string& ref) {
  const std::string dialog = "[role=dialog][aria-label=\"Déclarer la période " + label + "\"]";
  return t::press_button(wd, "", "Déclarer sur URSSAF") && t::element_shown(wd, dialog, 10s) &&
         (ref.empty() || t::type_into(wd, dialog + " [data-champ=ref]", ref)) && t::press_button(wd, dialog, "Confirmer la déclaration");
}

}  // namespace

using UrssafDesktop = t::DesktopTest;

TEST_F(UrssafDesktop, AMicroProfileDeclaresPaysCancelsAndFindsItsHistoryAfterARestartThenACompanyPayFeedsItsEstimate) {
  // Revenue in the first month of the previous quarter: that quarter opens first.
  const Month m = months_before(3);
  // November 2025 is month 10, so 10 / 3 + 1 gives quarter 4: the label is "T4 2025", the key
  // "quarterly:2025-T4" and the revenue month "2025-10".
  const int q = m.month / 3 + 1;
  const std::string label = "T" + std::to_string(q) + " " + std::to_string(m.year);
  const std::string key = "quarterly:" + std::to_string(m.year) + "-T" + std::to_string(q);
  char month[16];
  std::snprintf(month, sizeof month, "%04d-%02d", m.year, (q - 1) * 3 + 1);
  const json micro = {{"id", "default"},          {"name", "Studio Lune"},        {"initials", "SL"},          {"forme_juridique", "ei"},
                      {"regime_fiscal", "micro"}, {"categorie_fiscale", "bnc"},    {"regime_tva", "franchise"}, {"cadence", "quarterly"}};
  // Each value is dumped to text because local storage holds only strings.
  const json stored = {
      {"calvorin.profiles", profiles(micro).dump()},
      {"calvorin.activities", json::array({{{"id", "a1"}, {"profile_id", "default"}, {"name", "Conseil"}, {"kind", "service"}, {"color", ""}, {"archived", false}}}).dump()},
      {"calvorin.local_revenue", json::array({{{"id", "r1"}, {"profile_id", "default"}, {"activity_id", "a1"}, {"amount", 1000}, {"month", month}, {"created_at", "2026-01-01T00:00:00Z"}}}).dump()},
  };
  {
    // The inner block destroys this session before the second one starts with the same
    // environment, so the later checks read what was kept on disk.
    t::WebDriverSession wd(desktop.env());
    ASSERT_TRUE(wd.ok()) << wd.error();
    ASSERT_TRUE(t::reopen_at(wd, "#/urssaf", stored, "[data-ecran=\"urssaf\"]"));
    ASSERT_TRUE(shows(wd, "[data-periode]", label)) << text_of(wd, "[data-periode]");

    ASSERT_TRUE(declare(wd, label, "URS-7"));
    ASSERT_TRUE(shows(wd, "[data-badge]", "Déclarée")) << text_of(wd, "[data-badge]");
    ASSERT_TRUE(t::press_button(wd, "", "Marquer comme payée"));
    ASSERT_TRUE(shows(wd, "[data-badge]", "Payée"));
    ASSERT_TRUE(t::press_button(wd, "", "Annuler la déclaration"));
    ASSERT_TRUE(t::element_shown(wd, "[role=dialog][aria-label=\"Annuler la déclaration\"]", 10s));
    ASSERT_TRUE(t::click_button(wd, "[role=dialog][aria-label=\"Annuler la déclaration\"]", "Confirmer"));
    // Cancelling must remove the record, not just change the badge; the single declaration
    // expected after the restart depends on it.
    ASSERT_TRUE(t::wait_until([&] { return t::stored_list(wd, "calvorin.declarations").empty(); }, 10s, 100ms));
    // Declared again without a reference or payment, so the checks after the restart can tell
    // whether "URS-7" or the payment date leaked from the cancelled declaration.
    ASSERT_TRUE(declare(wd, label, ""));
    ASSERT_TRUE(shows(wd, "[data-badge]", "Déclarée"));
    ASSERT_TRUE(choose(wd, "select[aria-label=\"Catégorie URSSAF de Conseil\"]", "bic-services"));
    // value() returns "" while the override is absent, so polling can go on until it is written.
    ASSERT_TRUE(t::wait_until([&] { return t::stored_list(wd, "calvorin.activities")[0].value("tax_activity_override", "") == "bic-services"; }, 10s, 100ms));
    // Local storage reaches the disk shortly after a write.
    t::sleep_ms(2500);
  }
  t::WebDriverSession wd(desktop.env());
  ASSERT_TRUE(wd.ok()) << wd.error();
  ASSERT_TRUE(t::screen_shown(wd, 60s));
  json ds = t::stored_list(wd, "calvorin.declarations");
  // Stops the test here unless there is exactly one record, since the lines below index ds[0].
  ASSERT_EQ(ds.size(), 1u) << ds.dump();
  EXPECT_EQ(ds[0]["period_key"], key);
  EXPECT_EQ(ds[0]["ca_declared"], 1000);
  EXPECT_FALSE(ds[0].contains("ref_number")) << ds.dump();
  EXPECT_TRUE(!ds[0].contains("paid_at") || ds[0]["paid_at"].is_null()) << ds.dump();
  EXPECT_EQ(t::stored_list(wd, "calvorin.activities")[0]["tax_activity_override"], "bic-services");
  // Changes only the hash and seeds nothing, so the history shown comes from the first session's
  // data.
  wd.execute("location.hash = '#/urssaf';");
  ASSERT_TRUE(contains(wd, "[data-historique]", label));
  EXPECT_TRUE(contains(wd, "[data-ventilation]", "Prestations de services"));

  // A company: the manager pay typed on "/impots" gives the estimate of "/urssaf".
  const json sasu = {{"id", "default"},        {"name", "Bois SAS"},                 {"initials", "BS"},            {"forme_juridique", "sasu"},
                     {"regime_fiscal", "is"}, {"categorie_fiscale", "bic_services"}, {"regime_tva", "reel_normal"}};
  ASSERT_TRUE(t::reopen_at(wd, "#/impots", {{"calvorin.profiles", profiles(sasu).dump()}}, "[data-ecran=\"impots\"]"));
  ASSERT_TRUE(t::element_shown(wd, "[data-champ=dirigeant_remuneration]", 20s));
  ASSERT_TRUE(t::type_into(wd, "[data-champ=dirigeant_remuneration]", "36000"));
  wd.execute("location.hash = '#/urssaf';");
  ASSERT_TRUE(t::element_shown(wd, "[data-page=company]", 20s));
  // The match ends after "36", so it does not depend on how the thousands are separated.
  EXPECT_TRUE(contains(wd, "[data-estimation]", "Sur une rémunération de 36")) << text_of(wd, "[data-estimation]");
  EXPECT_TRUE(contains(wd, "[data-estimation]", "(salariales + patronales), net perçu")) << text_of(wd, "[data-estimation]");
}
