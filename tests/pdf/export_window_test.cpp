// The PDF export of the real program, called from its page as the interface
// calls it: through the web view, and through the browser when the web view
// is turned off. Files are read back with poppler's tools.
#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"
#include "webdriver.h"

namespace t = calvorin::testing;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Builds an invoice whose row count decides the page count: 3 rows fit on one A4 page and 45 need
// two. The title is inserted as it is, so the caller must encode "&" first. The last paragraph
// lets a test see that the end of the document was printed.
std::string page(const std::string& title, int rows) {
  std::string html = "<!DOCTYPE html><html lang=\"fr\"><head><meta charset=\"utf-8\"><title>" + title +
                     "</title><style>@page{size:A4;margin:0}body{font-family:sans-serif;margin:20mm}"
                     "td{border:1px solid #888;padding:4px}</style></head><body><h1>Facture F-2026-0042</h1>"
                     "<p>Prestation de conseil — Élodie</p><table>";
  for (int i = 1; i <= rows; ++i)
    html += "<tr><td>Ligne " + std::to_string(i) + "</td><td>1</td><td>120,00 €</td></tr>";
  html += "</table><p>Fin du document</p></body></html>";
  return html;
}

std::string info(const fs::path& pdf) { return t::run({"pdfinfo", pdf.string()}).out; }
std::string text(const fs::path& pdf) { return t::run({"pdftotext", "-layout", pdf.string(), "-"}).out; }

// Runs the real program in a home and a temporary folder of its own. wd is declared last so that
// it is destroyed first, ending the session before the folders it uses go away.
struct Program {
  t::DesktopHome desktop;
  t::TempDir tmp;  // the program's temporary folder
  std::unique_ptr<t::WebDriverSession> wd;

  explicit Program(std::map<std::string, std::string> extra) {
    // Set after the caller's variables are received, so it replaces a TMPDIR given among them.
    extra["TMPDIR"] = tmp.path().string();
    wd = std::make_unique<t::WebDriverSession>(desktop.env(extra));
  }

  // Started from the page, then polled: a cold browser may take longer than
  // one script call may last.
  json export_pdf(const std::string& html, const fs::path& out) {
    // The result is reset to null first, so a later export can't pick up the previous answer. The
    // call returns at once and the promise later stores either ok or err. The HTML travels as an
    // argument and needs no quoting in the script.
    wd->execute(R"(
      window.__essaiPdf = null;
      window.__CALVORIN__.invoke('pdf_export_via_chromium', { input: { html: arguments[0], out_path: arguments[1] } })
        .then((v) => { window.__essaiPdf = { ok: v }; }, (e) => { window.__essaiPdf = { err: String(e) }; });
    )",
                json::array({html, out.string()}));
    // A busy machine may make one poll fail; the next one tells.
    json r;
    t::wait_until(
        [&] {
          // Anything but an object with ok or err means not finished yet. If the 200 seconds run
          // out, the last value read is returned and the caller's comparison fails on it.
          r = wd->execute("return window.__essaiPdf;");
          return r.is_object() && (r.contains("ok") || r.contains("err"));
        },
        std::chrono::seconds(200), std::chrono::milliseconds(500));
    return r;
  }

  // Entries left in the private work folder.
  std::vector<std::string> leftovers() {
    // Looks one level below the temporary folder, so the work folder's name isn't needed. The
    // diagnostics file counts here too, because a successful export should leave none.
    std::vector<std::string> out;
    std::error_code ec;
    for (auto& dir : fs::directory_iterator(tmp.path(), ec))
      for (auto& e : fs::directory_iterator(dir.path(), ec)) out.push_back(e.path().filename().string());
    return out;
  }

  std::string journal() { return t::read_file(desktop.home.app_dir() / "calvorin.log"); }
};

// The spaces match pdfinfo's columns, and the closing line break makes the match exact: without
// it, "1" would also accept 12 pages.
void expect_pdf(const fs::path& pdf, const std::string& title, int pages) {
  std::string i = info(pdf);
  EXPECT_NE(i.find("Title:           " + title + "\n"), std::string::npos) << i;
  EXPECT_NE(i.find("Pages:           " + std::to_string(pages) + "\n"), std::string::npos) << i;
  EXPECT_NE(i.find("(A4)"), std::string::npos) << i;
  std::string txt = text(pdf);
  EXPECT_NE(txt.find("Facture F-2026-0042"), std::string::npos) << txt;
  EXPECT_NE(txt.find("Élodie"), std::string::npos) << txt;
  EXPECT_NE(txt.find("Fin du document"), std::string::npos) << txt;
}

bool tools_present() { return t::webdriver_available() && t::tool_present("pdfinfo"); }

}  // namespace

TEST(PdfExportWindow, ThroughTheWebView) {
  if (!tools_present()) GTEST_SKIP() << "WebKitWebDriver ou pdfinfo absent";
  Program p(std::map<std::string, std::string>{});
  ASSERT_TRUE(p.desktop.x.ok());
  ASSERT_TRUE(p.wd->ok()) << p.wd->error();
  t::TempDir out;

  // The first path lies in a folder that doesn't exist yet, so the export has to create it.
  struct Case {
    const char* name;
    std::string title;
    int rows;
    int pages;
    fs::path path;
  } cases[] = {
      {"small", "Facture F-2026-0042 — Élodie & Cie", 3, 1, out.path() / "Factures" / "petite.pdf"},
      {"two pages", "Facture F-2026-0043", 45, 2, out.path() / "deux pages.pdf"},
      // Characters that end a file address unless encoded.
      {"path with # and %", "Devis D-1", 3, 1, out.path() / "n°#1 100% ?.pdf"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string html = page(c.title, c.rows);
    // The title needs "&amp;" in HTML, while the PDF is expected to show a plain "&". The loop
    // ends because the replacement no longer contains an ampersand between two spaces.
    for (std::string::size_type at; (at = html.find(" & ")) != std::string::npos;) html.replace(at, 3, " &amp; ");
    json r = p.export_pdf(html, c.path);
    // The program must answer with the very path it was given, accents and signs included.
    ASSERT_EQ(r, json({{"ok", c.path.string()}}));
    expect_pdf(c.path, c.title, c.pages);
  }
  std::string j = p.journal();
  // The web view is the normal engine, so its success is logged as information; the fallback's is
  // a warning.
  EXPECT_NE(j.find("[INFO] export-pdf — PDF produit — moteur=webview2 durée="), std::string::npos) << j;
  EXPECT_NE(j.find(" s chargement=chaîne — Facture F-2026-0043"), std::string::npos) << j;
  EXPECT_TRUE(p.leftovers().empty()) << p.leftovers().front();
}

TEST(PdfExportWindow, ThroughTheBrowserWhenTheWebViewIsOff) {
  if (!tools_present()) GTEST_SKIP() << "WebKitWebDriver ou pdfinfo absent";
  // The spaces around the 1 check that the switch is trimmed; the journal below shows it as "=1".
  Program p(std::map<std::string, std::string>{{"CALVORIN_TEST_PDF_SANS_WEBVIEW2", " 1 "}});
  ASSERT_TRUE(p.desktop.x.ok());
  ASSERT_TRUE(p.wd->ok()) << p.wd->error();
  t::TempDir out;
  struct Case {
    const char* name;
    int rows;
    int pages;
  } cases[] = {{"small", 3, 1}, {"two pages", 45, 2}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // "#" and "%" go into the name here as well, giving "small #%.pdf", because the browser engine
    // works with file addresses.
    fs::path dest = out.path() / (std::string(c.name) + " #%.pdf");
    json r = p.export_pdf(page("Facture F-2026-0042", c.rows), dest);
    ASSERT_EQ(r, json({{"ok", dest.string()}}));
    expect_pdf(dest, "Facture F-2026-0042", c.pages);
    // The browser writes its own name as Creator, so this shows that the delivered file was
    // stamped.
    EXPECT_NE(info(dest).find("Creator:         Calvorin\n"), std::string::npos) << info(dest);
  }
  std::string j = p.journal();
  EXPECT_NE(j.find("[AVERT] export-pdf — PDF produit — moteur=edge (secours) durée="), std::string::npos) << j;
  EXPECT_NE(j.find("cause vue web : désactivé pour le test (CALVORIN_TEST_PDF_SANS_WEBVIEW2=1)"), std::string::npos)
      << j;
  EXPECT_TRUE(p.leftovers().empty()) << p.leftovers().front();
}
