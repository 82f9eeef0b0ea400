// The real printed documents (the interface's invoice and a three-page quote,
// with their embedded fonts) exported by the real program through each
// engine: sheet margins and the "page N / M" box of the page's own rule, the
// text read back as the page has it, each face embedded once, and the two
// engines' pages alike within a millimetre. Then pages reaching outside the
// document (a stand-in server, a local file) and a NUL in the output path.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>
#include <regex>
#include <sstream>

#include "test_support.h"
#include "webdriver.h"

namespace t = calvorin::testing;
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

const fs::path kFrontend = fs::path(CALVORIN_SOURCE_DIR) / "frontend";
constexpr double kMm = 72.0 / 25.4;

// The test page that builds the documents, as one script (once per process).
const std::string& documents_script() {
  // The initialiser runs node at the first call and the result is kept for the whole process. A
  // failed build is reported once and leaves an empty string, which later calls get again without
  // a new attempt, so a test checks for empty before it starts a program.
  static std::string script = [] {
    static t::TempDir out;
    auto r = t::run({"node", (kFrontend / "e2e" / "pages" / "construire-apercu.mjs").string(), out.path().string(),
                     "impression"},
                    {}, 240s);
    if (r.exit_code != 0) {
      ADD_FAILURE() << r.out << r.err;
      return std::string();
    }
    return t::read_file(out.path() / "impression.js");
  }();
  return script;
}

// One word as pdftotext places it, in points. The y axis starts at the top of the sheet and grows
// downwards, so y0 is the top edge and y1 the bottom edge. Pages count from 1.
struct Word {
  int page;
  double x0, y0, x1, y1;
  std::string text;
};

// Walks the XML from tag to tag in document order, so that each word gets the number of page tags
// met before it. A word element that does not fit the pattern is passed over.
std::vector<Word> words(const fs::path& pdf) {
  std::string xml = t::run({"pdftotext", "-bbox", pdf.string(), "-"}).out;
  std::vector<Word> out;
  int page = 0;
  static const std::regex word(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  std::size_t at = 0;
  while (true) {
    std::size_t p = xml.find("<page ", at), w = xml.find("<word ", at);
    if (p == std::string::npos && w == std::string::npos) break;
    // The nearer tag is handled first. With a page tag at 100 and a word tag at 180, the page is
    // counted, the search goes on from 106, and the word is then taken as part of that page.
    if (p != std::string::npos && (w == std::string::npos || p < w)) {
      ++page;
      at = p + 6;
      continue;
    }
    // The 7 added below is the length of the closing tag: the slice must hold the whole element
    // because regex_match accepts no partial match.
    std::size_t end = xml.find("</word>", w);
    std::smatch m;
    std::string one = xml.substr(w, end + 7 - w);
    if (std::regex_match(one, m, word))
      out.push_back({page, std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), m[5]});
    at = end + 7;
  }
  return out;
}

// Page 0 stands for the whole document. Another number is given as both first and last page, which
// limits the text to that sheet.
std::string text_of(const fs::path& pdf, int page = 0) {
  std::vector<std::string> argv = {"pdftotext"};
  if (page > 0) argv.insert(argv.end(), {"-f", std::to_string(page), "-l", std::to_string(page)});
  argv.insert(argv.end(), {pdf.string(), "-"});
  return t::run(argv).out;
}

// Gives 0 when pdfinfo prints no page count, for instance on an unreadable file. That differs from
// the count expected of any document here, so the comparison fails as it should.
int page_count(const fs::path& pdf) {
  std::smatch m;
  std::string info = t::run({"pdfinfo", pdf.string()}).out;
  return std::regex_search(info, m, std::regex(R"(Pages:\s+(\d+))")) ? std::stoi(m[1]) : 0;
}

// The words of the bottom box: the line that holds "page".
bool in_footer(const std::vector<Word>& all, const Word& w) {
  // Words of one line can differ slightly in height, hence the tolerance of one point on their top
  // edges.
  for (const auto& o : all)
    if (o.page == w.page && o.text == "page" && std::abs(o.y0 - w.y0) < 1) return true;
  return false;
}

// A row of text put together again from its words: x0 and y0 come from its leftmost word, x1 is
// the furthest right edge reached.
struct Line {
  int page;
  double x0, y0, x1;
  std::string text;  // its words without spaces
};

// Takes the words by value because it sorts them. The result runs page by page and from top to
// bottom, an order the comparison relies on to find the first line of a document and the last one
// of a sheet.
std::vector<Line> lines(std::vector<Word> w) {
  std::sort(w.begin(), w.end(), [](const Word& a, const Word& b) {
    return a.page != b.page ? a.page < b.page : std::abs(a.y0 - b.y0) > 1 ? a.y0 < b.y0 : a.x0 < b.x0;
  });
  std::vector<Line> out;
  for (const auto& x : w) {
    // A word opens a new line when its page changes or its top is more than a point away from that
    // of the line's first word. Joining without spaces makes "TO" and "TAL" equal to "TOTAL",
    // however the word was cut.
    if (out.empty() || out.back().page != x.page || std::abs(out.back().y0 - x.y0) > 1)
      out.push_back({x.page, x.x0, x.y0, x.x1, {}});
    out.back().text += x.text;
    out.back().x1 = std::max(out.back().x1, x.x1);
  }
  return out;
}

struct Printed {
  fs::path path;
  std::vector<Word> words;
};

// One run of the program with a desktop home of its own. The session is declared after the home
// and is therefore destroyed before it.
struct Program {
  t::DesktopHome desktop;
  std::unique_ptr<t::WebDriverSession> wd;

  explicit Program(bool webview) {
    // The engine is chosen through the environment, so it is fixed for the life of the process: an
    // empty value leaves the web view in use, "1" selects the browser. Testing both takes two
    // Programs.
    wd = std::make_unique<t::WebDriverSession>(
        desktop.env({{"CALVORIN_TEST_PDF_SANS_WEBVIEW2", webview ? "" : "1"}}));
  }

  json documents() {
    wd->execute(documents_script());
    return wd->execute("return window.__documentsImprimes;");
  }

  // The export is a promise, so its outcome is parked in a global of the page and polled every 300
  // ms. The global is reset first, otherwise the answer of an earlier export could be taken for
  // this one. After 200 s without an answer the result is null, which has neither "ok" nor "err".
  json export_pdf(const std::string& html, const std::string& out) {
    wd->execute(R"(
      window.__essaiPdf = null;
      window.__CALVORIN__.invoke('pdf_export_via_chromium', { input: { html: arguments[0], out_path: arguments[1] } })
        .then((v) => { window.__essaiPdf = { ok: v }; }, (e) => { window.__essaiPdf = { err: String(e) }; });
    )",
                json::array({html, out}));
    json r;
    t::wait_until(
        [&] {
          r = wd->execute("return window.__essaiPdf;");
          return r.is_object() && (r.contains("ok") || r.contains("err"));
        },
        200s, 300ms);
    return r;
  }
};

// What is expected of one document: key finds it in the object built by the page and names its
// PDF, kind_number opens the text of the bottom box, and pages is the exact number of sheets.
struct Document {
  const char* key;
  const char* kind_number;
  int pages;
  std::vector<std::string> texts;  // as the HTML has them
};

const Document kDocuments[] = {
    {"facture", "FACTURE F-2026-0042", 1,
     {"Total HT", "900,00 €", "TVA 20 %", "180,00 €", "1 080,00 €", "Net à payer", "F-2026-0042", "L441-10",
      "D441-5", "SIREN 123456789"}},
    {"devis", "DEVIS D-2026-0007", 3,
     {"Total à régler", "Total HT", "293 B", "D-2026-0007", "L441-10", "R-100", "SIREN 987654321"}},
};

// What both engines must give on their own.
void expect_page_rule(const Document& d, const Printed& p) {
  // A fatal assertion leaves only this helper: the calling test carries on with its next steps.
  ASSERT_EQ(page_count(p.path), d.pages);
  ASSERT_FALSE(p.words.empty());
  double first_top = 1e9;
  for (int page = 1; page <= d.pages; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    double top = 1e9, bottom = 0;
    for (const auto& w : p.words) {
      // The bottom box is left out because it has its own check below. Counted here, it would set
      // the lowest edge of the sheet in place of the body text.
      if (w.page != page || in_footer(p.words, w)) continue;
      top = std::min(top, w.y0);
      bottom = std::max(bottom, w.y1);
    }
    if (page == 1) first_top = top;
    EXPECT_GE(top, 13 * kMm);
    // 842 points is the height of an A4 sheet. Less 15 mm, the body must end above about 799.5
    // points.
    EXPECT_LE(bottom, 842 - 15 * kMm);
    // For the invoice this gives "FACTURE F-2026-0042 — page 1 / 1". The text is read for this
    // sheet alone, so a box printed on the wrong page does not count.
    std::string box = std::string(d.kind_number) + " — page " + std::to_string(page) + " / " + std::to_string(d.pages);
    EXPECT_NE(text_of(p.path, page).find(box), std::string::npos) << text_of(p.path, page);
  }
  EXPECT_GE(first_top, 13 * kMm);
  std::string all = text_of(p.path);
  for (const auto& s : d.texts) EXPECT_NE(all.find(s), std::string::npos) << s << "\n" << all;
  EXPECT_EQ(all.find('\0'), std::string::npos);
  // Each face once, none from the system.
  std::string fonts = t::run({"pdffonts", p.path.string()}).out;
  std::map<std::string, int> seen;
  std::istringstream lines(fonts);
  std::string line;
  for (int n = 0; std::getline(lines, line); ++n) {
    // pdffonts starts with a heading and a row of dashes, so the fonts begin at the third line.
    if (n < 2 || line.empty()) continue;
    std::string name = line.substr(0, line.find(' '));
    // An embedded subset carries a tag before its name: "ABCDEF+Name" becomes "Name", and two
    // subsets of one face then count as two. Without a plus sign, npos + 1 wraps to 0 and the name
    // stays whole.
    name = name.substr(name.find('+') + 1);
    ++seen[name];
  }
  for (const auto& [name, count] : seen) EXPECT_EQ(count, 1) << name << "\n" << fonts;
  // DejaVu is a usual fallback on Linux: finding it would mean that some text was not set in the
  // document's own fonts.
  EXPECT_EQ(fonts.find("DejaVu"), std::string::npos) << fonts;
  EXPECT_NE(t::run({"pdfinfo", p.path.string()}).out.find("Creator:         Calvorin\n"), std::string::npos);
}

bool tools_present() {
  return t::webdriver_available() && t::tool_present("pdftotext") && t::tool_present("pdffonts") &&
         t::tool_present("node") && fs::exists(kFrontend / "node_modules");
}

}  // namespace

TEST(PdfPrintRule, BothEnginesFollowThePageRuleAndAgree) {
  if (!tools_present()) GTEST_SKIP() << "WebKitWebDriver, poppler-utils, node ou node_modules absents";
  ASSERT_FALSE(documents_script().empty());
  t::TempDir out;
  // Index 0 holds the web view's files and index 1 the browser's. Every export is made first,
  // since the comparison below needs both sets.
  std::map<std::string, Printed> by_engine[2];
  for (int engine = 0; engine < 2; ++engine) {
    Program p(engine == 0);
    ASSERT_TRUE(p.wd->ok()) << p.wd->error();
    ASSERT_TRUE(t::screen_shown(*p.wd, 60s));
    json docs = p.documents();
    ASSERT_TRUE(docs.is_object()) << docs.dump();
    for (const auto& d : kDocuments) {
      fs::path dest = out.path() / (std::string(d.key) + (engine == 0 ? "-vue" : "-navigateur") + ".pdf");
      json r = p.export_pdf(docs[d.key].get<std::string>(), dest.string());
      // Compares the whole answer: "ok" must carry the very path that was asked for, with no other
      // key beside it. A timeout, which gives null, fails here too.
      ASSERT_EQ(r, json({{"ok", dest.string()}}));
      by_engine[engine][d.key] = {dest, words(dest)};
      // Set this variable to an existing directory to keep the PDFs and look at them after the
      // run. Earlier copies are replaced.
      if (const char* keep = std::getenv("CALVORIN_TEST_GARDER_PDF"))
        fs::copy_file(dest, fs::path(keep) / dest.filename(), fs::copy_options::overwrite_existing);
    }
  }
  for (const auto& d : kDocuments) {
    for (int engine = 0; engine < 2; ++engine) {
      SCOPED_TRACE(std::string(d.key) + (engine == 0 ? " par la vue web" : " par le navigateur"));
      const Printed& p = by_engine[engine][d.key];
      expect_page_rule(d, p);
      std::printf("[ taille ] %s %s : %ju octets\n", d.key, engine == 0 ? "vue web" : "navigateur",
                  static_cast<std::uintmax_t>(fs::file_size(p.path)));
    }
    SCOPED_TRACE(d.key);
    // Compared line by line: the web view spaces letter-spaced capitals a
    // little wider, which poppler may read as several words. The web view
    // also rounds line heights down to whole pixels (a long table drifts
    // upwards and may break a row later) and does not repeat a table's
    // header on the next sheet: the same lines must be there, the first one
    // and the box of each sheet in the same place.
    std::vector<Line> a = lines(by_engine[0][d.key].words), b = lines(by_engine[1][d.key].words);
    std::map<std::string, int> in_a, in_b;
    for (const auto& l : a) ++in_a[l.text];
    for (const auto& l : b) ++in_b[l.text];
    // Only presence is compared, not the counts, since a table header repeated on each sheet gives
    // them different values. Looking up a missing text adds it to in_a with a count of 0; the next
    // loop meets that entry as well, but finds it in in_b.
    for (const auto& [text, n] : in_b) EXPECT_GT(in_a[text], 0) << text;
    for (const auto& [text, n] : in_a) EXPECT_GT(in_b[text], 0) << text;
    // Both edges are compared, so a line that starts in the right place but is set wider fails
    // too. One millimetre is about 2.83 points.
    auto near = [](const Line& x, const Line& y) {
      EXPECT_EQ(x.text, y.text);
      EXPECT_LE(std::abs(x.x0 - y.x0), 1 * kMm) << y.text;
      EXPECT_LE(std::abs(x.y0 - y.y0), 1 * kMm) << y.text;
      EXPECT_LE(std::abs(x.x1 - y.x1), 1 * kMm) << y.text;
    };
    near(a.front(), b.front());
    double drift = 0;
    for (int page = 1; page <= d.pages; ++page) {
      SCOPED_TRACE("page " + std::to_string(page));
      // The lines are sorted by height, so the last match of each loop is the lowest line of the
      // sheet, where the box is expected.
      const Line *la = nullptr, *lb = nullptr;
      for (const auto& l : a)
        if (l.page == page) la = &l;
      for (const auto& l : b)
        if (l.page == page) lb = &l;
      ASSERT_TRUE(la && lb);
      near(*la, *lb);
      // Only measured and printed, with no limit set. A text found several times on a sheet is
      // paired with each of its twins, so the figure may overstate the shift of lines that stay on
      // the same page but not understate it.
      for (const auto& l : b)
        for (const auto& m : a)
          if (l.page == page && m.page == page && m.text == l.text) drift = std::max(drift, std::abs(m.y0 - l.y0));
    }
    std::printf("[ écart ] %s : lignes décalées de %.2f mm au plus\n", d.key, drift / kMm);
  }
}

namespace {

// A stand-in web server on 127.0.0.1 that notes the first line of every
// request and never answers (a host that accepts and stalls).
class StallingServer {
 public:
  StallingServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one, which getsockname reads back. The thread starts
    // last, when the socket and the port are both set.
    a.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // The order matters: the flag ends the loop, join waits for it, and only then are the
  // descriptors closed, so that the thread does not poll a closed one. After the join clients_ can
  // be read without a lock.
  ~StallingServer() {
    stop_ = true;
    thread_.join();
    for (int c : clients_) ::close(c);
    ::close(fd_);
  }
  int port() const { return port_; }
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> l(m_);
    return seen_;
  }

 private:
  void serve() {
    while (!stop_) {
      // Rebuilt on each round, with the listening socket at index 0 and the clients after it.
      std::vector<pollfd> fds{{fd_, POLLIN, 0}};
      for (int c : clients_) fds.push_back({c, POLLIN, 0});
      // The 50 ms limit lets the loop look at stop_ again when nothing arrives, which keeps the
      // destructor's wait short.
      if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c >= 0) {
          clients_.push_back(c);
          std::lock_guard<std::mutex> l(m_);
          // Noted as soon as the connection is accepted, so a host that is merely contacted,
          // without any request sent, shows up as well.
          seen_.push_back("(connexion)");
        }
      }
      // Goes by fds and not by clients_: a client accepted in this round has no poll result yet
      // and is read in the next one.
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        char buf[2048];
        ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
          std::string r(buf, static_cast<std::size_t>(n));
          std::lock_guard<std::mutex> l(m_);
          seen_.push_back(r.substr(0, r.find('\r')));
        }
      }
    }
  }
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<int> clients_;
  // Guards seen_, which the test reads while the server thread adds to it. clients_ needs no lock,
  // being used by that thread alone until it is joined.
  std::mutex m_;
  std::vector<std::string> seen_;
};

}  // namespace

TEST(PdfPrintRule, PrintsReachNothingOutsideTheDocument) {
  if (!tools_present()) GTEST_SKIP() << "WebKitWebDriver, poppler-utils, node ou node_modules absents";
  StallingServer server;
  t::TempDir dir;
  const fs::path secret = dir.path() / "secret.txt";
  t::write_file(secret, "SECRET-CALVORIN-4242\n");
  const std::string web = "http://127.0.0.1:" + std::to_string(server.port());
  const std::string file = "file://" + secret.string();
  // Each resource on the server has its own path, so the request line noted there tells which way
  // out was used. The local file is tried through a frame, an object and an embed, and the last
  // script tries to write text into the page.
  const std::string html =
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>Facture F-2026-0099</title>"
      "<link rel=\"stylesheet\" href=\"" + web + "/style.css\"><link rel=\"preload\" as=\"font\" href=\"" + web +
      "/police.woff2\"><script src=\"" + web + "/script.js\"></script>"
      "<style>@font-face{font-family:Lente;src:url(" + web + "/lente.woff2)}body{font-family:Lente,sans-serif}"
      ".fond{background:url(" + web + "/fond.png)}</style></head><body><h1>Facture F-2026-0099</h1>"
      "<p class=\"fond\">Prestation</p><img src=\"" + web + "/balise.png\" alt=\"\">"
      "<iframe src=\"" + file + "\"></iframe><object data=\"" + file + "\" type=\"text/plain\"></object>"
      "<embed src=\"" + file + "\" type=\"text/plain\"><iframe srcdoc=\"<p>cadre</p>\"></iframe>"
      "<script>navigator.sendBeacon('" + web + "/balise');fetch('" + web + "/fetch');"
      "document.write('<p>ÉCRIT PAR UN SCRIPT</p>')</script></body></html>";
  for (bool webview : {true, false}) {
    SCOPED_TRACE(webview ? "vue web" : "navigateur");
    Program p(webview);
    ASSERT_TRUE(p.wd->ok()) << p.wd->error();
    ASSERT_TRUE(t::screen_shown(*p.wd, 60s));
    const fs::path dest = dir.path() / (webview ? "vue.pdf" : "navigateur.pdf");
    // Twice: the first export of a process also starts the print view.
    for (int run = 1; run <= 2; ++run) {
      const auto t0 = std::chrono::steady_clock::now();
      ASSERT_EQ(p.export_pdf(html, dest.string()), json({{"ok", dest.string()}}));
      std::printf("[ durée ] page piégée, %s, export %d : %.1f s\n", webview ? "vue web" : "navigateur", run,
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    const std::string text = text_of(dest);
    EXPECT_NE(text.find("Facture F-2026-0099"), std::string::npos) << text;
    EXPECT_EQ(text.find("SECRET-CALVORIN"), std::string::npos) << text;
    EXPECT_EQ(text.find("ÉCRIT PAR UN SCRIPT"), std::string::npos) << text;
    // Give a late request the time to arrive.
    t::sleep_ms(300);
    // The list covers the whole test, so a request made under the first engine also fails the
    // second pass. The message is built only on failure, when front() has an element to return.
    EXPECT_TRUE(server.seen().empty()) << server.seen().front();

    // A NUL in the destination: refused before anything is written.
    const std::string with_nul = (dir.path() / "avant").string() + std::string(1, '\0') + "apres.pdf";
    json r = p.export_pdf(html, with_nul);
    ASSERT_TRUE(r.contains("err")) << r.dump();
    // The message shows the NUL as the visible sign U+2400. Its bytes stand in a literal of their
    // own: joined to "apres", the "a" would be read as one more hexadecimal digit of the escape.
    EXPECT_EQ(r["err"], "Le chemin « " + (dir.path() / "avant").string() +
                            "\xE2\x90\x80" "apres.pdf » contient un caractère nul : il ne peut désigner aucun fichier. "
                            "Renommez-le.");
    // A system call given this path would stop at the NUL and create "avant", so that shorter name
    // must not exist either.
    EXPECT_FALSE(fs::exists(dir.path() / "avant"));
  }
}
