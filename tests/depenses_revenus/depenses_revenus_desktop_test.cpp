// Expenses, the revenue hub and the fixed-assets card inside the real
// program: what is entered survives a restart, and the exports are written
// into the download folder in a form Python's csv module reads back.
#include <gtest/gtest.h>

#include <ctime>
#include <nlohmann/json.hpp>

#include "test_support.h"
#include "webdriver.h"

namespace t = calvorin::testing;
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Fills the field of `scope` whose label reads `label`, as React sees it.
const char* kFill = R"(
  const [scope, libelle, valeur] = arguments;
  const etiquette = Array.from(document.querySelectorAll(scope + ' .g-field-label')).find((l) => l.textContent.trim() === libelle);
  if (!etiquette) return false;
  const el = etiquette.closest('label').querySelector('input, select, textarea');
  if (!el) return false;
  const proto = el.tagName === 'SELECT' ? HTMLSelectElement.prototype : el.tagName === 'TEXTAREA' ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, valeur);
  el.dispatchEvent(new Event(el.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));
  return true;
)";

// A sole trader keeping full accounts and collecting VAT, with one activity.
const char* kProfile =
    R"({"current":"default","all":[{"id":"default","name":"Atelier Bois","initials":"AB","regime":"ei-reel",
  "forme_juridique":"ei","regime_fiscal":"reel_normal","categorie_fiscale":"bic_services","regime_tva":"reel_normal",
  "tax_activity":"bic-services"}]})";
// profile_id has to match the id in kProfile. The name comes back in the revenue export and the id
// in the stored receipt.
const char* kActivities = R"([{"id":"a-1","profile_id":"default","name":"Menuiserie","kind":"service","color":"#345","archived":false}])";

std::string today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char b[16];
  std::strftime(b, sizeof b, "%Y-%m-%d", &local);
  return b;
}

// Retries kFill until both the label and its field exist, for at most 10 seconds. A select takes
// the option's value, not its visible text; a value without an option leaves it unselected, yet
// this still returns true.
bool fill(t::WebDriverSession& wd, const std::string& scope, const std::string& label, const std::string& value) {
  return t::wait_until([&] { return wd.execute(kFill, json::array({scope, label, value})) == true; }, 10s, 100ms);
}

// The rows of a downloaded CSV as Python's csv module reads them.
json read_csv(const fs::path& p) {
  // utf-8-sig drops a leading byte order mark, which would otherwise stick to the first header
  // cell. The path travels as an argument, so it needs no quoting inside the Python code.
  auto r = t::run({"python3", "-c",
                   "import csv,json,sys; print(json.dumps(list(csv.reader(open(sys.argv[1], encoding='utf-8-sig', newline=''), delimiter=';'))))",
                   p.string()});
  // The error text comes back as the value, so the caller's comparison with the expected rows
  // fails and prints it.
  if (r.exit_code != 0) return json{{"erreur", r.err}};
  return json::parse(r.out);
}

json wait_csv(const fs::path& p) {
  if (!t::wait_until([&] { return fs::exists(p) && fs::file_size(p) > 0; }, 30s, 200ms)) return json{{"absent", p.string()}};
  // A size above zero only shows that writing has begun; the pause leaves time for the rest.
  t::sleep_ms(200);
  return read_csv(p);
}

}  // namespace

using ExpensesRevenueDesktop = t::DesktopTest;

// The first session enters and exports everything, then ends with the inner block. The second
// starts on the same environment without seeding anything, so what it finds was kept from the
// first.
TEST_F(ExpensesRevenueDesktop, AnExpenseAReceiptAndAnAssetSurviveARestartAndTheExportsLandInTheDownloads) {
  const std::string day = today();
  const std::string year = day.substr(0, 4);
  json others;
  {
    t::WebDriverSession wd(desktop.env());
    ASSERT_TRUE(wd.ok()) << wd.error();
    ASSERT_TRUE(t::reopen_at(wd, "#/depenses", {{"calvorin.profiles", kProfile}, {"calvorin.activities", kActivities}},
                             "[data-ecran=\"depenses\"]"));

    // An expense whose amount comes from the mileage calculator.
    ASSERT_TRUE(t::press_button(wd, "", "Nouvelle dépense"));
    // Scoping to the dialog keeps labels and buttons apart from those of the page behind it.
    const std::string dialog = "[role=dialog][aria-label=\"Nouvelle dépense\"]";
    ASSERT_TRUE(fill(wd, dialog, "Fournisseur", "Tournées clients"));
    ASSERT_TRUE(fill(wd, dialog, "Catégorie", "deplacements"));
    ASSERT_TRUE(t::wait_until([&] { return t::press_button(wd, dialog, "Calculer l'indemnité km"); }, 5s, 100ms));
    ASSERT_TRUE(fill(wd, dialog, "Km parcourus sur l'année", "12000"));
    ASSERT_TRUE(t::press_button(wd, dialog, "Utiliser ce montant"));
    // The calculator's result has to reach the amount field before saving. 12000 km gives 5679,00
    // here, and the same amount is checked again in the export and in storage.
    ASSERT_TRUE(t::wait_until([&] {
      return wd.execute("return document.querySelector(arguments[0] + ' input[name=ht]').value", json::array({dialog})) == "5679,00";
    }, 5s, 100ms));
    ASSERT_TRUE(t::press_button(wd, dialog, "Enregistrer"));
    EXPECT_EQ(t::ok_notice(wd, "Dépense", others), "Dépense enregistrée.") << others.dump();

    ASSERT_TRUE(t::press_button(wd, "", "Exporter"));
    EXPECT_EQ(t::ok_notice(wd, "1 dépense", others), "1 dépense exportée.") << others.dump();
    // The date cell stays empty in the literal and is filled in below, as it is known only at run
    // time. With no VAT, the amounts before and after tax are equal.
    json expense_csv = json::parse(R"J([["Date","Fournisseur","Catégorie","Montant HT","TVA","Montant TTC","Coût retenu","Notes"],
      ["","Tournées clients","Déplacements","5679,00","0,00","5679,00","5679,00",""]])J");
    expense_csv[1][0] = day;
    EXPECT_EQ(wait_csv(desktop.downloads / ("calvorin-depenses-" + day + ".csv")), expense_csv);

    // A receipt without invoice, then both revenue exports.
    wd.execute("location.hash = '#/revenus';");
    ASSERT_TRUE(t::element_shown(wd, "[data-ecran=\"revenus\"]"));
    ASSERT_TRUE(fill(wd, "[data-saisie-revenu]", "Montant encaissé", "1 250,50"));
    // The semicolon is also the CSV delimiter, so the text comes back as one cell only if the
    // export quotes it.
    ASSERT_TRUE(fill(wd, "[data-saisie-revenu]", "Client ou description (optionnel)", "Table; chêne"));
    ASSERT_TRUE(t::press_button(wd, "[data-saisie-revenu]", "Enregistrer le revenu"));
    // rfind from position 0 is a prefix test. It stops after the first digit, leaving the
    // formatting of the rest of the amount unchecked.
    EXPECT_EQ(t::ok_notice(wd, "Revenu enregistré", others).rfind("Revenu enregistré : 1", 0), 0u) << others.dump();

    ASSERT_TRUE(t::press_button(wd, "", "Exporter CSV"));
    EXPECT_EQ(t::ok_notice(wd, "1 revenu", others), "1 revenu exporté en CSV.") << others.dump();
    // The J delimiter is needed because the header "Montant (€)" contains a parenthesis followed
    // by a quote, which would end a plain raw string.
    json revenue = json::parse(R"J([["Date","Mois","Activité","Montant (€)","Mode de règlement","Notes","Document source"],
      ["","","Menuiserie","1250,50","virement","Table; chêne",""]])J");
    revenue[1][0] = day;
    // The first seven characters of the day are its year and month.
    revenue[1][1] = day.substr(0, 7);
    EXPECT_EQ(wait_csv(desktop.downloads / ("calvorin-revenus-atelier-bois-" + day + ".csv")), revenue);

    ASSERT_TRUE(t::press_button(wd, "", "Livre des recettes"));
    EXPECT_EQ(t::ok_notice(wd, "Livre des recettes", others), "Livre des recettes " + year + " exporté (1 ligne).") << others.dump();
    json book = json::parse(R"J([["Date d'encaissement","Référence","Client","Nature","Montant encaissé","Mode de règlement"],
      ["","—","Table; chêne","Prestation","1250,50","Virement"],["","","","","1250,50",""]])J");
    book[1][0] = day;
    // The book ends with a total row whose label sits in the fourth column. The notice above
    // counts one line, so it leaves this row out.
    book[2][3] = "TOTAL " + year;
    EXPECT_EQ(wait_csv(desktop.downloads / ("livre-recettes-" + year + "-atelier-bois.csv")), book);

    // A fixed asset on the statement route.
    wd.execute("location.hash = '#/bilan';");
    ASSERT_TRUE(t::element_shown(wd, "[data-ecran=\"bilan\"]"));
    ASSERT_TRUE(t::wait_until([&] { return t::press_button(wd, "", "Ajouter un bien"); }, 10s, 100ms));
    const std::string asset = "[role=dialog][aria-label=\"Nouvelle immobilisation\"]";
    ASSERT_TRUE(fill(wd, asset, "Désignation", "Scie à format"));
    ASSERT_TRUE(fill(wd, asset, "Catégorie", "materiel_outillage"));
    ASSERT_TRUE(fill(wd, asset, "Montant HT", "6000"));
    // An early date in the current year, so the asset already belongs to the year shown on the
    // statement.
    ASSERT_TRUE(fill(wd, asset, "Date d'acquisition", year + "-01-05"));
    ASSERT_TRUE(t::press_button(wd, asset, "Ajouter"));
    EXPECT_EQ(t::ok_notice(wd, "Immobilisation", others), "Immobilisation « Scie à format » ajoutée.") << others.dump();
    // Local storage reaches the disk shortly after a write.
    t::sleep_ms(2500);
  }
  // Opened without reopen_at, which would seed the profile and activities again.
  t::WebDriverSession wd(desktop.env());
  ASSERT_TRUE(wd.ok()) << wd.error();
  ASSERT_TRUE(t::screen_shown(wd, 60s));
  json expenses = t::stored_list(wd, "calvorin.expenses");
  // The size checks are ASSERTs because the lines after them index element 0, which an empty list
  // doesn't have.
  ASSERT_EQ(expenses.size(), 1u) << expenses.dump();
  EXPECT_EQ(expenses[0]["vendor"], "Tournées clients");
  EXPECT_EQ(expenses[0]["category"], "deplacements");
  // Compared as a number: the amount typed or computed as French text has to be stored as a JSON
  // number.
  EXPECT_EQ(expenses[0]["amount_ht"], 5679);
  json receipts = t::stored_list(wd, "calvorin.local_revenue");
  ASSERT_EQ(receipts.size(), 1u) << receipts.dump();
  EXPECT_EQ(receipts[0]["amount"], 1250.5);
  // The form was never given an activity; the receipt has to pick up the profile's only one.
  EXPECT_EQ(receipts[0]["activity_id"], "a-1");
  json assets = t::stored_list(wd, "calvorin.assets");
  ASSERT_EQ(assets.size(), 1u) << assets.dump();
  EXPECT_EQ(assets[0]["label"], "Scie à format");
  // The duration wasn't entered either, and the yearly amount below depends on it.
  EXPECT_EQ(assets[0]["duration_years"], 5);
  wd.execute("location.hash = '#/bilan';");
  ASSERT_TRUE(t::element_shown(wd, "[data-immobilisation]"));
  // The expected charge is the price over the duration, 6000 / 5 = 1200, with no reduction for the
  // days before 5 January. Whitespace is normalised first, since French number formatting can use
  // no-break spaces that wouldn't equal the plain ones here.
  EXPECT_TRUE(t::wait_until([&] {
    return wd.execute("return document.querySelector('[data-immobilisation] [data-dotation]').textContent.replace(/\\s/g, ' ')") == "1 200,00 €";
  }, 10s, 200ms));
}
