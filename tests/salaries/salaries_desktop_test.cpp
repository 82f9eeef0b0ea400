// An employee created in the real program with one absence is found again
// after a restart; the payslip estimate is saved as HTML and as PDF into the
// download folder, and the PDF, opened through the stand-in opener, shows the
// same net pay and employer cost as the HTML page.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <nlohmann/json.hpp>
#include <regex>
#include <vector>

#include "test_support.h"
#include "webdriver.h"

namespace t = calvorin::testing;
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Indexed by tm_mon, which runs from 0 for January to 11 for December.
const char* const kMonths[] = {"janvier", "février", "mars",      "avril",   "mai",      "juin",
                               "juillet", "août",    "septembre", "octobre", "novembre", "décembre"};

// "{month}-{year}" of today on the local clock, as the page names the payslip.
std::string month_part() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900: a month of 2 and a year of 126 give "mars-2026".
  return std::string(kMonths[local.tm_mon]) + "-" + std::to_string(1900 + local.tm_year);
}

// No-break spaces as plain ones, runs of white space as one.
std::string plain(std::string s) {
  // U+00A0 and U+202F in UTF-8. They are replaced before the pattern below, which works on single
  // bytes and would not see these sequences as white space.
  for (const std::string nbsp : {"\xC2\xA0", "\xE2\x80\xAF"}) {
    // Each search starts again from the beginning. It ends because the plain space put in never
    // forms one of these sequences.
    for (std::size_t p; (p = s.find(nbsp)) != std::string::npos;) s.replace(p, nbsp.size(), " ");
  }
  return std::regex_replace(s, std::regex("\\s+"), " ");
}

// Gives the first group of the first match, or an empty string when nothing matches, so the
// pattern must have a group.
std::string first_match(const std::string& text, const std::string& pattern) {
  std::smatch m;
  return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : std::string();
}

bool set_field(t::WebDriverSession& wd, const std::string& name, const std::string& value) {
  // Limited to the open dialog, so that a field of the same name on the page behind it is not
  // filled in.
  return t::type_into(wd, "[role=\"dialog\"] input[name=\"" + name + "\"]", value);
}

}  // namespace

using EmployeesDesktop = t::DesktopTest;

TEST_F(EmployeesDesktop, AnEmployeeAndAnAbsenceSurviveARestartAndThePayslipIsSavedAsHtmlAndPdf) {
  {
    // This block holds the first run: the session ends with it, and a second one starts below on
    // the same desktop home. Only what reached the disk can be found again.
    t::WebDriverSession wd(desktop.env());
    ASSERT_TRUE(wd.ok()) << wd.error();
    ASSERT_TRUE(t::reopen_at(wd, "#/salaries", nullptr, "[data-ecran=\"salaries\"]"));
    ASSERT_TRUE(t::press_button(wd, "", "Nouveau salarié"));
    ASSERT_TRUE(t::element_shown(wd, "[role=\"dialog\"] input[name=\"first_name\"]", 20s));
    ASSERT_TRUE(set_field(wd, "first_name", "Léa"));
    ASSERT_TRUE(set_field(wd, "last_name", "Martin"));
    ASSERT_TRUE(set_field(wd, "role", "Menuisière"));
    ASSERT_TRUE(set_field(wd, "hired_at", "2025-09-15"));
    ASSERT_TRUE(set_field(wd, "gross_monthly", "2000"));
    ASSERT_TRUE(t::press_button(wd, "[role=\"dialog\"]", "Ajouter"));
    EXPECT_EQ(t::notice_starting(wd, "Léa Martin"), "Léa Martin ajouté·e.");
    json list = t::stored_list(wd, "calvorin.employees");
    ASSERT_EQ(list.size(), 1u) << list.dump();
    const std::string id = list[0]["id"];

    ASSERT_TRUE(t::click_element(wd, "tr[data-salarie=\"" + id + "\"]"));
    ASSERT_TRUE(t::element_shown(wd, "[data-fiche-salarie=\"" + id + "\"]", 20s));
    // Looked for inside the employee's sheet, since other buttons carry the same label, such as
    // the one used in the dialog above.
    ASSERT_TRUE(t::click_button(wd, "[data-fiche-salarie]", "Ajouter"));
    ASSERT_TRUE(t::element_shown(wd, "[role=\"dialog\"] input[name=\"start\"]", 20s));
    ASSERT_TRUE(set_field(wd, "start", "2026-03-02"));
    ASSERT_TRUE(set_field(wd, "end", "2026-03-04"));
    ASSERT_TRUE(t::press_button(wd, "[role=\"dialog\"]", "Enregistrer"));
    // Waits until the absence is in the stored list, because closing the program earlier could
    // lose it.
    ASSERT_TRUE(t::wait_until(
        [&] {
          json l = t::stored_list(wd, "calvorin.employees");
          return l.size() == 1 && l[0]["absences"].size() == 1;
        },
        10s, 100ms));
    // Local storage reaches the disk shortly after a write.
    t::sleep_ms(2500);
  }
  t::WebDriverSession wd(desktop.env());
  ASSERT_TRUE(wd.ok()) << wd.error();
  ASSERT_TRUE(t::screen_shown(wd, 60s));
  json list = t::stored_list(wd, "calvorin.employees");
  ASSERT_EQ(list.size(), 1u) << list.dump();
  EXPECT_EQ(list[0]["last_name"], "Martin");
  EXPECT_EQ(list[0]["gross_monthly"], 2000);
  ASSERT_EQ(list[0]["absences"].size(), 1u);
  // The form was given only dates, so this is the kind of absence it proposes by default.
  EXPECT_EQ(list[0]["absences"][0]["type"], "conge_paye");
  EXPECT_EQ(list[0]["absences"][0]["start"], "2026-03-02");
  // Read again from the list after the restart, so the selectors below rely on what was really
  // stored.
  const std::string id = list[0]["id"];

  wd.execute("location.hash = '#/salaries';");
  ASSERT_TRUE(t::element_shown(wd, "tr[data-salarie=\"" + id + "\"]", 30s));
  ASSERT_TRUE(t::click_element(wd, "tr[data-salarie=\"" + id + "\"]"));
  ASSERT_TRUE(t::element_shown(wd, "[data-absence]", 20s));
  // textContent joins the elements without a separator, which is why the label runs straight into
  // the first date.
  EXPECT_EQ(plain(wd.execute("return document.querySelector('[data-absence]').textContent").get<std::string>()),
            "Congé payé02/03/2026 → 04/03/2026");

  // For a run in March 2026 this is "pre-bulletin-Martin-mars-2026". It names both files and is
  // also the title expected in the PDF.
  const std::string base = "pre-bulletin-Martin-" + month_part();
  ASSERT_TRUE(t::click_element(wd, "[title=\"Télécharger le pré-bulletin en HTML\"]"));
  EXPECT_EQ(t::notice_starting(wd, "Pré-bulletin HTML"), "Pré-bulletin HTML généré.");
  const fs::path html_file = desktop.downloads / (base + ".html");
  // The file can appear before its content, so a size above zero is waited for as well.
  ASSERT_TRUE(t::wait_until([&] { return fs::exists(html_file) && fs::file_size(html_file) > 0; }, 20s, 100ms)) << html_file;
  const std::string html = plain(t::read_file(html_file));
  // The page has no title of its own, so the one checked in the PDF further down has to come from
  // elsewhere than this HTML.
  EXPECT_EQ(html.find("<title"), std::string::npos);
  const std::string net = first_match(html, "Net à payer \\(estimé\\)</span><strong>([^<]+)</strong>");
  const std::string cost = first_match(html, "Coût total employeur</td><td class=\"m\">([^<]+)</td>");
  // Fixed amounts for the gross pay of 2 000 € typed above: the net is 416,80 € lower and the
  // employer cost 198,01 € higher. A change of the rates used in the estimate moves both.
  EXPECT_EQ(net, "1 583,20 €");
  EXPECT_EQ(cost, "2 198,01 €");

  ASSERT_TRUE(t::click_element(wd, "[title=\"Générer le pré-bulletin en PDF\"]"));
  json others;
  // Bounded so that a stuck export is reported, journal included, before the
  // suite's time limit.
  EXPECT_EQ(t::ok_notice(wd, "Pré-bulletin PDF", others, 120s), "Pré-bulletin PDF généré — ouverture…")
      << others.dump();
  const fs::path pdf = desktop.downloads / (base + ".pdf");
  ASSERT_TRUE(fs::exists(pdf)) << pdf;
  EXPECT_EQ(t::read_file(pdf).substr(0, 5), "%PDF-");
  const std::string info = t::run({"pdfinfo", pdf.string()}).out;
  EXPECT_EQ(first_match(info, "Title:\\s+([^\\n]+)"), base) << info;
  // The layout option keeps a label and its amount on one line. Once runs of spaces are reduced to
  // one, they can be searched as a single phrase.
  const std::string text = plain(t::run({"pdftotext", "-layout", pdf.string(), "-"}).out);
  EXPECT_NE(text.find("Net à payer (estimé) " + net), std::string::npos) << text;
  EXPECT_NE(text.find("Coût total employeur " + cost), std::string::npos) << text;
  // Every deduction keeps its minus sign and every bracketed figure its
  // brackets in the PDF's text: the font's contextual forms of them (beside
  // digits) would come out as nothing.
  const std::string page_text = plain(std::regex_replace(html.substr(html.find("<body")), std::regex("<[^>]*>"), " "));
  std::vector<std::string> pieces;
  // The first pattern takes amounts such as "−416,80 €", written with the true minus sign and not
  // the hyphen. The second takes innermost brackets that hold at least one digit, so "(estimé)" is
  // left out.
  for (const std::regex& r : {std::regex("(−\\s?[0-9][0-9 ]*,[0-9]{2} €)"), std::regex("(\\([^()]*[0-9][^()]*\\))")}) {
    for (std::sregex_iterator m(page_text.begin(), page_text.end(), r), end; m != end; ++m) pieces.push_back((*m)[1].str());
  }
  // Without this minimum an empty list would let the loop below pass without checking anything.
  EXPECT_GE(pieces.size(), 4u) << page_text;
  for (const std::string& piece : pieces) EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
  EXPECT_NE(text.find("−"), std::string::npos) << text;

  // The opener's record may come after the notice, so it is waited for before the path is
  // compared.
  ASSERT_TRUE(t::wait_until([&] { return !desktop.opened_paths().empty(); }, 10s, 100ms));
  EXPECT_EQ(desktop.opened_paths().back(), pdf.string());
  // The body is the active element when nothing else has the focus, so no control may still hold
  // it after the export.
  EXPECT_EQ(wd.execute("return document.activeElement === document.body"), true);
}
