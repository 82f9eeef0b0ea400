// The web-view engine's waits and causes, over a stand-in print view that
// plays the shell's part (the real one is driven in the window tests).
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "pdf_webview2/webview.h"
#include "shell/headless.h"
#include "shell/pdf_view.h"
#include "test_support.h"

namespace t = calvorin::testing;
namespace fs = std::filesystem;
using namespace calvorin;
using namespace calvorin::pdf;
using std::chrono::milliseconds;

namespace {

// A small well-formed PDF (the engine finishes it with qpdf).
std::string pdf_titled(const std::string& title) {
  // Object numbers are the positions in this list plus one, and the references such as "3 0 R"
  // depend on that order. The title goes between parentheses unescaped, so it must hold no
  // backslash and no unpaired parenthesis.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 5 0 R >>", "<< /Title (" + title + ") >>",
      "<< /Length 0 >>\nstream\n\nendstream"};
  std::string s = "%PDF-1.4\n";
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // The cross-reference table needs the byte offset at which each object starts, so it is noted
    // before the object is appended.
    at.push_back(s.size());
    s += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  while (s.size() < 420) s += "% remplissage\n";
  // Taken after the padding, since startxref must give the exact place of the table.
  const std::size_t xref = s.size();
  s += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (auto o : at) {
    // An entry is exactly 20 bytes: ten digits, a space, five digits, a space, the letter, a space
    // and the line feed. The buffer leaves room for the final NUL.
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    s += line;
  }
  return s + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R /Info 4 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
}

struct Script {
  // Receives the number of the probe, counted from 0: by default the first two find the page still
  // loading and the third finds it ready.
  std::function<std::string(int)> state = [](int n) { return n < 2 ? "dom" : "pret"; };
  std::string printed_title = "Facture F-1";
  bool print_answers = true;
  milliseconds print_delay{0};
  std::string failure_during_print = {};
};

// What the view did, kept by the application because the view is gone when the test looks. The
// counters are atomic since the tests read them while an export may still be running on another
// thread.
struct Seen {
  std::atomic<int> destroyed{0};
  std::atomic<int> probes{0};
  std::string url;
  bool in_memory = false;
};

class FakeView : public shell::PdfView {
 public:
  FakeView(const Script& s, Seen& seen) : s_(s), seen_(seen) {}
  std::optional<std::string> load(std::optional<std::string> html, std::string url, std::string, FailureSink f,
                                  Answer done) override {
    seen_.in_memory = html.has_value();
    seen_.url = url;
    failures_ = std::move(f);
    // Answers before load returns, so the waits of the engine must accept an answer that comes
    // during the call itself.
    done(true, {});
    return std::nullopt;
  }
  std::optional<std::string> run_script(std::string script, Answer done) override {
    EXPECT_NE(script.find("calvorin-pdf"), std::string::npos);
    done(true, s_.state(seen_.probes++));
    return std::nullopt;
  }
  std::optional<std::string> print_to_pdf(std::string path, shell::PrintMargins, Answer done) override {
    // Reported before the printing thread starts, and the print then still succeeds. The failure
    // must win over that success in the cause given.
    if (!s_.failure_during_print.empty()) failures_(s_.failure_during_print);
    // Answered from another thread, as the main loop does.
    printer_ = std::thread([this, path, done = std::move(done)]() mutable {
      std::this_thread::sleep_for(s_.print_delay);
      t::write_file(path, pdf_titled(s_.printed_title));
      if (s_.print_answers) done(true, {});
      // an unanswered request is released with the view's work
    });
    return std::nullopt;
  }
  ~FakeView() override {
    // The thread uses members of this view, so it must end before they do. Destroying a
    // std::thread that is still joinable would also terminate the process.
    if (printer_.joinable()) printer_.join();
  }
  void destroy() override { ++seen_.destroyed; }

 private:
  Script s_;
  Seen& seen_;
  FailureSink failures_;
  std::thread printer_;
};

struct FakeApp : shell::HeadlessApp {
  Script script;
  Seen seen;
  milliseconds window_delay{0};
  bool has_windows() const override { return true; }
  std::unique_ptr<shell::PdfView> create_pdf_view(const std::string& label) override {
    // The label is "pdf-" followed by 32 characters, 36 in all.
    EXPECT_EQ(label.rfind("pdf-", 0), 0u);
    EXPECT_EQ(label.size(), 36u);
    // Holds up the creation itself, before any view exists, to play a window that is slow to open.
    std::this_thread::sleep_for(window_delay);
    return std::make_unique<FakeView>(script, seen);
  }
};

// Limits short enough for a test. The expected messages quote them ("après 1 s", "en 1 s"), and
// the delays of the cases are chosen against them: a print of 1300 ms exceeds the 1000 ms allowed
// here. Change them together.
WebviewLimits quick() {
  WebviewLimits l;
  l.lock = milliseconds(1000);
  l.window = milliseconds(1000);
  l.request = milliseconds(500);
  l.first_state = milliseconds(1000);
  l.probing = milliseconds(2000);
  l.resources = milliseconds(1000);
  l.print = milliseconds(1000);
  l.step = milliseconds(10);
  return l;
}

}  // namespace

TEST(PdfWebView, CausesAndSuccess) {
  // An empty cause means that success is expected, and remark is compared only then. The script
  // error sends 130 letters and expects 120 back, which checks that a long message is cut.
  struct Case {
    const char* name;
    Script script;
    std::string cause;  // empty: success
    std::string remark;
  } cases[] = {
      {"ready", {}, "", ""},
      {"fonts never settle", {[](int) { return std::string("ressources"); }}, "",
       "polices ou images non chargées après 1 s : impression avec les polices disponibles"},
      {"another page", {[](int) { return std::string("autre"); }},
       "document non chargé après 1 s (dernier état : page vierge ou page d'erreur au lieu du document)", ""},
      {"still loading", {[](int) { return std::string("dom"); }},
       "document non chargé après 1 s (dernier état : chargement en cours)", ""},
      {"script error", {[](int) { return "erreur:" + std::string(130, 'e'); }},
       "script de contrôle en erreur (" + std::string(120, 'e') + ")", ""},
      {"renderer ends while printing", {.failure_during_print = "un processus de la vue web s'est arrêté pendant la génération (type 1)"},
       "un processus de la vue web s'est arrêté pendant la génération (type 1)", ""},
      {"print never answers", {.print_answers = false}, "la fenêtre de génération a été fermée prématurément", ""},
      {"print too slow", {.print_delay = milliseconds(1300)}, "pas de réponse de la vue web en 1 s", ""},
      {"wrong document printed", {.printed_title = "about:blank"},
       "PDF produit mais invalide : le navigateur a imprimé une autre page que le document (titre obtenu : « "
       "about:blank »)",
       ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    t::TempDir d;
    // A new application for each case, so that the count of destroyed views starts from 0.
    FakeApp app;
    app.script = c.script;
    auto r = print_with_webview2(app, "<title>Facture F-1</title>", d.path() / "w.html", d.path() / "o.pdf", "tok",
                                 "Facture F-1", quick());
    if (c.cause.empty()) {
      ASSERT_TRUE(std::holds_alternative<WebviewSuccess>(r)) << std::get<std::string>(r);
      auto& ok = std::get<WebviewSuccess>(r);
      EXPECT_EQ(ok.mode, "chaîne");
      EXPECT_EQ(ok.remark, c.remark);
      EXPECT_EQ(ok.output, d.path() / "o.pdf");
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(r));
      EXPECT_EQ(std::get<std::string>(r), c.cause);
    }
    // Whatever the outcome, the view is destroyed exactly once: 0 would be a leak and 2 a double
    // release.
    EXPECT_EQ(app.seen.destroyed, 1);
  }
}

TEST(PdfWebView, LargeDocumentsLoadFromTheWorkFile) {
  t::TempDir d;
  // The space, "#", "%" and "?" each have a meaning in a URL or are not allowed there, so they
  // must be escaped for the view to find the file.
  fs::path work = d.path() / "n° #1 100%?.html";
  std::string big(kInMemoryLimit + 1, 'x');
  {
    FakeApp app;
    // The work file does not exist yet. The cause is found after the view was created, hence the
    // one destruction expected below.
    auto r = print_with_webview2(app, big, work, d.path() / "o.pdf", "tok", "", quick());
    EXPECT_EQ(std::get<std::string>(r), "fichier de travail absent (dossier temporaire inaccessible ?)");
    EXPECT_EQ(app.seen.destroyed, 1);
  }
  t::write_file(work, big);
  // Both sides of the boundary: a document of exactly kInMemoryLimit bytes is still passed as a
  // string, one byte more goes through the file. The URL is the same in both cases.
  for (std::size_t size : {kInMemoryLimit, kInMemoryLimit + 1}) {
    FakeApp app;
    auto r = print_with_webview2(app, std::string(size, 'x'), work, d.path() / "o.pdf", "tok", "", quick());
    ASSERT_TRUE(std::holds_alternative<WebviewSuccess>(r)) << std::get<std::string>(r);
    EXPECT_EQ(std::get<WebviewSuccess>(r).mode, size == kInMemoryLimit ? "chaîne" : "fichier");
    EXPECT_EQ(app.seen.in_memory, size == kInMemoryLimit);
    EXPECT_EQ(app.seen.url, "file://" + d.path().string() + "/n°%20%231%20100%25%3F.html");
  }
}

TEST(PdfWebView, LateWindowIsDestroyedByItsBuilder) {
  t::TempDir d;
  FakeApp app;
  // Longer than the 1000 ms allowed for the window, so the export gives up while the view is still
  // being created.
  app.window_delay = milliseconds(1500);
  auto r = print_with_webview2(app, "<p>", d.path() / "w.html", d.path() / "o.pdf", "tok", "", quick());
  EXPECT_EQ(std::get<std::string>(r), "la fenêtre de génération n'a pas été créée en 1 s");
  // The export has already returned, so the destruction has to be waited for. The wait also keeps
  // app alive until the late builder has used it.
  EXPECT_TRUE(t::wait_until([&] { return app.seen.destroyed == 1; }, std::chrono::seconds(5)));
  EXPECT_EQ(app.seen.probes, 0);
}

TEST(PdfWebView, OneExportAtATime) {
  t::TempDir d;
  FakeApp slow;
  slow.script.print_delay = milliseconds(2500);
  WebviewLimits long_print = quick();
  // The first print takes 2500 ms and is allowed 5000, so it succeeds. The second export waits
  // only 1000 ms for its turn and gives up well before that.
  long_print.print = milliseconds(5000);
  std::thread first([&] {
    auto r = print_with_webview2(slow, "<p>", d.path() / "w1.html", d.path() / "o1.pdf", "tok", "", long_print);
    EXPECT_TRUE(std::holds_alternative<WebviewSuccess>(r));
  });
  // A probe proves that the first export is past the lock. Without this wait the second could
  // start first and take it.
  ASSERT_TRUE(t::wait_until([&] { return slow.seen.probes > 0; }, std::chrono::seconds(5)));
  FakeApp second;
  auto r = print_with_webview2(second, "<p>", d.path() / "w2.html", d.path() / "o2.pdf", "tok", "", quick());
  EXPECT_EQ(std::get<std::string>(r), "une génération précédente ne s'est pas terminée");
  // Refused while waiting for the lock, before a view was created, so there is nothing to destroy.
  EXPECT_EQ(second.seen.destroyed, 0);
  first.join();
  // Released once: the next export gets the lock at once.
  auto again = print_with_webview2(second, "<p>", d.path() / "w2.html", d.path() / "o2.pdf", "tok", "", quick());
  EXPECT_TRUE(std::holds_alternative<WebviewSuccess>(again));
}
