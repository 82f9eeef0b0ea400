// fetch_url through the dispatcher, inside a private network namespace made
// by netns.sh: pages on 198.20.0.1 and 2a00::1, a DNS stand-in that
// changes its answer, and a loopback server that must never be reached.
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "ai/ai.h"
#include "lib/dispatcher.h"
#include "shell/headless.h"
#include "dispatch.h"
#include "test_support.h"

namespace calvorin::testing {
namespace {

using nlohmann::json;

const std::string kDir = CALVORIN_AI_TEST_DIR;

// A file that does not exist reads as empty, so launch can poll for a port file before it is
// created.
std::string read_all(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The servers are static and shared by all the tests of the suite, so their logs add up from one
// test to the next. An empty loopback log therefore covers the tests already run as well, while
// app_ is new for each test.
class Fetch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* ns = std::getenv("CALVORIN_TEST_NETNS");
    // Outside the namespace nothing is started and dir_ stays null, which is what SetUp looks at
    // to skip every test.
    if (!ns || std::string(ns) != "1") return;
    dir_ = new TempDir();
    dns_ = new Process({"python3", kDir + "/dns_standin.py", (dir_->path() / "dns.log").string()}, {});
    // Port 0 lets the system choose, and launch stores the result in port4_. The loopback and
    // reserved servers come after it because they listen on that same port: a URL that slipped
    // past the guard would find a server there and leave a line in its log.
    public4_ = launch("198.20.0.1", 0, "public4.log");
    public6_ = launch("2a00::1", 0, "public6.log");
    loopback_ = launch("127.0.0.1", port4_, "loopback.log");
    reserved4_ = launch("240.0.0.1", port4_, "reserved4.log");
    reserved6_ = launch("fec0::1", port4_, "reserved6.log");
    // Both public ports must be known, and the loopback server must have obtained the very port it
    // was asked for; on another one, its empty log would prove nothing.
    ready_ = port4_ && port6_ && port_lo_ == port4_;
  }
  static void TearDownTestSuite() {
    // Deleting a null pointer does nothing, so this also suits a skipped suite. The directory goes
    // last because the servers keep their logs in it.
    delete dns_;
    delete public4_;
    delete public6_;
    delete loopback_;
    delete reserved4_;
    delete reserved6_;
    delete dir_;
  }
  // Starts a page server and reads its port from its log of ports.
  static Process* launch(const std::string& host, unsigned port, const std::string& log) {
    auto port_file = dir_->path() / (log + ".port");
    // Host, port and paths are passed as positional parameters, so the shell never parses them as
    // code. exec puts Python in place of the shell, so that the Process object holds the server
    // itself and not a parent of it.
    auto* p = new Process({"sh", "-c", "exec python3 \"$0\" \"$1\" \"$2\" \"$3\" > \"$4\"", kDir + "/page_server.py", host,
                           std::to_string(port), (dir_->path() / log).string(), port_file.string()},
                          {});
    unsigned got = 0;
    wait_until(
        [&] {
          auto text = read_all(port_file);
          // Waits for the end of the line: a port read halfway, such as 41 out of 41234, would
          // parse without any error.
          if (text.find('\n') == std::string::npos) return false;
          got = static_cast<unsigned>(std::stoul(text));
          return true;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(20));
    // On a timeout got is still 0, which ready_ turns into a failure. The ports of the reserved
    // servers are not kept.
    if (host == "198.20.0.1") port4_ = got;
    else if (host == "2a00::1") port6_ = got;
    else if (host == "127.0.0.1") port_lo_ = got;
    return p;
  }

  void SetUp() override {
    if (!dir_) GTEST_SKIP() << "needs a private network namespace: run through tests/ai/netns.sh as root";
    ASSERT_TRUE(ready_) << "page servers did not start";
  }

  // The page's text, or the refusal.
  Answer fetch(const std::string& url) {
    // On success the page is copied into text, so a test can read either the page or the refusal
    // from the same field.
    Answer a = dispatch(app_, "fetch_url", json{{"url", url}});
    if (a.ok) a.text = a.value().get<std::string>();
    return a;
  }
  static std::string site(const std::string& path) { return "http://site.example:" + std::to_string(port4_) + path; }
  static std::string loopback_log() { return read_all(dir_->path() / "loopback.log"); }
  static std::string dns_log() { return read_all(dir_->path() / "dns.log"); }

  static inline TempDir* dir_ = nullptr;
  static inline Process *dns_ = nullptr, *public4_ = nullptr, *public6_ = nullptr, *loopback_ = nullptr,
                        *reserved4_ = nullptr, *reserved6_ = nullptr;
  static inline unsigned port4_ = 0, port6_ = 0, port_lo_ = 0;
  static inline bool ready_ = false;
  shell::HeadlessApp app_;
};

// One text serves both for a forbidden target and for too many hops, so a test that gets it cannot
// tell which rule applied.
const std::string kRedirect =
    "Cette adresse redirige vers une destination que Calvorin ne peut pas consulter (site local, ou trop de "
    "redirections).";

TEST_F(Fetch, PublicPagesOverBothFamilies) {
  auto a = fetch(site("/page"));
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_NE(a.text.find("Bonjour depuis 198.20.0.1"), std::string::npos);
  EXPECT_NE(a.text.find("UA=Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                        "Chrome/120.0 Calvorin/0.1"),
            std::string::npos);
  // Reaches the IPv6 server by name, and then by its literal address, which needs brackets in a
  // URL.
  a = fetch("http://site6.example:" + std::to_string(port6_) + "/page");
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_NE(a.text.find("2a00::1"), std::string::npos);
  a = fetch("http://[2a00::1]:" + std::to_string(port6_) + "/page");
  EXPECT_TRUE(a.ok) << a.text;
  a = fetch("http://198.20.0.1:" + std::to_string(port4_) + "/latin1");
  ASSERT_TRUE(a.ok) << a.text;
  // The accented letters of the page are not valid UTF-8. Each one is replaced by U+FFFD, and the
  // page is still returned rather than refused.
  EXPECT_EQ(a.text, "Caf\uFFFD \uFFFD emporter");
  EXPECT_TRUE(loopback_log().empty());
}

TEST_F(Fetch, ChangingDnsAnswerNeverReachesLoopback) {
  // The check and the connection have to use the same DNS answer. If the name were looked up again
  // to connect, the loopback server on this same port could be reached.
  auto a = fetch("http://rebind.example:" + std::to_string(port4_) + "/page");
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_NE(a.text.find("Bonjour depuis 198.20.0.1"), std::string::npos);
  // The name would now answer 127.0.0.1: the guard refuses it.
  a = fetch("http://rebind.example:" + std::to_string(port4_) + "/page");
  ASSERT_FALSE(a.ok);
  EXPECT_NE(a.text.find("Accès refusé à « rebind.example »"), std::string::npos) << a.text;
  EXPECT_TRUE(loopback_log().empty()) << loopback_log();
}

TEST_F(Fetch, RedirectsAreCheckedAndCounted) {
  // Marks the limit from both sides: a chain of 4 is followed to its end, a chain of 5 is refused.
  auto a = fetch(site("/chain/4"));
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, "fin de chaîne");
  a = fetch(site("/chain/5"));
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.text, kRedirect);
  // Every hop gets the same checks as the first address. The targets are a loopback literal, a
  // local name, a private address, a name with a changing answer, and a scheme other than HTTP.
  for (std::string to : {"http://127.0.0.1:" + std::to_string(port_lo_) + "/page",
                         "http://localhost:" + std::to_string(port_lo_) + "/page", std::string("http://10.0.0.7/"),
                         "http://rebind.example:" + std::to_string(port4_) + "/page", std::string("ftp://site.example/")}) {
    a = fetch(site("/go?to=" + to));
    ASSERT_FALSE(a.ok) << to;
    EXPECT_EQ(a.text, kRedirect) << to;
  }
  EXPECT_TRUE(loopback_log().empty()) << loopback_log();
}

TEST_F(Fetch, RefusedNamesAskNoDns) {
  // The first four are refused on the name alone. mixte.example has an ordinary name and is
  // refused after its lookup, so it is missing from the names checked in the DNS log.
  for (std::string url : {"http://localhost:" + std::to_string(port_lo_) + "/page", std::string("http://imprimante.local/"),
                          std::string("http://machine.internal/"), std::string("http://box.home.arpa/"),
                          std::string("http://mixte.example/")}) {
    auto a = fetch(url);
    ASSERT_FALSE(a.ok) << url;
    EXPECT_TRUE(a.text.starts_with("Accès refusé à « ")) << a.text;
  }
  auto log = dns_log();
  for (const char* name : {"localhost", "imprimante", "machine", "box"}) EXPECT_EQ(log.find(name), std::string::npos) << log;
  // A name that does not resolve gets a message of its own, so that a typing mistake does not look
  // like a refused site.
  auto a = fetch("http://absent.example/");
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.text, "Le domaine « absent.example » est introuvable.");
  EXPECT_TRUE(loopback_log().empty());
}

// Servers listen on a reserved and a site-local address; neither is reached,
// whether named by its literal, by a form that carries it, or by a name.
TEST_F(Fetch, ReservedRangesInEveryFormAreNeverReached) {
  std::string port = ":" + std::to_string(port4_);
  for (std::string host : {"240.0.0.1", "[fec0::1]", "[64:ff9b::7f00:1]", "[2002:7f00:1::1]",
                           "[2001:0:4136:e378:8000:63bf:80ff:fffe]", "reserve.example", "sitelocal.example",
                           "nat64.example", "sixtofour.example", "teredo.example"}) {
    auto a = fetch("http://" + host + port + "/page");
    ASSERT_FALSE(a.ok) << host << " " << a.text;
    EXPECT_TRUE(a.text.starts_with("Accès refusé à « ")) << a.text;
  }
  // The refusal text alone would not show that no connection was tried, so the logs of the
  // listening servers are checked as well.
  EXPECT_TRUE(read_all(dir_->path() / "reserved4.log").empty());
  EXPECT_TRUE(read_all(dir_->path() / "reserved6.log").empty());
  EXPECT_TRUE(loopback_log().empty()) << loopback_log();
}

TEST_F(Fetch, StatusesAndLimits) {
  // Some statuses have a sentence of their own, the two 5xx share one with the number filled in,
  // and 418 shows the general form. 304 belongs to the 3xx family and gets the redirect message.
  struct Case {
    int status;
    std::string text;
  } cases[] = {
      {401, "Le site refuse l'accès à cette page (contenu réservé)."},
      {403, "Le site refuse l'accès à cette page (contenu réservé)."},
      {404, "Page introuvable : vérifiez l'adresse."},
      {410, "Page introuvable : vérifiez l'adresse."},
      {429, "Le site limite le nombre de requêtes : réessayez dans quelques minutes."},
      {503, "Le site rencontre un problème (erreur 503)."},
      {500, "Le site rencontre un problème (erreur 500)."},
      {418, "Le site a répondu par une erreur 418."},
      {304, kRedirect},
  };
  for (const auto& c : cases) {
    auto a = fetch(site("/status/" + std::to_string(c.status)));
    ASSERT_FALSE(a.ok) << c.status;
    EXPECT_EQ(a.text, c.text);
  }
  // A success without content is not an error.
  auto a = fetch(site("/status/204"));
  EXPECT_TRUE(a.ok) << a.text;
  a = fetch(site("/big"));
  ASSERT_FALSE(a.ok);
  // A page over the limit is refused as a whole; no shortened text is returned that could pass for
  // the full page.
  EXPECT_EQ(a.text, "La page dépasse 10 Mio : elle n'a pas été lue.");
}

}  // namespace
}  // namespace calvorin::testing
