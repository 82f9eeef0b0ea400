// The export driver and the browser engine without a display: a stand-in
// browser on PATH plays the installed one, the test switches turn engines off.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <sstream>
#include <thread>

#include "journal/journal.h"
#include "pdf_webview2/check.h"
#include "pdf_webview2/export.h"
#include "pdf_webview2/files.h"
#include "shell/headless.h"
#include "test_support.h"

namespace t = calvorin::testing;
namespace fs = std::filesystem;
using namespace calvorin;
using namespace calvorin::pdf;

namespace {

std::string pdf_titled(const std::string& title) {
  std::string s = "%PDF-1.4\n3 0 obj << /Type /Page >> endobj\n<< /Title (" + title +
                  ") /Creator (Navigateur de test 1.0) >>\n";
  while (s.size() < 420) s += "% remplissage\n";
  return s + "%%EOF\n";
}

// An application with windows whose web view the tests turn off.
struct WindowedApp : shell::HeadlessApp {
  // Passed to export_pdf, this brings the web view engine into play, so the reason reported is the
  // switch. With a null application the journal says "indisponible hors application" instead.
  bool has_windows() const override { return true; }
};

class PdfExport : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static, so the tests of one process share one journal. The path is computed before TMPDIR is
    // redirected below, which keeps the log outside the test's own folder.
    static const fs::path journal_file = fs::temp_directory_path() / ("calvorin-pdf-tests-" + std::to_string(getpid()) + ".log");
    journal::set_path(journal_file.string());
    journal_ = journal_file;
    // The work folder follows TMPDIR, so each test starts with a fresh one and can plant entries
    // in it.
    setenv("TMPDIR", tmp_.path().c_str(), 1);
    old_path_ = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin_.path().string() + ":" + old_path_).c_str(), 1);
    // A switch inherited from the caller's environment would turn an engine off in tests that need
    // it.
    unsetenv("CALVORIN_TEST_PDF_SANS_EDGE");
    unsetenv("CALVORIN_TEST_PDF_SANS_WEBVIEW2");
    // The journal grows from test to test. Its present size marks where this test's lines begin,
    // with 0 when nothing has been written yet.
    journal_start_ = fs::exists(journal_) ? fs::file_size(journal_) : 0;
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    unsetenv("TMPDIR");
    unsetenv("CALVORIN_TEST_PDF_SANS_EDGE");
    unsetenv("CALVORIN_TEST_PDF_SANS_WEBVIEW2");
  }

  // A stand-in browser: writes `pdf` where it is told, or hangs.
  void fake_browser(const std::string& pdf, int exit_code = 0, bool hang = false) {
    // The PDF goes through a file that the script copies with cat, so its parentheses, percent
    // signs and accents need no shell quoting.
    t::write_file(bin_.path() / "pdf.bin", pdf);
    // Each run overwrites args.txt, one argument per line, so the last attempt is the one read
    // back. Three lines go to stderr, of which the diagnostics should keep two. A hang comes
    // before any output and uses exec, so sleep takes over the shell's process and killing that
    // process ends it. The exit code comes after the copy, so a failing run can still leave a
    // complete file.
    std::string script = "#!/bin/sh\n"
                         "printf '%s\\n' \"$@\" > '" + (bin_.path() / "args.txt").string() + "'\n"
                         "echo '[12:34:ERROR:headless.cc:1] le rendu a échoué' >&2\n"
                         "echo 'détail' >&2\necho 'jamais montré' >&2\n" +
                         std::string(hang ? "exec sleep 60\n" : "") +
                         "for a in \"$@\"; do case \"$a\" in --print-to-pdf=*) out=\"${a#--print-to-pdf=}\";; esac; done\n"
                         "cat '" + (bin_.path() / "pdf.bin").string() + "' > \"$out\"\n"
                         "exit " + std::to_string(exit_code) + "\n";
    // This name is what makes the journal say moteur=edge.
    fs::path exe = bin_.path() / "microsoft-edge";
    t::write_file(exe, script);
    // The script must be executable to be started as a program.
    fs::permissions(exe, fs::perms::owner_all);
  }
  // Returns the arguments of the latest run in order. The page's address comes last and the output
  // switch just before it.
  std::vector<std::string> browser_args() {
    std::vector<std::string> out;
    std::istringstream in(t::read_file(bin_.path() / "args.txt"));
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  fs::path work() const { return files::work_dir_path(); }
  // Names what an export left behind in the work folder. The diagnostics file is excluded because
  // a failed export keeps it on purpose. With the error code, a missing folder gives an empty list
  // instead of an exception.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(work(), ec))
      if (e.path().filename() != kDiagnosticName) out.push_back(e.path().filename().string());
    return out;
  }
  // Returns the lines added since SetUp. The minimum keeps substr from throwing if the file is now
  // shorter than the recorded start.
  std::string new_journal() const {
    std::string all = t::read_file(journal_);
    return all.substr(std::min<std::size_t>(journal_start_, all.size()));
  }
  static ExportLimits quick() {
    ExportLimits l;
    for (auto& x : l.browser.limit) x = std::chrono::seconds(1);
    return l;
  }

  t::TempDir tmp_, bin_, out_;
  fs::path journal_;
  std::uintmax_t journal_start_ = 0;
  std::string old_path_;
};

// A web server on 127.0.0.1 that notes every connection and datagram (TCP
// and UDP on one port) and answers each request with a page of its own.
class CountingServer {
 public:
  // The port stays 0 for the first bind, so the system picks a free one and parallel runs don't
  // collide. TCP and UDP have separate port spaces, which lets the second socket take the same
  // number.
  CountingServer() {
    tcp_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(tcp_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(tcp_, 16);
    // getsockname writes the chosen port back into the address, which is then used as it is for
    // the UDP bind.
    socklen_t len = sizeof a;
    ::getsockname(tcp_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ::bind(udp_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // Started last, when both sockets exist and the members declared after thread_ are already
    // built.
    thread_ = std::thread([this] { serve(); });
  }
  // The thread must be joined before the sockets are closed, otherwise it could poll a descriptor
  // number that has been reused. The wait is short: 50 ms for a poll, up to a second for a silent
  // client.
  ~CountingServer() {
    stop_ = true;
    thread_.join();
    ::close(tcp_);
    ::close(udp_);
  }
  int port() const { return port_; }
  // Returns a copy made under the lock, because the server thread may append at the same time.
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> l(m_);
    return seen_;
  }

 private:
  void note(std::string what) {
    std::lock_guard<std::mutex> l(m_);
    seen_.push_back(std::move(what));
  }
  void serve() {
    while (!stop_) {
      pollfd fds[2] = {{tcp_, POLLIN, 0}, {udp_, POLLIN, 0}};
      // The 50 ms timeout is what lets the loop notice stop_ when nothing arrives. A timeout and
      // an error both lead back to that check.
      if (::poll(fds, 2, 50) <= 0) continue;
      char buf[2048];
      if (fds[1].revents & POLLIN) {
        ::recv(udp_, buf, sizeof buf, 0);
        // The datagram has been read off the socket first; left there, it would wake poll again
        // and be counted twice.
        note("(datagramme)");
      }
      // accept would block if only a datagram had arrived.
      if (!(fds[0].revents & POLLIN)) continue;
      int c = ::accept(tcp_, nullptr, nullptr);
      if (c < 0) continue;
      // A client may connect and send nothing, as a preconnect does. Without this limit recv would
      // hold the thread, and the destructor with it.
      timeval tv{1, 0};
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      // A connection without data still counts as contact, so it gets an entry of its own.
      std::string r = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "(connexion)";
      // Keeps the request line only, such as "GET /meta HTTP/1.1". Without a carriage return, find
      // gives npos and the whole text is kept.
      note(r.substr(0, r.find('\r')));
      // The page has the same title as the document, so a title check can't tell them apart; only
      // the word AILLEURS in a PDF gives it away. No length is sent: in HTTP/1.0, closing the
      // connection ends the body.
      const std::string page =
          "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<title>Facture F-2026-0001</title>AILLEURS";
      ::send(c, page.data(), page.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }
  int tcp_ = -1, udp_ = -1;
  int port_ = 0;
  // Atomic because the destructor writes it while the server thread reads it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex m_;
  std::vector<std::string> seen_;
};

const char* kDoc = "<!DOCTYPE html><html><head><title>Facture F-2026-0001</title></head><body>x</body></html>";

}  // namespace

TEST_F(PdfExport, PathLimitIsTheSystems) {
  // With no engine available, a path that passes the length check fails later with the general
  // sentence. That is how the test tells an accepted path from a refused one without printing
  // anything.
  setenv("CALVORIN_TEST_PDF_SANS_EDGE", "1", 1);
  std::string base = out_.path().string() + "/";
  const std::string refusal =
      "Le chemin d'enregistrement dépasse la limite du système (4096 octets, 255 par nom de dossier ou de "
      "fichier). Choisissez un dossier moins profond, ou raccourcissez le nom du document.";
  // A name of 255 bytes (é is two) and a deep path under 4096 bytes are tried.
  std::string deep = base;
  while (deep.size() < 3900) deep += std::string(200, 'd') + "/";
  // 249 letters, two bytes for é and four for ".pdf" make 255 bytes, the longest name allowed. A
  // count in characters would give 254.
  for (const std::string& fine : {base + std::string(249, 'a') + "é.pdf", deep + "x.pdf"}) {
    auto r = export_pdf(nullptr, {kDoc, fine});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("Le PDF n'a pas pu être produit", 0), 0u) << r.error();
  }
  // One case for each way to be too long: a file name of 256 bytes, a whole path of exactly 4096
  // bytes whose names are all short enough, and a folder name of 256 bytes.
  for (const std::string& too_long : {base + std::string(250, 'a') + "é.pdf", deep + std::string(4096 - deep.size(), 'x'),
                                      base + std::string(256, 'd') + "/x.pdf"}) {
    auto r = export_pdf(nullptr, {kDoc, too_long});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), refusal);
  }
}

TEST_F(PdfExport, BothEnginesOffGiveTheSentenceTheJournalAndTheDiagnostics) {
  setenv("CALVORIN_TEST_PDF_SANS_WEBVIEW2", "1", 1);
  setenv("CALVORIN_TEST_PDF_SANS_EDGE", "1", 1);
  fake_browser(pdf_titled("Facture F-2026-0001"));  // present, but hidden by the switch
  // An application with windows is needed for the web view's switch to be the reason given.
  WindowedApp app;
  std::string dest = (out_.path() / "F-2026-0001.pdf").string();
  auto r = export_pdf(&app, {kDoc, dest});
  ASSERT_FALSE(r.ok());
  fs::path diag = work() / kDiagnosticName;
  // The sentence for the user quotes one reason per engine and names the diagnostics file. The
  // masked Edge appears only in the diagnostics and the journal.
  EXPECT_EQ(r.error(),
            "Le PDF n'a pas pu être produit (moteur intégré : désactivé pour le test "
            "(CALVORIN_TEST_PDF_SANS_WEBVIEW2=1) ; secours navigateur : aucun navigateur Chromium, Chrome, Edge ou Brave "
            "trouvé). "
            "Redémarrez Calvorin puis réessayez. Si le problème persiste, envoyez ce fichier au support : " +
                diag.string());
  EXPECT_EQ(t::read_file(diag),
            "Calvorin 0.9.78 - diagnostic d'export PDF\n"
            "Destination : " + dest + "\n"
            "Titre attendu : Facture F-2026-0001\n\n"
            "Moteur 1 (vue web intégrée) :\n"
            "  désactivé pour le test (CALVORIN_TEST_PDF_SANS_WEBVIEW2=1)\n\n"
            "Moteur 2 (navigateur Chromium, secours) : introuvable\n"
            "  Edge masqué pour le test (CALVORIN_TEST_PDF_SANS_EDGE=1)\n"
            "  aucun navigateur Chromium, Chrome, Edge ou Brave trouvé\n");
  // The journal puts the same reasons on a single line, joined by " ; ".
  EXPECT_NE(new_journal().find(
                "[ERREUR] export-pdf — vue web : désactivé pour le test (CALVORIN_TEST_PDF_SANS_WEBVIEW2=1) ; "
                "navigateur (introuvable) : Edge masqué pour le test (CALVORIN_TEST_PDF_SANS_EDGE=1) ; aucun "
                "navigateur Chromium, Chrome, Edge ou Brave trouvé — destination=" + dest + "\n"),
            std::string::npos)
      << new_journal();
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_TRUE(leftovers().empty());
  struct stat st {};
  ASSERT_EQ(stat(work().c_str(), &st), 0);
  // The work folder holds the documents being printed, so its owner alone may enter it.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(PdfExport, BrowserEngineDeliversAStampedFile) {
  fake_browser(pdf_titled("Facture F-2026-0001"));
  // The folder doesn't exist yet, so the export has to create it. "#", "%" and "?" have a meaning
  // in addresses but are plain characters in a path.
  fs::path dest = out_.path() / "n° #1 100%" / "F?.pdf";
  auto r = export_pdf(nullptr, {kDoc, dest.string()});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), dest.string());
  std::string got = t::read_file(dest);
  // The stamp must not change the length, since a PDF's cross-reference table points to byte
  // positions. "(Navigateur de test 1.0)" takes 24 bytes and "(Calvorin)" 10, so 14 spaces fill
  // the gap; the next check looks for ten of them.
  EXPECT_EQ(got.size(), pdf_titled("Facture F-2026-0001").size());
  EXPECT_NE(got.find("/Creator (Calvorin)          "), std::string::npos);
  auto args = browser_args();
  ASSERT_GE(args.size(), 4u);
  EXPECT_EQ(args[0], "--headless=new");
  EXPECT_EQ(args[1], "--disable-gpu");
  // Comparing the two booleans covers both situations: as root the switch must be there, as
  // another user it must not.
  EXPECT_EQ(args[2] == "--no-sandbox", geteuid() == 0);
  // Nothing but the document: no name resolves, every connection goes to a
  // proxy that is not there.
  for (const char* sw : {"--host-resolver-rules=MAP * ~NOTFOUND", "--proxy-server=http://127.0.0.1:9",
                         "--proxy-bypass-list=<-loopback>"})
    EXPECT_NE(std::find(args.begin(), args.end(), sw), args.end()) << sw;
  // The work file's address, encoded: "#" or "%" would load another page.
  std::string url = args.back();
  EXPECT_EQ(url.rfind("file://" + work().string() + "/calvorin-", 0), 0u) << url;
  EXPECT_EQ(args[args.size() - 2].rfind("--print-to-pdf=" + work().string() + "/calvorin-out-", 0), 0u);
  // A PDF made by the fallback is logged as a warning, with the reason the web view wasn't used.
  EXPECT_NE(new_journal().find("[AVERT] export-pdf — PDF produit — moteur=edge (secours) durée="), std::string::npos);
  EXPECT_NE(new_journal().find(" s — cause vue web : indisponible hors application — Facture F-2026-0001\n"),
            std::string::npos);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(PdfExport, BrowserFailuresChooseTheSentence) {
  // cause is what the sentence quotes, sentence_end the advice that goes with it, and attempt one
  // line of the diagnostics. The bracketed word names the browser variant tried, so the three
  // cases together check new, minimal and legacy. The last case shows that a correct file isn't
  // enough when the browser exits with 3.
  struct Case {
    const char* name;
    std::string pdf;
    int exit_code;
    bool hang;
    std::string cause, sentence_end, attempt;
  } cases[] = {
      {"wrong page", pdf_titled("about:blank"), 0, false,
       "le navigateur a imprimé une autre page que le document (titre obtenu : « about:blank »)",
       "Vérifiez que votre antivirus n'empêche pas Calvorin d'écrire dans le dossier temporaire du système, puis "
       "réessayez.",
       "[new] le navigateur a imprimé une autre page que le document (titre obtenu : « about:blank ») — le rendu a "
       "échoué | détail"},
      {"hangs", "", 0, true, "le navigateur n'a pas répondu à temps",
       "Votre ordinateur semble très sollicité : fermez les applications inutiles, puis réessayez.",
       "[minimal] délai dépassé (1 s)"},
      {"valid file but failing exit", pdf_titled("Facture F-2026-0001"), 3, false, "le navigateur a échoué",
       "Redémarrez Calvorin puis réessayez.", "[legacy] le navigateur a échoué — le rendu a échoué | détail"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_browser(c.pdf, c.exit_code, c.hang);
    fs::path dest = out_.path() / "x.pdf";
    auto r = export_pdf(nullptr, {kDoc, dest.string()}, quick());
    ASSERT_FALSE(r.ok());
    // The sentence shortens the cause to 60 characters. The "autre page" cause is longer and gets
    // cut, while the diagnostics line checked below holds it in full.
    EXPECT_NE(r.error().find("secours navigateur : " + truncate_with_ellipsis(c.cause, 60) + ")."), std::string::npos)
        << r.error();
    EXPECT_NE(r.error().find(c.sentence_end), std::string::npos) << r.error();
    std::string diag = t::read_file(work() / kDiagnosticName);
    EXPECT_NE(diag.find("  " + c.attempt + "\n"), std::string::npos) << diag;
    // The third stderr line must be dropped. The first is kept without its bracketed log prefix,
    // as the expected attempts show.
    EXPECT_EQ(diag.find("jamais montré"), std::string::npos);
    EXPECT_FALSE(fs::exists(dest));
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
  }
}

TEST_F(PdfExport, UndeliverableFileIsReportedAndJournalled) {
  fake_browser(pdf_titled("Facture F-2026-0001"));
  fs::path dest = out_.path() / "dossier.pdf";
  fs::create_directories(dest / "occupé");  // neither renamed nor copied over
  auto r = export_pdf(nullptr, {kDoc, dest.string()});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Le PDF a bien été produit, mais il n'a pas pu être enregistré à l'emplacement demandé (", 0),
            0u)
      << r.error();
  EXPECT_NE(r.error().find("). Il est peut-être ouvert dans un lecteur PDF — fermez-le puis réessayez."),
            std::string::npos);
  std::string j = new_journal();
  // Two entries are expected: the warning that the PDF was made, then the error that it couldn't
  // be delivered.
  EXPECT_NE(j.find("[AVERT] export-pdf — PDF produit"), std::string::npos) << j;
  EXPECT_NE(j.find("[ERREUR] export-pdf — Le PDF a bien été produit, mais"), std::string::npos) << j;
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(PdfExport, PlantedLinksAreNotFollowed) {
  setenv("CALVORIN_TEST_PDF_SANS_EDGE", "1", 1);
  t::TempDir elsewhere;
  fs::path victim = elsewhere.path() / "précieux.txt";
  t::write_file(victim, "à garder");

  // A link at the diagnostics file's fixed name.
  ASSERT_TRUE(files::work_dir().error.empty());
  // The work folder has to exist before a link can be planted in it, hence the work_dir call
  // above.
  fs::create_symlink(victim, work() / kDiagnosticName);
  auto r = export_pdf(nullptr, {kDoc, (out_.path() / "a.pdf").string()});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(t::read_file(victim), "à garder");
  // The link must have been replaced by a regular file. Writing through it would have overwritten
  // the victim.
  EXPECT_FALSE(fs::is_symlink(work() / kDiagnosticName));
  EXPECT_NE(t::read_file(work() / kDiagnosticName).find("diagnostic d'export PDF"), std::string::npos);

  // The work folder itself replaced by a link to someone else's folder.
  fs::remove_all(work());
  fs::create_directory_symlink(elsewhere.path(), work());
  auto r2 = export_pdf(nullptr, {kDoc, (out_.path() / "b.pdf").string()});
  ASSERT_FALSE(r2.ok());
  // The export stops on the folder itself, and the sentence gives its path instead of the engines'
  // reasons.
  EXPECT_EQ(r2.error().rfind("Le PDF n'a pas pu être produit (dossier temporaire " + work().string() + " inutilisable", 0),
            0u)
      << r2.error();
  // One entry, the victim, means that nothing was created through the link.
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere.path()), fs::directory_iterator()), 1);
  EXPECT_EQ(t::read_file(victim), "à garder");
}

TEST_F(PdfExport, SweepRemovesOnlyOldEntriesOfOurs) {
  // The export fails for want of an engine, yet the sweep must have run by then.
  setenv("CALVORIN_TEST_PDF_SANS_EDGE", "1", 1);
  ASSERT_TRUE(files::work_dir().error.empty());
  t::TempDir elsewhere;
  t::write_file(elsewhere.path() / "cible.txt", "à garder");
  const std::time_t now = std::time(nullptr);
  // kept is the expected outcome. An entry goes only if its name starts with "calvorin-" and it is
  // older than the limit: "calvorinold.txt" lacks the hyphen and stays at four times the age. The
  // recent file has 30 seconds of margin for a slow run. An age of -3600 puts the date one hour
  // ahead, which must not count as old.
  struct Entry {
    std::string name;
    long long age;
    bool folder, link, kept;
  } entries[] = {
      {"calvorin-old.html", kSweepAgeSeconds + 1, false, false, false},
      {"calvorin-recent.html", kSweepAgeSeconds - 30, false, false, true},
      {"calvorin-profile-old", kSweepAgeSeconds + 60, true, false, false},
      {"calvorin-link", kSweepAgeSeconds + 60, false, true, false},
      {"calvorinold.txt", kSweepAgeSeconds * 4, false, false, true},
      {"calvorin-future.pdf", -3600, false, false, true},
  };
  for (auto& e : entries) {
    fs::path p = work() / e.name;
    if (e.folder) {
      fs::create_directories(p / "Default");
      // Removing the old folder must delete this link and not go into the folder it points to.
      fs::create_directory_symlink(elsewhere.path(), p / "Default" / "lien");
    } else if (e.link) {
      fs::create_symlink(elsewhere.path() / "cible.txt", p);
    } else {
      t::write_file(p, "x");
    }
    // The dates are set last, because adding entries to a folder renews its date.
    // AT_SYMLINK_NOFOLLOW ages the link itself; otherwise its target would be aged and the link
    // would still look recent.
    timespec times[2] = {{now - e.age, 0}, {now - e.age, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << e.name;
  }
  auto r = export_pdf(nullptr, {kDoc, (out_.path() / "a.pdf").string()});
  ASSERT_FALSE(r.ok());
  for (auto& e : entries) {
    SCOPED_TRACE(e.name);
    // symlink_status looks at the entry itself rather than at what a link leads to.
    EXPECT_EQ(fs::exists(fs::symlink_status(work() / e.name)), e.kept);
  }
  EXPECT_EQ(t::read_file(elsewhere.path() / "cible.txt"), "à garder");
}

namespace {

// Prints hostile pages with the real browser while a local server listens. Each case passes only
// if the server saw no new contact and no PDF shows the server's page.
TEST_F(PdfExport, TheInstalledBrowserReachesNothingButTheDocument) {
  if (!find_browser()) GTEST_SKIP() << "aucun navigateur Chromium installé";
  if (!t::tool_present("pdftotext")) GTEST_SKIP() << "poppler-utils absent";
  CountingServer server;
  const std::string web = "http://127.0.0.1:" + std::to_string(server.port());
  // A script ahead of the head runs before the print policy does.
  auto early = [](const std::string& js) {
    // Waiting for DOMContentLoaded lets the script find the forms and links that come after it in
    // the page.
    return "<!DOCTYPE html><html><script>document.addEventListener('DOMContentLoaded',function(){" + js +
           "})</script>";
  };
  const std::string head = "<head><title>Facture F-2026-0001</title>";
  const std::string body = "<body><p>DOCUMENT</p>";
  // When prints is false, both a failed export and a PDF of the document itself are accepted,
  // since the navigation may start before or after printing.
  struct Case {
    const char* name;
    std::string html;
    bool prints;  // the document itself comes out
    bool stalls = false;  // the browser stalls on it: short attempts
  } cases[] = {
      {"meta refresh", "<!DOCTYPE html><html>" + head + "<meta http-equiv=\"refresh\" content=\"0;url=" + web +
                           "/meta\"></head>" + body,
       true},
      {"meta refresh spelled with a reference, slash and capitals",
       "<!DOCTYPE html><html>" + head + "<META/HTTP-EQUIV='R&#101;fresh' CONTENT=0;URL=" + web + "/ref></head>" + body,
       true},
      {"preconnect and dns-prefetch", "<!DOCTYPE html><html>" + head + "<link rel=preconnect href=\"" + web +
                                          "\"><link rel=dns-prefetch href=\"//calvorin.test\"></head>" + body,
       true},
      {"location change", early("location.href='" + web + "/location'") + head + "</head>" + body, false},
      // The browser stops printing a page whose form the policy refuses.
      {"form sent", early("document.forms[0].submit()") + head + "</head>" + body + "<form method=post action=\"" +
                        web + "/form\"><input name=a value=b></form>",
       false, true},
      {"link with a target", early("document.getElementById('l').click()") + head + "</head>" + body +
                                 "<a id=l target=_blank href=\"" + web + "/blank\">x</a>",
       false},
      {"link with the top target", early("document.getElementById('l').click()") + head + "</head>" + body +
                                       "<a id=l target=_top href=\"" + web + "/top\">x</a>",
       false},
      {"WebRTC", early("var p=new RTCPeerConnection({iceServers:[{urls:'stun:127.0.0.1:" + std::to_string(server.port()) +
                       "'}]});p.createDataChannel('x');p.createOffer().then(function(o){return p.setLocalDescription(o)})") +
                     head + "</head>" + body,
       true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path dest = out_.path() / "doc.pdf";
    // Removes the previous case's PDF, so that its text can't be taken for this one's.
    fs::remove(dest);
    // Counting from here ties a contact to the case that caused it.
    const std::size_t seen_before = server.seen().size();
    ExportLimits limits;
    if (c.stalls)
      for (auto& x : limits.browser.limit) x = std::chrono::seconds(4);
    auto r = export_pdf(nullptr, {c.html, dest.string()}, limits);
    if (c.prints) {
      ASSERT_TRUE(r.ok()) << r.error();
      auto text = t::run({"pdftotext", dest.string(), "-"});
      EXPECT_NE(text.out.find("DOCUMENT"), std::string::npos) << text.out;
    } else if (r.ok()) {
      // Printed before the navigation went anywhere: the document still.
      EXPECT_EQ(t::run({"pdftotext", dest.string(), "-"}).out.find("AILLEURS"), std::string::npos);
    }
    const auto seen = server.seen();
    // The last entry is read only when the counts differ, and since entries are never removed, the
    // list can't be empty then.
    EXPECT_EQ(seen.size(), seen_before) << seen.back();
  }
}

}  // namespace
