// A new invoice typed in the real program's editor is created issued:
// numbered, sealed and listed; it is still there after a restart, and its PDF
// and its Factur-X PDF land in the download folder.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <vector>

#include "test_support.h"
#include "webdriver.h"

namespace t = calvorin::testing;
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

using InvoiceEditorDesktop = t::DesktopTest;

// Runs the program twice on the same environment: the first session creates the invoice, the
// second has to find it on disk and export it.
TEST_F(InvoiceEditorDesktop, ACreatedInvoiceIsSealedListedKeptAndItsPdfsLandInTheDownloads) {
  // The number holds the current local year, so it is built at run time. The first invoice of the
  // year ends in 0001.
  const std::string number = "F-" + std::to_string(t::local_year()) + "-0001";
  // Kept outside the block so that the seal can be compared after the restart.
  std::string seal;
  {
    // The block ends this session before the next one opens on the same data.
    t::WebDriverSession wd(desktop.env());
    ASSERT_TRUE(wd.ok()) << wd.error();
    ASSERT_TRUE(t::reopen_at(wd, "#/factures/nouvelle", {{"calvorin.profiles", t::kInvoicingProfile}},
                             "[data-ecran=\"editeur-facture\"]"));
    // The SIREN is typed with spaces, as people write it; the XML checked at the end must hold it
    // as 552100554.
    for (auto [selector, value] : std::initializer_list<std::pair<const char*, const char*>>{
             {"input[aria-label=\"Client\"]", "Atelier Mésange"},
             {"input[aria-label=\"Adresse du client (optionnel)\"]", "3 chemin des Vignes, 49000 Angers"},
             {"input[aria-label=\"SIREN du client (professionnel)\"]", "552 100 554"},
             {"[data-ligne=\"0\"] textarea", "Charpente du préau"},
             {"[data-ligne=\"0\"] input[aria-label=\"P.U. HT\"]", "1500"},
         }) {
      ASSERT_TRUE(t::type_into(wd, selector, value)) << selector;
    }
    // The draft is saved some time after typing. Waiting for unit_price to be the number 1500, not
    // a string, makes sure the form has taken in the last field before the invoice is created. The
    // 'null' fallback lets JSON.parse handle a draft that does not exist yet.
    ASSERT_TRUE(t::wait_until(
        [&] {
          return wd.execute(
                     "const d = JSON.parse(localStorage.getItem('calvorin.invoiceDraft.default.new') || 'null');"
                     "return !!d && d.items[0].unit_price === 1500;") == true;
        },
        10s, 100ms));
    wd.execute("Array.from(document.querySelectorAll('button')).find((b) => b.textContent.trim() === 'Créer la facture').click()");
    json others;
    EXPECT_EQ(t::ok_notice(wd, "Facture ", others), "Facture " + number + " créée.") << others.dump();
    ASSERT_TRUE(t::element_shown(wd, "tr[data-facture=\"" + number + "\"]"));
    json stored;
    // The seal may be stored after the row is shown, so it is polled for. A SHA-256 digest has 32
    // bytes, hence 64 hex digits; value() gives "" while the field is absent.
    ASSERT_TRUE(t::wait_until(
        [&] {
          stored = t::stored_list(wd, "calvorin.local_invoices");
          return stored.size() == 1 && stored[0].value("empreinte_sha256", "").size() == 64;
        },
        20s, 200ms))
        << stored.dump();
    EXPECT_EQ(stored[0]["number"], number);
    EXPECT_EQ(stored[0]["status"], "issued");
    // No quantity was typed, so a total of 1500 means the line counted as one unit.
    EXPECT_EQ(stored[0]["total_ht"], 1500);
    seal = stored[0]["empreinte_sha256"];
    // Creating the invoice must also remove its draft, or the next new invoice would open with the
    // old content.
    EXPECT_TRUE(wd.execute("return localStorage.getItem('calvorin.invoiceDraft.default.new')").is_null());
    // Local storage reaches the disk shortly after a write.
    t::sleep_ms(2500);
  }
  // Nothing is seeded this time, so what is listed can only come from what the first session
  // saved.
  t::WebDriverSession wd(desktop.env());
  ASSERT_TRUE(wd.ok()) << wd.error();
  ASSERT_TRUE(t::screen_shown(wd, 60s));
  json stored = t::stored_list(wd, "calvorin.local_invoices");
  ASSERT_EQ(stored.size(), 1u) << stored.dump();
  EXPECT_EQ(stored[0]["number"], number);
  // An equal seal shows that loading the invoice again did not alter or replace it.
  EXPECT_EQ(stored[0]["empreinte_sha256"], seal);
  wd.execute("location.hash = '#/factures';");
  const std::string row = "tr[data-facture=\"" + number + "\"]";
  ASSERT_TRUE(t::element_shown(wd, row));

  ASSERT_TRUE(t::click_element(wd, row + " [title=\"Télécharger en PDF\"]"));
  json others;
  const std::string done = t::ok_notice(wd, "PDF téléchargé : ", others);
  ASSERT_FALSE(done.empty()) << others.dump();
  // The notice ends with the file name, so cutting off the known prefix gives the file to open.
  // size() and substr both count bytes, so the accents in the prefix do no harm.
  const fs::path pdf = desktop.downloads / done.substr(std::string("PDF téléchargé : ").size());
  ASSERT_TRUE(fs::exists(pdf)) << pdf;
  auto info = t::run({"pdfinfo", pdf.string()});
  EXPECT_EQ(info.exit_code, 0) << info.err;
  EXPECT_NE(info.out.find("Pages:"), std::string::npos) << info.out;
  // The "-" sends the text to standard output. Finding the number and the line's label there shows
  // that they are real text in the PDF, not just drawn shapes.
  std::string text = t::run({"pdftotext", pdf.string(), "-"}).out;
  EXPECT_NE(text.find(number), std::string::npos) << text;
  EXPECT_NE(text.find("Charpente du préau"), std::string::npos) << text;

  ASSERT_TRUE(t::click_element(wd, row + " [title^=\"Exporter le PDF avec XML Factur-X\"]"));
  const std::string fx = t::ok_notice(wd, "PDF généré : ", others);
  ASSERT_FALSE(fx.empty()) << others.dump();
  // This export has a fixed name built from the invoice number, so it is not read from the notice.
  const fs::path facturx = desktop.downloads / ("facture-" + number + "-factur-x.pdf");
  ASSERT_TRUE(fs::exists(facturx)) << facturx << " " << fx;
  // The reader prints JSON with the attached file names, their relation to the PDF and the XML in
  // base64.
  auto read = t::run({"/usr/bin/python3", CALVORIN_FACTURX_READER, facturx.string()});
  ASSERT_EQ(read.exit_code, 0) << read.err;
  json back = json::parse(read.out);
  EXPECT_EQ(back["noms"], json::array({"factur-x.xml"}));
  EXPECT_EQ(back["relation"], "/Alternative");
  // With sh -c the first argument after the script becomes $0, so the base64 text is passed as
  // data and is not parsed as shell code.
  std::string xml = t::run({"sh", "-c", "printf '%s' \"$0\" | base64 -d", back["xml"].get<std::string>()}).out;
  EXPECT_NE(xml.find("<ram:ID>" + number + "</ram:ID>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("552100554"), std::string::npos) << xml;
}

// A balance invoice's PDF, read back as text, keeps the minus sign of its
// deducted deposit and the brackets of its mentions: the printed font's
// contextual forms beside digits would otherwise come out as nothing.
TEST_F(InvoiceEditorDesktop, ABalanceInvoicePdfKeepsItsMinusSignAndBracketsInItsText) {
  const std::string year = std::to_string(t::local_year());
  const std::string deposit = "F-" + year + "-0001";
  const std::string balance = "F-" + year + "-0002";
  const json line = {{"label", "Charpente du préau"}, {"qty", 1}, {"unit_price", 1500}, {"total", 1500}, {"category", "prestation"}};
  // A paid deposit of 300 and a balance invoice that refers to it by number. The balance's line is
  // 1500, so 1500 − 300 leaves 1200 to pay, the amount looked for in the text.
  const json invoices = json::array({
      {{"id", "iv-1"}, {"profile_id", "default"}, {"number", deposit}, {"status", "paid"}, {"is_acompte", true},
       {"client", "Atelier Mésange"}, {"client_address", "3 chemin des Vignes, 49000 Angers"}, {"issued_at", year + "-01-05"},
       {"paid_at", year + "-01-06"}, {"paid_month", year + "-01"}, {"total_ht", 300},
       {"items", json::array({{{"label", "Acompte"}, {"qty", 1}, {"unit_price", 300}, {"total", 300}}})}},
      {{"id", "iv-2"}, {"profile_id", "default"}, {"number", balance}, {"status", "issued"}, {"client", "Atelier Mésange"},
       {"client_address", "3 chemin des Vignes, 49000 Angers"}, {"issued_at", year + "-01-20"}, {"due_at", year + "-02-19"},
       {"total_ht", 1500}, {"acompte_deposit", 300}, {"acompte_refs", json::array({deposit})}, {"items", json::array({line})}},
  });
  t::WebDriverSession wd(desktop.env());
  ASSERT_TRUE(wd.ok()) << wd.error();
  // The invoices are put into local storage directly, which spares the test from creating and
  // paying a deposit in the editor.
  ASSERT_TRUE(t::reopen_at(wd, "#/factures",
                           {{"calvorin.profiles", t::kInvoicingProfile}, {"calvorin.local_invoices", invoices.dump()}},
                           "tr[data-facture=\"" + balance + "\"]"));
  ASSERT_TRUE(t::click_element(wd, "tr[data-facture=\"" + balance + "\"] [title=\"Télécharger en PDF\"]"));
  json others;
  const std::string done = t::ok_notice(wd, "PDF téléchargé : ", others);
  ASSERT_FALSE(done.empty()) << others.dump();
  const fs::path pdf = desktop.downloads / done.substr(std::string("PDF téléchargé : ").size());
  ASSERT_TRUE(fs::exists(pdf)) << pdf;
  // The -layout option keeps a label and its amount on the same row, as the patterns expect.
  const std::string text = t::run({"pdftotext", "-layout", pdf.string(), "-"}).out;
  // The minus is the real sign − and not a hyphen, so it must match exactly. std::regex works on
  // bytes here, and [^0-9]{0,3} leaves room for a thousands separator of up to three bytes, such
  // as a narrow no-break space in UTF-8.
  for (const std::string& pattern : std::vector<std::string>{
           "Acompte versé \\(facture " + deposit + "\\)\\s+−300,00",
           "Non applicable \\(art\\. 293 B CGI\\)",
           "Net à payer\\s+1[^0-9]{0,3}200,00",
       }) {
    // EXPECT lets the remaining patterns run after a mismatch, so one run shows which signs were
    // lost.
    EXPECT_TRUE(std::regex_search(text, std::regex(pattern))) << pattern << "\n" << text;
  }
}

