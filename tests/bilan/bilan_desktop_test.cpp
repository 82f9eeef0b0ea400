// The annual statement and the VAT screen inside the real program: every
// year-end file lands in the download folder in a form Python reads back,
// partners typed on the card survive a restart, and a quarter's VAT shows.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "test_support.h"
#include "webdriver.h"

namespace t = calvorin::testing;
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// A limited company at corporate tax under the normal VAT regime.
const char* kProfile =
    R"({"current":"default","all":[{"id":"default","name":"Bois et Fils","initials":"BF","siren":"123 456 789",
  "forme_juridique":"sarl","regime_fiscal":"is","categorie_fiscale":"bic_services","regime_tva":"reel_normal",
  "tax_activity":"bic-services"}]})";

// Local time, not UTC. `tm_year` counts from 1900, so 126 gives "2026". The stored records and the
// expected file names both use this year.
std::string year_now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return std::to_string(local.tm_year + 1900);
}

// Works on its own copy and searches from the start after each replacement, so "YYYY-02-01"
// becomes "2026-02-01". It ends only because `year` doesn't itself contain the placeholder.
std::string replace_year(std::string s, const std::string& year) {
  for (auto p = s.find("YYYY"); p != std::string::npos; p = s.find("YYYY")) s.replace(p, 4, year);
  return s;
}

// Python reads a downloaded CSV with the given delimiter.
json read_csv(const fs::path& p, const std::string& delimiter) {
  // The utf-8-sig encoding drops a byte order mark if there is one, and the empty newline setting
  // leaves line ends to the csv module. If Python fails, its error text is returned in place of
  // the rows, so the caller's comparison fails and shows it.
  auto r = t::run({"python3", "-c",
                   "import csv,json,sys; print(json.dumps(list(csv.reader(open(sys.argv[1], encoding='utf-8-sig', newline=''), delimiter=sys.argv[2]))))",
                   p.string(), delimiter});
  if (r.exit_code != 0) return json{{"erreur", r.err}};
  return json::parse(r.out);
}

bool wait_file(const fs::path& p) {
  // The order matters: `file_size` throws on a missing path, so existence is tested first. An
  // empty file counts as not yet there, and the pause below gives a writer that has begun time to
  // finish.
  bool ok = t::wait_until([&] { return fs::exists(p) && fs::file_size(p) > 0; }, 30s, 200ms);
  t::sleep_ms(200);
  return ok;
}

// Binary mode keeps the bytes as written, so tabs and accents can be searched for exactly.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

using BilanDesktop = t::DesktopTest;

// Runs two sessions on the same desktop home. The first loads the records, downloads the files and
// types the partners; the second is given no records, so what it shows must have been kept from
// the first.
TEST_F(BilanDesktop, ACompanyDownloadsItsYearEndFilesKeepsItsPartnersAndSeesItsQuarterlyVat) {
  const std::string year = year_now();
  // The records carry the awkward cases: a tab and a semicolon in client names, an amount of 0.15,
  // an invoice issued in April but paid in May, and an expense without `amount_ttc`.
  const json stored = {
      {"calvorin.profiles", kProfile},
      {"calvorin.local_invoices",
       replace_year(R"([{"id":"i-1","profile_id":"default","number":"F-YYYY-0001","client":"Menuiserie\tDurand","status":"paid",
         "issued_at":"YYYY-02-01","paid_at":"YYYY-02-10","total_ht":1000,"items":[{"label":"Pose","qty":1,"unit_price":1000,"tva_rate":20,"category":"prestation"}]},
        {"id":"i-2","profile_id":"default","number":"F-YYYY-0002","client":"Atelier; Roux","status":"paid",
         "issued_at":"YYYY-04-01","paid_at":"YYYY-05-10","total_ht":0.15,"items":[{"label":"Vis","qty":1,"unit_price":0.15,"tva_rate":10,"category":"marchandise"}]}])",
                    year)},
      {"calvorin.expenses",
       replace_year(R"([{"id":"ex-00000001","profile_id":"default","date":"YYYY-03-05","vendor":"Cabinet Expert","category":"honoraires_compta",
         "amount_ht":100,"vat_amount":20,"amount_ttc":120,"payment_method":"virement","created_at":"YYYY-03-05T00:00:00Z"},
        {"id":"ex-00000002","profile_id":"default","date":"YYYY-03-20","vendor":"Outils Pro","category":"materiel",
         "amount_ht":1200,"vat_amount":240,"payment_method":"cb","created_at":"YYYY-03-20T00:00:00Z"}])",
                    year)},
      {"calvorin.assets",
       replace_year(R"([{"id":"as-1","profile_id":"default","label":"Scie","category":"materiel_outillage","amount_ht":1200,
         "acquired_at":"YYYY-03-20","duration_years":5,"created_at":"YYYY-03-20T00:00:00Z"}])",
                    year)},
  };
  // Passed to the `ok_notice` calls and printed when an expected notice doesn't match.
  json others;
  {
    t::WebDriverSession wd(desktop.env());
    ASSERT_TRUE(wd.ok()) << wd.error();
    ASSERT_TRUE(t::reopen_at(wd, "#/bilan", stored, "[data-ecran=\"bilan\"]"));

    // The FEC passes the structure check; both registers and the CSV read back.
    ASSERT_TRUE(t::click_element(wd, "[data-export=\"fec\"]"));
    EXPECT_EQ(t::ok_notice(wd, "Export généré", others), "Export généré.") << others.dump();
    // The name is the profile's SIREN without its spaces, then "FEC", then 31 December of the
    // year.
    const fs::path fec = desktop.downloads / ("123456789FEC" + year + "1231.txt");
    ASSERT_TRUE(wait_file(fec));
    auto check = t::run({"python3", std::string(CALVORIN_TEST_SUPPORT_DIR) + "/fec_check.py", fec.string()});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    EXPECT_EQ(check.out, "4\n");
    // The stored client name holds a tab, which would split the field in this tab-separated file,
    // so it must come out as a space. The tab at the end of the searched text closes the field.
    EXPECT_NE(slurp(fec).find("Facture F-" + year + "-0001 - Menuiserie Durand\t"), std::string::npos);

    ASSERT_TRUE(t::click_element(wd, "[data-export=\"achats\"]"));
    const fs::path achats = desktop.downloads / ("registre-achats-" + year + "-Bois-et-Fils.csv");
    ASSERT_TRUE(wait_file(achats));
    // The second expense has no total with tax, so its cell stays empty, yet the total row counts
    // it as 1200 + 240: 120 + 1440 = 1560.
    json achats_csv = json::parse(replace_year(R"J([["Date","Fournisseur","Catégorie","Montant HT","TVA","Montant TTC","Mode de règlement"],
      ["YYYY-03-05","Cabinet Expert","Honoraires expert-comptable","100,00","20,00","120,00","Virement"],
      ["YYYY-03-20","Outils Pro","Matériel amortissable (> 500 €)","1200,00","240,00","","Carte bancaire"],
      ["","","TOTAL YYYY","1300,00","260,00","1560,00",""]])J", year));
    EXPECT_EQ(read_csv(achats, ";"), achats_csv);

    ASSERT_TRUE(t::click_element(wd, "[data-export=\"livre\"]"));
    const fs::path livre = desktop.downloads / ("livre-recettes-" + year + "-Bois-et-Fils.csv");
    ASSERT_TRUE(wait_file(livre));
    // Rows are dated by payment, not issue, hence May for the second invoice. Amounts are before
    // tax: 1000 + 0.15 = 1000.15. Here the client's tab is kept, and the name with a semicolon
    // must come back as one cell although that is the delimiter.
    json livre_csv = json::parse(replace_year(R"J([["Date d'encaissement","Référence","Client","Nature","Montant encaissé","Mode de règlement"],
      ["YYYY-02-10","F-YYYY-0001","Menuiserie\tDurand","Prestation","1000,00","—"],
      ["YYYY-05-10","F-YYYY-0002","Atelier; Roux","Vente","0,15","—"],
      ["","","","TOTAL YYYY","1000,15",""]])J", year));
    EXPECT_EQ(read_csv(livre, ";"), livre_csv);

    ASSERT_TRUE(t::click_element(wd, "[data-export=\"bilan\"]"));
    EXPECT_EQ(t::ok_notice(wd, "Bilan " + year, others), "Bilan " + year + " exporté · 2 facture(s) + 2 dépense(s).") << others.dump();
    const fs::path bilan = desktop.downloads / ("calvorin-bilan-" + year + "-Bois-et-Fils.csv");
    ASSERT_TRUE(wait_file(bilan));
    // This export differs from the registers above: commas separate its cells and amounts use a
    // decimal point.
    json lignes = read_csv(bilan, ",");
    // Stops here if the rows are too few, since the lines below index into them.
    ASSERT_GT(lignes.size(), 10u) << lignes.dump();
    EXPECT_EQ(lignes[0][0], "### Bilan Calvorin " + year + " — Bois et Fils");
    EXPECT_EQ(lignes[4], json::parse(R"(["Libellé","Montant HT"])"));
    EXPECT_EQ(lignes[5], json::parse(R"(["CA encaissé total","1000.15"])"));
    // Only the accountant's 100 counts as a charge. The 1200 of equipment, also recorded as an
    // asset over five years, is left out.
    EXPECT_EQ(lignes[6], json::parse(R"(["Charges déductibles","100.00"])"));

    // Partners typed on the card, then the minutes.
    ASSERT_TRUE(t::press_button(wd, "[data-carte=\"registres-legaux\"]", "Ajouter un associé"));
    // A second press, as each one adds a row; the fields below address the rows as 0 and 1.
    ASSERT_TRUE(t::press_button(wd, "[data-carte=\"registres-legaux\"]", "Ajouter un associé"));
    ASSERT_TRUE(t::type_into(wd, "[data-associe=\"0\"] input[aria-label=\"Nom de l'associé\"]", "Anne Bois"));
    ASSERT_TRUE(t::type_into(wd, "[data-associe=\"0\"] input[aria-label=\"Part (%)\"]", "70"));
    ASSERT_TRUE(t::type_into(wd, "[data-associe=\"1\"] input[aria-label=\"Nom de l'associé\"]", "Paul Fils"));
    ASSERT_TRUE(t::type_into(wd, "[data-associe=\"1\"] input[aria-label=\"Part (%)\"]", "30"));
    // Waits until the card has taken in both shares, 70 + 30, before the minutes are generated
    // from them.
    EXPECT_TRUE(t::wait_until([&] { return wd.execute("return document.querySelector('[data-total-parts]').textContent") == "Total : 100 %"; }, 5s, 100ms));
    ASSERT_TRUE(t::click_element(wd, "[data-export=\"approbation\"]"));
    EXPECT_EQ(t::ok_notice(wd, "PV d'assemblée", others), "PV d'assemblée " + year + " généré.") << others.dump();
    const fs::path pv = desktop.downloads / ("pv-ag-" + year + ".html");
    ASSERT_TRUE(wait_file(pv));
    // Collects only the text between tags, so words found in markup or attributes don't count.
    // Both the share total and the heading must appear.
    auto lu = t::run({"python3", "-c",
                      "import html.parser,sys\n"
                      "class P(html.parser.HTMLParser):\n"
                      "  t=''\n"
                      "  def handle_data(s,d): s.t+=d\n"
                      "p=P(); p.feed(open(sys.argv[1],encoding='utf-8').read()); print('100 parts' in p.t and 'ASSEMBLÉE' in p.t)",
                      pv.string()});
    EXPECT_EQ(lu.out, "True\n") << lu.err;
    // The partners have to be in storage before `wd` goes out of scope, as the second session
    // reads them from there.
    t::sleep_ms(2500);
  }
  t::WebDriverSession wd(desktop.env());
  ASSERT_TRUE(wd.ok()) << wd.error();
  ASSERT_TRUE(t::screen_shown(wd, 60s));
  json profils = wd.execute("return JSON.parse(localStorage.getItem('calvorin.profiles'))");
  // The shares must be stored as numbers, 70 and 30, though they were typed as text; the
  // comparison is exact, so an extra member would fail too.
  EXPECT_EQ(profils["all"][0]["associes"], json::parse(R"([{"name":"Anne Bois","parts":70},{"name":"Paul Fils","parts":30}])")) << profils.dump();

  // The first quarter's VAT: 200 collected on the service paid in February, 260 deductible.
  wd.execute("location.hash = '#/tva';");
  ASSERT_TRUE(t::element_shown(wd, "[data-ecran=\"tva\"]"));
  ASSERT_TRUE(t::press_button(wd, "", "Trimestrielle"));
  ASSERT_TRUE(t::wait_until([&] {
    // Returns false until the list is on the page, so the wait tries again. The value goes through
    // the prototype's own setter and is followed by a bubbling change event, because assigning a
    // value from script fires no event and the page would not notice.
    return wd.execute(
               "const s = document.querySelector('select[aria-label=Trimestre]'); if (!s) return false;"
               "Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, '0');"
               "s.dispatchEvent(new Event('change', { bubbles: true })); return true;") == true;
  }, 10s, 100ms));
  EXPECT_TRUE(t::wait_until([&] { return wd.execute("return document.querySelector('[data-periode]').textContent") == "T1 " + year; }, 10s, 100ms));
  EXPECT_TRUE(t::wait_until([&] {
    // Runs of whitespace are folded to one plain space, which also covers the non-breaking spaces
    // that French amounts may hold. The credit is 260 - 200 = 60, and the invoice paid in May
    // stays out of this quarter, so no 10 % line appears.
    return wd.execute("return document.querySelector('[data-recap]').innerText.replace(/\\s+/g, ' ').trim()") ==
           "Base HT 20 % 1 000,00 € TVA brute due 200,00 € TVA déductible −260,00 € Crédit de TVA 60,00 €";
  }, 10s, 200ms)) << wd.execute("return document.querySelector('[data-recap]').innerText").dump();
}
