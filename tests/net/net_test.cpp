// The shared HTTPS exchange, loopback callback and tokens, against the
// stand-in server. The developer switch is read once per process, so this
// suite sets it before the first exchange; the refusal without it runs in a
// child process.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "net/net.h"
#include "test_support.h"

using namespace calvorin;
using calvorin::testing::HttpsStandin;

namespace {

class Net : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    standin = new HttpsStandin();
    setenv("SSL_CERT_FILE", standin->ca_file().c_str(), 1);
    setenv("CALVORIN_DEV_LOOPBACK", "1", 1);
  }
  static void TearDownTestSuite() {
    delete standin;
    standin = nullptr;
  }
  static HttpsStandin* standin;
};
HttpsStandin* Net::standin = nullptr;

TEST_F(Net, ExchangesWithTheStandInAndReadsStatusHeadersAndBody) {
  ASSERT_TRUE(standin->ok());
  // Routes are keyed by method and path without the query, so this one answers the request for
  // /api/me.php?x=1 below.
  standin->set_routes({{"POST /api/me.php", {{"status", 201}, {"headers", {{"X-Essai", "oui"}}}, {"json", {{"ok", true}}}}},
                       {"GET /redirige", {{"status", 302}, {"headers", {{"Location", "https://exemple.invalid/"}}}}}});
  net::HttpRequest req;
  req.method = "POST";
  req.url = standin->base_url() + "/api/me.php?x=1";
  req.headers = {{"Authorization", "Bearer abc"}, {"Content-Type", "application/json"}};
  req.body = R"({"a":"é"})";
  auto r = net::http_send(req);
  ASSERT_TRUE(r) << r.error.detail;
  EXPECT_EQ(r.response->status, 201);
  // The route sends X-Essai, but the lookup is in lower case: reply header names are stored that
  // way.
  EXPECT_EQ(r.response->headers.at("x-essai"), "oui");
  // Compared as parsed JSON, so spacing in the body does not matter.
  EXPECT_EQ(nlohmann::json::parse(r.response->body), (nlohmann::json{{"ok", true}}));
  // Taken before the redirect exchange, which would otherwise be the last request recorded.
  auto seen = standin->requests().back();
  EXPECT_EQ(seen["path"], "/api/me.php");
  EXPECT_EQ(seen["query"], "x=1");
  EXPECT_EQ(seen["headers"]["authorization"], "Bearer abc");
  EXPECT_EQ(seen["body"], R"({"a":"é"})");

  // A redirect is a reply, never followed.
  auto redirect = net::http_send({.url = standin->base_url() + "/redirige"});
  // Names under .invalid never resolve, so following the redirect would end in a failure here
  // instead of a reply.
  ASSERT_TRUE(redirect);
  EXPECT_EQ(redirect.response->status, 302);
}

TEST_F(Net, RefusalsAndFailuresAreKindsNotReplies) {
  ASSERT_TRUE(standin->ok());
  // The 3000 ms delay outlasts the 1 s timeout of the first request, so that exchange can end only
  // by timing out.
  standin->set_routes({{"GET /lent", {{"delay_ms", 3000}, {"body", "trop tard"}}}});
  auto slow = net::http_send({.url = standin->base_url() + "/lent", .timeout = std::chrono::seconds(1)});
  EXPECT_FALSE(slow);
  EXPECT_EQ(slow.error.kind, net::HttpFailure::timeout);

  // Plain HTTP is refused for its scheme, even though the loopback switch is on and the port is a
  // live one.
  auto plain = net::http_send({.url = "http://127.0.0.1:" + std::to_string(standin->port()) + "/"});
  EXPECT_EQ(plain.error.kind, net::HttpFailure::invalid_url);

  // The flag is already true, so the exchange has to end the first time it consults the callback,
  // not after the route's delay.
  std::atomic<bool> stop{true};
  auto cancelled = net::http_send({.url = standin->base_url() + "/lent", .cancelled = [&] { return stop.load(); }});
  EXPECT_EQ(cancelled.error.kind, net::HttpFailure::cancelled);

  // A CA we do not trust: the bundle points at the system store only.
  std::string ca = standin->ca_file();
  // The variable is changed between two exchanges in one process, so this case relies on it being
  // consulted again for each exchange.
  setenv("SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt", 1);
  auto untrusted = net::http_send({.url = standin->base_url() + "/lent"});
  setenv("SSL_CERT_FILE", ca.c_str(), 1);
  EXPECT_EQ(untrusted.error.kind, net::HttpFailure::tls);

  // A line break inside a header value would end that header and start another: this value would
  // send a second header, `B: c`.
  EXPECT_FALSE(net::http_send({.url = "https://exemple.fr/\r\n", .headers = {{"X", "a\r\nB: c"}}}));
}

// Run in a fresh process by the test below, without the switch.
TEST_F(Net, RepliesPastTheirLimitAreRefused) {
  ASSERT_TRUE(standin->ok());
  calvorin::testing::TempDir dir;
  auto big = dir.path() / "grand.bin";
  {
    // The inner scope closes the stream, so the whole file is on disk before the server is asked
    // for it.
    std::ofstream out(big, std::ios::binary);
    // One byte over the limit is the smallest reply that must be refused: 4 Mio is 4194304 bytes,
    // so the file has 4194305.
    out << std::string(net::HttpRequest::kDefaultMaxReply + 1, 'x');
  }
  standin->set_routes({{"GET /grand", {{"file", big.string()}}}});
  auto r = net::http_send({.url = standin->base_url() + "/grand"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error.kind, net::HttpFailure::too_large);
  EXPECT_EQ(r.error.detail, "La réponse du serveur dépasse 4 Mio : elle n'a pas été lue.");
  net::HttpRequest small{.url = standin->base_url() + "/grand"};
  // 64 << 10 is 65536 bytes. The message below names 64 Kio, so its figure and unit follow the
  // request's limit and are not fixed text.
  small.max_reply = 64 << 10;
  EXPECT_EQ(net::http_send(small).error.detail, "La réponse du serveur dépasse 64 Kio : elle n'a pas été lue.");
  // A sink keeps its own limit.
  size_t received = 0;
  net::HttpRequest streamed{.url = standin->base_url() + "/grand"};
  // The pieces are counted as they arrive. The body refused above now comes through whole, because
  // the default limit is not applied to a sink.
  streamed.sink = [&](std::string_view piece) {
    received += piece.size();
    return true;
  };
  ASSERT_TRUE(net::http_send(streamed));
  EXPECT_EQ(received, net::HttpRequest::kDefaultMaxReply + 1);
}

TEST(NetSwitchChild, RefusesLoopbackWithoutTheSwitch) {
  // In the parent process the Net suite may already have switched loopback on, and the checks
  // below would then fail, so they run only where the marker variable is set.
  if (!std::getenv("CALVORIN_NET_CHILD")) GTEST_SKIP() << "run by NetSwitch in a fresh process";
  EXPECT_FALSE(net::service_url_allowed("https://127.0.0.1:8443/"));
  EXPECT_FALSE(net::service_url_allowed("https://localhost/"));
  EXPECT_FALSE(net::service_url_allowed("https://[::1]/"));
  EXPECT_TRUE(net::service_url_allowed("https://exemple.fr/api"));
  EXPECT_FALSE(net::service_url_allowed("http://exemple.fr/"));
  // The refusal comes from the host check: a connection attempt to this port would give a
  // different kind of failure.
  EXPECT_EQ(net::http_send({.url = "https://127.0.0.1:1/"}).error.kind, net::HttpFailure::refused_host);
}

// /proc/self/exe starts this same test program again, with the filter limiting it to the child
// suite. The empty CALVORIN_DEV_LOOPBACK replaces a value inherited from the Net suite and counts
// as off.
TEST(NetSwitch, LoopbackNeedsTheDeveloperSwitch) {
  // The switch is read once per process: look from a fresh one.
  auto r = calvorin::testing::run({"/proc/self/exe", "--gtest_filter=NetSwitchChild.*"},
                                  {{"CALVORIN_NET_CHILD", "1"}, {"CALVORIN_DEV_LOOPBACK", ""}});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // Exit code 0 is not enough, since a run that skipped its test also ends with 0. The count
  // proves that the child's checks ran.
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

// A minimal blocking browser. It returns the raw reply, headers included, or an empty string when
// the connection fails.
std::string get(unsigned short port, const std::string& target) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return "";
  std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  send(fd, req.data(), req.size(), 0);
  std::string out;
  char buf[1024];
  // recv gives 0 once the listener closes the connection, and that is what ends the reply here:
  // Content-Length is not looked at.
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fd);
  return out;
}

TEST(Loopback, WaitsPastOtherPathsForTheCallbackAndAnswersIt) {
  net::LoopbackListener l;
  // open returns a value only on failure. Port 0 lets the system choose a free port, which port()
  // then reports.
  ASSERT_FALSE(l.open(0).has_value());
  ASSERT_NE(l.port(), 0);
  std::string favicon, answer;
  // The second request starts only after the first has been answered in full, so wait() must
  // itself deal with /favicon.ico before it can see the callback. Both strings are written by this
  // thread and read after the join.
  std::thread browser([&] {
    favicon = get(l.port(), "/favicon.ico");
    answer = get(l.port(), "/callback?code=a%20b&state=xyz");
  });
  auto r = l.wait("/callback", nullptr, std::chrono::seconds(10));
  ASSERT_EQ(r.end, net::LoopbackListener::WaitEnd::received) << r.detail;
  // The value is percent-decoded: `a%20b` in the request becomes `a b`.
  EXPECT_EQ(net::query_value(r.callback.query, "code"), "a b");
  EXPECT_EQ(net::query_value(r.callback.query, "state"), "xyz");
  EXPECT_EQ(net::query_value(r.callback.query, "absent"), std::nullopt);
  // wait() leaves the callback's connection open for this answer. The join must come after it,
  // because get() blocks until the reply ends.
  l.respond("<p>" + net::html_escape("<script>&\"'") + "</p>");
  browser.join();
  // Any other path: 404, plain text, nothing in the body.
  EXPECT_EQ(favicon.substr(0, favicon.find("\r\n")), "HTTP/1.1 404 Not Found");
  EXPECT_NE(favicon.find("\r\nContent-Type: text/plain; charset=utf-8\r\n"), std::string::npos) << favicon;
  EXPECT_NE(favicon.find("\r\nContent-Length: 0\r\n"), std::string::npos) << favicon;
  // The body starts four characters after the beginning of the blank-line separator.
  EXPECT_EQ(favicon.substr(favicon.find("\r\n\r\n") + 4), "");
  EXPECT_NE(answer.find("200 OK"), std::string::npos);
  EXPECT_NE(answer.find("<p>&lt;script&gt;&amp;&quot;&#39;</p>"), std::string::npos);
}

TEST(Loopback, EndsOnCancelAndOnTimeOut) {
  net::LoopbackListener l;
  ASSERT_FALSE(l.open(0).has_value());
  // The listener stays usable after a cancelled wait: the next wait, and the port check at the
  // end, use the same one.
  EXPECT_EQ(l.wait("/callback", [] { return true; }).end, net::LoopbackListener::WaitEnd::cancelled);
  EXPECT_EQ(l.wait("/callback", nullptr, std::chrono::milliseconds(300)).end, net::LoopbackListener::WaitEnd::timed_out);
  net::LoopbackListener busy;
  EXPECT_TRUE(busy.open(l.port()).has_value());  // port taken
}

// A client that sends a request one byte at a time, a pause between bytes,
// until it is told to stop or the listener drops it.
class Drip {
 public:
  Drip(unsigned short port, std::chrono::milliseconds pause) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    thread_ = std::thread([this, pause] {
      // The request is 47 bytes long. At one byte every 2 s the last one leaves 92 s after the
      // first, beyond the longest wait used in these tests.
      const std::string req = "GET /callback?code=lent&state=lent HTTP/1.1\r\n\r\n";
      auto next = std::chrono::steady_clock::now();
      for (std::size_t i = 0; !stop_;) {
        if (i < req.size() && std::chrono::steady_clock::now() >= next) {
          // Without MSG_NOSIGNAL, writing to a connection the listener has closed would raise
          // SIGPIPE and end the whole test program.
          if (send(fd_, &req[i++], 1, MSG_NOSIGNAL) != 1) break;
          next += pause;
        }
        // Watches for the listener closing the connection.
        pollfd p{fd_, POLLIN, 0};
        char buf[256];
        // The 10 ms poll also paces the loop, so a stop request is noticed quickly even when bytes
        // are seconds apart. A recv of 0 or less means the connection was closed or reset.
        if (poll(&p, 1, 10) > 0 && recv(fd_, buf, sizeof buf, 0) <= 0) {
          dropped_ = true;
          break;
        }
      }
    });
  }
  ~Drip() {
    // The thread uses fd_ until it ends, so it is stopped and joined before the descriptor is
    // closed.
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  bool connected() const { return connected_; }
  bool dropped() const { return dropped_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  // Shared between the sending thread and the test's own threads, hence atomic.
  std::atomic<bool> stop_{false}, dropped_{false};
  std::thread thread_;
};

TEST(Loopback, SlowClientsHoldNothingUp) {
  using namespace std::chrono;
  net::LoopbackListener l;
  ASSERT_FALSE(l.open(0).has_value());
  // The real callback, behind a client dripping one byte every 2 s, is
  // answered at once.
  {
    // Connected before the browser thread exists, so the slow client is ahead of the real callback
    // in the queue.
    Drip drip(l.port(), seconds(2));
    ASSERT_TRUE(drip.connected());
    std::string answer;
    std::thread browser([&] { answer = get(l.port(), "/callback?code=vrai&state=s"); });
    auto start = steady_clock::now();
    auto r = l.wait("/callback", nullptr, seconds(60));
    EXPECT_LT(steady_clock::now() - start, seconds(10));
    ASSERT_EQ(r.end, net::LoopbackListener::WaitEnd::received) << r.detail;
    EXPECT_EQ(net::query_value(r.callback.query, "code"), "vrai");
    l.respond("<p>ok</p>");
    browser.join();
    EXPECT_NE(answer.find("200 OK"), std::string::npos);
  }
  // The login's own deadline and its cancel are honoured while a slow client
  // is connected.
  for (bool cancel : {false, true}) {
    Drip drip(l.port(), seconds(2));
    ASSERT_TRUE(drip.connected());
    auto start = steady_clock::now();
    // Each round leaves one way to end: with cancel false the 300 ms deadline runs out, and with
    // cancel true the callback fires after 300 ms, long before the 60 s deadline.
    auto r = l.wait(
        "/callback", [&] { return cancel && steady_clock::now() - start > milliseconds(300); },
        cancel ? seconds(60) : milliseconds(300));
    EXPECT_LT(steady_clock::now() - start, seconds(10));
    EXPECT_EQ(r.end, cancel ? net::LoopbackListener::WaitEnd::cancelled : net::LoopbackListener::WaitEnd::timed_out);
  }
  // A connection that has not sent its request within its own deadline is
  // dropped, and the wait goes on for the callback.
  {
    Drip drip(l.port(), seconds(2));
    ASSERT_TRUE(drip.connected());
    std::string answer;
    // The callback is held back until the slow client has been dropped, so receiving it shows that
    // the same wait continued past the drop.
    std::thread browser([&] {
      calvorin::testing::wait_until([&] { return drip.dropped(); }, seconds(20), milliseconds(20));
      answer = get(l.port(), "/callback?code=ensuite");
    });
    // The last argument is the deadline of a single connection, and the 60 s one covers the whole
    // wait. After 500 ms the slow client has sent one byte of its request.
    auto r = l.wait("/callback", nullptr, seconds(60), milliseconds(500));
    ASSERT_EQ(r.end, net::LoopbackListener::WaitEnd::received) << r.detail;
    EXPECT_TRUE(drip.dropped());
    EXPECT_EQ(net::query_value(r.callback.query, "code"), "ensuite");
    l.respond("<p>ok</p>");
    browser.join();
  }
}

TEST(Tokens, FormsAndRoundTrips) {
  auto t = net::random_token();
  // 32 bytes are 256 bits, which take 43 characters of 6 bits when no padding is added.
  EXPECT_EQ(t.size(), 43u);
  EXPECT_EQ(t.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
  EXPECT_NE(t, net::random_token());
  auto u = net::uuid_v4();
  EXPECT_EQ(u.size(), 36u);
  // In the 8-4-4-4-12 layout the version digit opens the third group, at index 8 + 1 + 4 + 1 = 14.
  EXPECT_EQ(u[14], '4');
  struct Case { std::string bytes, std64, url64; };
  for (const auto& c : std::vector<Case>{{"", "", ""}, {"f", "Zg==", "Zg"}, {"fo", "Zm8=", "Zm8"}, {"foo", "Zm9v", "Zm9v"},
                                         {"\xfb\xff", "+/8=", "-_8"}}) {
    EXPECT_EQ(net::base64_encode(c.bytes), c.std64);
    EXPECT_EQ(net::base64url_encode(c.bytes), c.url64);
    // One decoder takes both alphabets, padded or not. The bytes FB FF split into the 6-bit values
    // 62, 63 and 60, and the first two are where the alphabets differ.
    EXPECT_EQ(net::base64_decode(c.std64), c.bytes);
    EXPECT_EQ(net::base64_decode(c.url64), c.bytes);
  }
  // A lone character carries 6 bits, too few for a byte, so it is an error and not an empty
  // result.
  EXPECT_EQ(net::base64_decode("a"), std::nullopt);
  EXPECT_EQ(net::base64_decode("ab$d"), std::nullopt);
  // A PKCE S256 challenge, as Python's hashlib and base64 give it.
  EXPECT_EQ(net::base64url_encode(net::sha256("dBjftJeZ4CVP-mB92K9uhbUhnUNWzMOZn0MRUVf5")),
            "Ou2HPM5kGLmQOp3OlbzzipBhhPda1RnV8xVJ-ff-4rk");
  // A space becomes %20 and not a plus sign, and é is encoded as its two UTF-8 bytes.
  EXPECT_EQ(net::form_encode({{"a b", "é&="}, {"c", "~x"}}), "a%20b=%C3%A9%26%3D&c=~x");
}

}  // namespace
