// A new quote typed in the real program's editor and left unsaved is stored
// as a draft quote when the program starts again; its PDF, downloaded from
// the quote list, lands in the download folder under the quote's file name.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "test_support.h"
#include "webdriver.h"

namespace t = calvorin::testing;
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

using QuoteEditorDesktop = t::DesktopTest;

TEST_F(QuoteEditorDesktop, AnUnsavedQuoteSurvivesARestartAndItsPdfLandsInTheDownloads) {
  // The first number of the current year in a fresh store: in 2026 it is "DEV-2026-0001". The same
  // string is looked for in the start notice, in the file name and in the PDF's text.
  const std::string number = "DEV-" + std::to_string(t::local_year()) + "-0001";
  {
    t::WebDriverSession wd(desktop.env());
    ASSERT_TRUE(wd.ok()) << wd.error();
    ASSERT_TRUE(t::reopen_at(wd, "#/devis/nouveau", nullptr, "[data-ecran=\"editeur-devis\"]"));
    for (auto [selector, value] : std::initializer_list<std::pair<const char*, const char*>>{
             {"[data-bloc-client] input", "Atelier Mésange"},
             {"[data-ligne=\"0\"] textarea", "Charpente du préau"},
             {"[data-ligne=\"0\"] input[type=number]:nth-of-type(1)", "2"},
         }) {
      ASSERT_EQ(t::type_into(wd, selector, value), true) << selector;
    }
    // The result is not looked at here: the wait below fails if the price never reaches the draft.
    // With the quantity 2 it gives the total checked after the restart, 2 × 750 = 1500.
    t::type_into(wd, "[data-ligne=\"0\"] label:nth-of-type(2) input", "750");
    // Polls the stored draft until it holds both the price, typed last, and the client. A missing
    // key is parsed as 'null', so the script answers false and the polling goes on.
    ASSERT_TRUE(t::wait_until(
        [&] {
          return wd.execute(
                     "const d = JSON.parse(localStorage.getItem('calvorin.quoteDraft.default.new') || 'null');"
                     "return !!d && d.items[0].unit_price === 750 && d.client === 'Atelier Mésange';") == true;
        },
        10s, 100ms));
    // Local storage reaches the disk a moment after the write: until the core has answered each one.
    EXPECT_EQ(wd.execute_async("const done = arguments[0]; "
                               "window.__calvorinStockage.ecrituresTerminees().then(() => done(true), (e) => done(String(e)));"),
              true);
  }
  {
    t::WebDriverSession wd(desktop.env());
    ASSERT_TRUE(wd.ok()) << wd.error();
    ASSERT_TRUE(t::screen_shown(wd, 60s));
    // Filled anew at each poll and kept afterwards: the download step compares with ok[0] to tell
    // its own notice from this one.
    json ok;
    EXPECT_TRUE(t::wait_until(
        [&] {
          ok = t::notices_of_tone(wd, "ok");
          return ok.is_array() && !ok.empty();
        },
        20s, 200ms));
    EXPECT_EQ(ok, json::array({"Le devis en cours à la fermeture de Calvorin est enregistré en brouillon (" + number + ")."}));
    json quotes = t::stored_list(wd, "calvorin.local_quotes");
    ASSERT_EQ(quotes.size(), 1u) << quotes.dump();
    EXPECT_EQ(quotes[0]["status"], "draft");
    EXPECT_EQ(quotes[0]["client"], "Atelier Mésange");
    EXPECT_EQ(quotes[0]["total_ht"], 1500);
    // The draft now lives on as a stored quote, so its own key must be gone.
    EXPECT_TRUE(wd.execute("return localStorage.getItem('calvorin.quoteDraft.default.new')").is_null());

    wd.execute("location.hash = '#/devis';");
    ASSERT_TRUE(t::element_shown(wd, "tr[data-devis] [title=\"Télécharger en PDF\"]", 20s));
    ASSERT_TRUE(t::click_element(wd, "tr[data-devis] [title=\"Télécharger en PDF\"]"));
    const std::string issued = quotes[0]["issued_at"];
    const std::string file = "Devis " + number + " - Atelier Mésange - 1500 EUR - " + issued + ".pdf";
    json done;
    // Ends on a new "ok" notice, but also on a warning or an error, so a failed export does not
    // use up the 200 seconds; the check after it then prints all three lists.
    EXPECT_TRUE(t::wait_until(
        [&] {
          done = t::notices_of_tone(wd, "ok");
          json warn = t::notices_of_tone(wd, "warn"), err = t::notices_of_tone(wd, "error");
          return (done.is_array() && !done.empty() && done.back() != ok[0]) || (warn.is_array() && !warn.empty()) ||
                 (err.is_array() && !err.empty());
        },
        200s, 250ms))
        << done.dump();
    EXPECT_EQ(done.back(), "PDF téléchargé : " + file) << done.dump() << t::notices_of_tone(wd, "warn").dump() << t::notices_of_tone(wd, "error").dump();
    const fs::path pdf = desktop.downloads / file;
    ASSERT_TRUE(fs::exists(pdf)) << pdf;
    std::string head = t::read_file(pdf).substr(0, 5);
    EXPECT_EQ(head, "%PDF-");
    std::string text = t::run({"pdftotext", pdf.string(), "-"}).out;
    // Without text from pdftotext the content checks are skipped, and the test rests on the file's
    // name and its first five bytes.
    if (!text.empty()) {
      EXPECT_NE(text.find(number), std::string::npos) << text;
      EXPECT_NE(text.find("Charpente du préau"), std::string::npos) << text;
    }
  }
}
