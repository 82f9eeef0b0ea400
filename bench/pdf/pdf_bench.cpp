// A two-page A4 invoice exported warm through the program's web view and
// cold through the installed browser, in the same run. The invoice uses the
// interface's Latin-subset Inter Tight files (system fonts when the
// interface's packages are not installed: see the "fonts" label). Then the
// interface's own invoice page (its embedded fonts), one and three pages,
// through both engines, with the size limits beside the sizes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

#include "pdf_webview2/export.h"
#include "test_support.h"
#include "webdriver.h"

namespace t = calvorin::testing;
namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

struct Fixture {
  t::TempDir dir;
  std::string html;
  // True as soon as one of the two weights was copied; it only chooses the label of the warm
  // benchmark.
  bool own_fonts = false;

  Fixture() {
    std::string faces;
    for (const char* weight : {"400", "700"}) {
      fs::path src = fs::path(FONTS_DIR) / (std::string("inter-tight-latin-") + weight + "-normal.woff2");
      // With an error code, a missing font file does not throw: that weight gets no @font-face
      // rule and the text falls back to sans-serif.
      std::error_code ec;
      fs::copy_file(src, dir.path() / src.filename(), ec);
      if (ec) continue;
      own_fonts = true;
      faces += "@font-face{font-family:'Inter Tight';font-weight:" + std::string(weight) + ";src:url('file://" +
               (dir.path() / src.filename()).string() + "') format('woff2');}";
    }
    html = "<!DOCTYPE html><html lang=\"fr\"><head><meta charset=\"utf-8\"><title>Facture F-2026-0042 — Atelier "
           "Durand</title><style>" +
           faces +
           "@page{size:A4;margin:0}body{font-family:'Inter Tight',sans-serif;font-size:10pt;margin:16mm;color:#1d2433}"
           "h1{font-size:20pt;margin:0 0 4mm}table{width:100%;border-collapse:collapse;margin:6mm 0}"
           "th{background:#eef1f6;text-align:left}th,td{padding:2mm;border-bottom:1px solid #d5dae3}"
           "td.n{text-align:right}.tot{margin-left:auto;width:70mm}.mentions{font-size:8pt;color:#555}</style></head>"
           "<body><header><h1>Facture F-2026-0042</h1><p><b>Atelier Durand</b><br>12 rue des Lilas, 69003 Lyon<br>"
           "SIRET 123 456 789 00012 — TVA non applicable, art. 293 B du CGI</p><p><b>Client :</b> Société Martin & "
           "fils<br>4 avenue Foch, 75016 Paris</p><p>Émise le 16/12/2026 — échéance le 15/01/2027</p></header>"
           "<table><thead><tr><th>Désignation</th><th>Qté</th><th>Prix unitaire HT</th><th>Total HT</th></tr></thead>"
           "<tbody>";
    // 38 lines at 300 € make the 11 400,00 € written as fixed text in the totals below; changing
    // the number of lines means changing that text too.
    for (int i = 1; i <= 38; ++i)
      html += "<tr><td>Prestation n° " + std::to_string(i) +
              " — conception, réalisation et suivi</td><td class=n>2</td><td class=n>150,00 €</td>"
              "<td class=n>300,00 €</td></tr>";
    html += "</tbody></table><table class=tot><tr><td>Total HT</td><td class=n>11 400,00 €</td></tr><tr><td><b>Net à "
            "payer</b></td><td class=n><b>11 400,00 €</b></td></tr></table><p class=mentions>En cas de retard de "
            "paiement, une pénalité égale à trois fois le taux d'intérêt légal est exigible, ainsi qu'une indemnité "
            "forfaitaire de 40 € pour frais de recouvrement. Pas d'escompte pour paiement anticipé.</p></body></html>";
  }
};

// Static, so the font directory remains until the process ends and every benchmark exports the
// same html.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// The order of the members matters: the session's initialiser reads display_home's environment,
// and at destruction the session ends before the home it runs in.
struct Program {
  t::DisplayHome display_home;
  std::unique_ptr<t::WebDriverSession> wd = std::make_unique<t::WebDriverSession>(display_home.env());

  // Milliseconds measured in the page around the call; negative on failure.
  double export_ms(const std::string& html, const fs::path& out) {
    // WebDriver adds its completion callback as the last argument, after the html and the path.
    // Both clock readings are taken in the page, so the driver's own round trip is not counted.
    json r = wd->execute_async(R"(
      const done = arguments[arguments.length - 1];
      const t0 = performance.now();
      window.__CALVORIN__.invoke('pdf_export_via_chromium', { input: { html: arguments[0], out_path: arguments[1] } })
        .then(() => done(performance.now() - t0), (e) => done(-1));
    )",
                               json::array({html, out.string()}));
    // A result that is not a number, such as an error returned by the driver, is reported as -1,
    // like a rejected export.
    return r.is_number() ? r.get<double>() : -1;
  }
};

// Pages as poppler reads them (0 without pdfinfo).
double pages(const fs::path& pdf) {
  std::string info = t::run({"pdfinfo", pdf.string()}).out;
  // For "Pages:           2" the text after the six characters of the label is read, and stod
  // skips the blanks to give 2.
  auto at = info.find("Pages:");
  return at == std::string::npos ? 0 : std::stod(info.substr(at + 6));
}

// Mean seconds of the warm export, left by the web view benchmark for the browser one to compute
// its ratio. Zero means it has not been measured, for instance when a filter left it out.
double g_webview_s = 0;
// The same mean for the interface's own invoice, by number of pages.
std::map<int, double> g_page_webview_s;

// The interface's invoice pages (one and three pages), built by the
// interface's test page and read from the program's window.
const std::map<int, std::string>& invoice_pages() {
  // Runs once. A failure at any step returns an empty map, which is kept for the rest of the
  // process: the build is not tried again and the benchmarks that need the pages skip.
  static std::map<int, std::string> pages = [] {
    std::map<int, std::string> out;
    t::TempDir dir;
    const fs::path front = fs::path(SOURCE_DIR) / "frontend";
    auto r = t::run({"node", (front / "e2e" / "pages" / "construire-apercu.mjs").string(), dir.path().string(), "impression"},
                    {}, std::chrono::seconds(240));
    if (r.exit_code != 0) return out;
    // This program serves only to evaluate the built script in a real window; it is closed when
    // the lambda returns, before any measurement.
    Program p;
    if (!p.wd->ok()) return out;
    // The script has to run first, since the next call reads the documents from the window. If
    // they are absent, the answer is not an object and the map stays empty.
    p.wd->execute(t::read_file(dir.path() / "impression.js"));
    json docs = p.wd->execute("return window.__documentsImprimes;");
    if (!docs.is_object()) return out;
    // A missing document becomes an empty string, which the benchmarks treat as a page that was
    // not built.
    out[1] = docs.value("facture", "");
    out[3] = docs.value("facture3", "");
    return out;
  }();
  return pages;
}

// The size the interface's invoice may weigh, by pages.
double size_limit(int pages) { return pages == 1 ? 150 * 1024 : 250 * 1024; }

void BM_InvoicePageWebViewWarm(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto it = invoice_pages().find(n);
  if (it == invoice_pages().end() || it->second.empty()) return state.SkipWithError("page de facture non construite (node ?)");
  Program p;
  if (!p.wd->ok()) return state.SkipWithError("programme non démarré");
  t::TempDir out;
  fs::path dest = out.path() / "facture.pdf";
  // An untimed first export warms the web view and shows a failure early, so the mean covers only
  // later exports.
  if (p.export_ms(it->second, dest) < 0) return state.SkipWithError("premier export en échec");
  double total = 0;
  for (auto _ : state) {
    double ms = p.export_ms(it->second, dest);
    if (ms < 0) return state.SkipWithError("export en échec");
    // The library expects seconds: 420 ms measured in the page is recorded as 0.42.
    state.SetIterationTime(ms / 1000);
    total += ms / 1000;
  }
  g_page_webview_s[n] = total / static_cast<double>(state.iterations());
  // Each export writes to the same path, so the size and the page count describe the last one.
  state.counters["octets"] = static_cast<double>(fs::file_size(dest));
  state.counters["limite_octets"] = size_limit(n);
  state.counters["pages"] = pages(dest);
}

void BM_InvoicePageBrowserCold(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto it = invoice_pages().find(n);
  if (it == invoice_pages().end() || it->second.empty()) return state.SkipWithError("page de facture non construite (node ?)");
  t::TempDir out;
  fs::path dest = out.path() / "facture.pdf";
  double total = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    // Called directly in this process with a null first argument, so no Program is started. The
    // clock surrounds the whole call, including whatever the export has to start.
    auto r = calvorin::pdf::export_pdf(nullptr, {it->second, dest.string()});
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!r.ok()) return state.SkipWithError(r.error().c_str());
    state.SetIterationTime(s);
    total += s;
  }
  state.counters["octets"] = static_cast<double>(fs::file_size(dest));
  state.counters["pages"] = pages(dest);
  // Indexing the map creates a zero for a page count that was not measured, and the test then
  // leaves the ratio out. A cold mean of 1.2 s over a warm mean of 0.3 s gives 4.
  if (g_page_webview_s[n] > 0)
    state.counters["x_webview"] = total / static_cast<double>(state.iterations()) / g_page_webview_s[n];
}

void BM_PdfWebViewWarm(benchmark::State& state) {
  Program p;
  if (!p.wd->ok()) return state.SkipWithError("programme non démarré");
  t::TempDir out;
  fs::path dest = out.path() / "facture.pdf";
  // This call also builds the fixture when it is the first to need it, which keeps the font copies
  // out of the timed exports.
  if (p.export_ms(fixture().html, dest) < 0) return state.SkipWithError("premier export en échec");
  double total = 0;
  for (auto _ : state) {
    double ms = p.export_ms(fixture().html, dest);
    if (ms < 0) return state.SkipWithError("export en échec");
    state.SetIterationTime(ms / 1000);
    total += ms / 1000;
  }
  g_webview_s = total / static_cast<double>(state.iterations());
  state.counters["octets"] = static_cast<double>(fs::file_size(dest));
  state.counters["pages"] = pages(dest);
  state.SetLabel(fixture().own_fonts ? "fonts=Inter Tight latin woff2" : "fonts=system");
}

void BM_PdfBrowserCold(benchmark::State& state) {
  t::TempDir out;
  fs::path dest = out.path() / "facture.pdf";
  double total = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto r = calvorin::pdf::export_pdf(nullptr, {fixture().html, dest.string()});
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!r.ok()) return state.SkipWithError(r.error().c_str());
    state.SetIterationTime(s);
    total += s;
  }
  state.counters["octets"] = static_cast<double>(fs::file_size(dest));
  state.counters["pages"] = pages(dest);
  if (g_webview_s > 0) state.counters["x_webview"] = total / static_cast<double>(state.iterations()) / g_webview_s;
}

}  // namespace

// Benchmarks run in the order they are registered, so the warm one comes first and its mean is
// ready for the cold one's ratio. With manual time, the figure shown is the one given to
// SetIterationTime.
BENCHMARK(BM_PdfWebViewWarm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PdfBrowserCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
// Both page counts run warm before either runs cold, for the same reason.
BENCHMARK(BM_InvoicePageWebViewWarm)->Arg(1)->Arg(3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_InvoicePageBrowserCold)->Arg(1)->Arg(3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
