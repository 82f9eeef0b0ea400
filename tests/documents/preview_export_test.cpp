// "Télécharger PDF" of the document preview inside the real program: the PDF
// lands in the download folder under its name and is remembered in the recent
// downloads; with both PDF engines off, the printable page is written, opened
// and announced instead. The preview page is the browser test's own page,
// built as one script and executed in the main window.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "test_support.h"
#include "webdriver.h"

namespace t = calvorin::testing;
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

const fs::path kFrontend = fs::path(CALVORIN_SOURCE_DIR) / "frontend";

// Built once per process: the test page as a self-contained script.
const std::string& preview_script() {
  static std::string script = [] {
    static t::TempDir out;
    auto r = t::run({"node", (kFrontend / "e2e" / "pages" / "construire-apercu.mjs").string(), out.path().string()},
                    {}, 240s);
    if (r.exit_code != 0) {
      ADD_FAILURE() << r.out << r.err;
      return std::string();
    }
    return t::read_file(out.path() / "apercu.js");
  }();
  return script;
}

// The printable page's fallback is reached with both PDF engines turned off.
std::map<std::string, std::string> engines(bool off) {
  return {{"CALVORIN_TEST_PDF_SANS_WEBVIEW2", off ? "1" : ""}, {"CALVORIN_TEST_PDF_SANS_EDGE", off ? "1" : ""}};
}

// Starts the preview in the program's main window and presses "Télécharger
// PDF"; returns the notices shown once the export has answered.
json download_from_preview(t::WebDriverSession& wd) {
  EXPECT_TRUE(t::screen_shown(wd, 60s));
  wd.execute(preview_script());
  EXPECT_TRUE(t::element_shown(wd, "#apercu-essai [data-feuille-apercu]", 20s));
  json title = wd.execute("return document.querySelector('#apercu-essai [role=dialog]').getAttribute('aria-label')");
  EXPECT_EQ(title, "Aperçu — facture F-2026-0042");
  wd.execute(R"(
    Array.from(document.querySelectorAll('#apercu-essai button'))
      .find((b) => b.textContent.includes('Télécharger PDF')).click();
  )");
  json notices = t::wait_for_notices(wd, "#apercu-essai ", 200s);
  EXPECT_FALSE(notices.empty());
  return notices;
}

// The files listed by the sidebar's downloads panel once the interface has
// started again (it reads the recent list when it loads).
json panel_files(t::WebDriverSession& wd) {
  const char* button = "[data-telechargements] button[title=\"Téléchargements récents\"]";
  EXPECT_TRUE(t::reload_page(wd, "localStorage.setItem('calvorin.onboarded', '1')", button));
  // The panel is opened again should the frame of the screen's loading
  // stand-in, which carries it too, give way to the screen's own.
  json files;
  t::wait_until(
      [&] {
        files = wd.execute(
            "return Array.from(document.querySelectorAll('[data-telechargements] [data-fichier]')).map((r) => r.getAttribute('data-fichier'))");
        if (files.is_array() && !files.empty()) return true;
        if (wd.execute("return !document.querySelector('[data-telechargements] [role=\"dialog\"]')") == true)
          t::click_element(wd, button);
        return false;
      },
      15s, 200ms);
  return files;
}

std::string pdfinfo(const fs::path& pdf) { return t::run({"pdfinfo", pdf.string()}).out; }

}  // namespace

using PreviewExport = t::DesktopTest;

TEST_F(PreviewExport, DownloadPdfWritesTheFileAndRemembersIt) {
  if (!t::tool_present("node") || !t::tool_present("pdfinfo") || !fs::exists(kFrontend / "node_modules")) GTEST_SKIP() << "node, pdfinfo ou node_modules absents";
  ASSERT_FALSE(preview_script().empty()) << "construction de la page d'essai impossible";
  t::WebDriverSession wd(desktop.env(engines(false)));
  ASSERT_TRUE(wd.ok()) << wd.error();

  json notices = download_from_preview(wd);
  ASSERT_EQ(notices, json::array({{{"tone", "ok"}, {"text", "PDF téléchargé — ouverture…"}}}));

  const fs::path pdf = desktop.downloads / "facture-f-2026-0042.pdf";
  ASSERT_TRUE(fs::exists(pdf));
  std::string info = pdfinfo(pdf);
  EXPECT_NE(info.find("Title:           FACTURE F-2026-0042 — Atelier Nord\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
  EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
  // Printed with the page's own fonts, none taken from the system.
  std::string fonts = t::run({"pdffonts", pdf.string()}).out;
  EXPECT_NE(fonts.find("+Inter-Regular"), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("+InterTight-"), std::string::npos) << fonts;
  EXPECT_EQ(fonts.find("DejaVu"), std::string::npos) << fonts;

  json recent = t::stored_list(wd, "calvorin.downloads");
  ASSERT_TRUE(recent.is_array() && !recent.empty()) << recent.dump();
  EXPECT_EQ(recent[0]["filename"], "facture-f-2026-0042.pdf");
  EXPECT_EQ(recent[0]["full_path"], pdf.string());
  EXPECT_EQ(recent[0]["mime"], "application/pdf");
  EXPECT_EQ(recent[0]["size_kb"], static_cast<int>(std::lround(fs::file_size(pdf) / 1024.0)));

  EXPECT_EQ(panel_files(wd), json::array({"facture-f-2026-0042.pdf"}));

  // The PDF is opened once written.
  EXPECT_TRUE(t::wait_until([&] { return fs::exists(desktop.opened); }, 10s));
  EXPECT_EQ(t::read_file(desktop.opened), pdf.string() + "\n");
}

TEST_F(PreviewExport, WithoutAnyEngineThePrintablePageOpensWithTheNotice) {
  if (!t::tool_present("node") || !fs::exists(kFrontend / "node_modules")) GTEST_SKIP() << "node ou node_modules absents";
  ASSERT_FALSE(preview_script().empty()) << "construction de la page d'essai impossible";
  t::WebDriverSession wd(desktop.env(engines(true)));
  ASSERT_TRUE(wd.ok()) << wd.error();

  json notices = download_from_preview(wd);
  ASSERT_EQ(notices.size(), 1u) << notices.dump();
  EXPECT_EQ(notices[0]["tone"], "warn");
  const std::string text = notices[0]["text"];
  EXPECT_EQ(text.rfind("La génération automatique du PDF a échoué — ", 0), 0u) << text;
  const std::string tail = ". Le document vient de s'ouvrir dans votre navigateur : faites Ctrl+P puis « Enregistrer au format PDF ».";
  ASSERT_GT(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;

  const fs::path page = desktop.downloads / "facture-f-2026-0042-a-imprimer.html";
  ASSERT_TRUE(fs::exists(page));
  EXPECT_EQ(json(t::read_file(page)), wd.execute("return window.__html"));
  EXPECT_FALSE(fs::exists(desktop.downloads / "facture-f-2026-0042.pdf"));
  EXPECT_TRUE(t::wait_until([&] { return fs::exists(desktop.opened); }, 10s));
  EXPECT_EQ(t::read_file(desktop.opened), page.string() + "\n");

  json recent = t::stored_list(wd, "calvorin.downloads");
  ASSERT_TRUE(recent.is_array() && !recent.empty()) << recent.dump();
  EXPECT_EQ(recent[0]["filename"], "facture-f-2026-0042-a-imprimer.html");
  EXPECT_EQ(recent[0]["mime"], "text/html");

  EXPECT_EQ(panel_files(wd), json::array({"facture-f-2026-0042-a-imprimer.html"}));

  // The cause goes to the journal with the export's source.
  std::string journal = t::read_file(desktop.home.app_dir() / "calvorin.log");
  EXPECT_TRUE(std::regex_search(journal, std::regex(R"(\[ERREUR\] export-pdf — )"))) << journal;
}
