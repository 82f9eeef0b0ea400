#pragma once
// The platform commands run in this process through the real dispatcher,
// against the HTTPS stand-in, with a database of their own and the events
// written down.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "commands/secrets.h"
#include "db/db.h"
#include "einvoicing/einvoicing.h"
#include "journal/journal.h"
#include "lib/dispatcher.h"
#include "lib/startup.h"
#include "net/net.h"
#include "shell/headless.h"
#include "dispatch.h"
#include "test_support.h"

namespace calvorin::testing {

using nlohmann::json;
namespace pa = calvorin::einvoicing;

// A plain HTTP GET on the loopback (the browser coming back to the listener).
inline std::string loopback_get(const std::string& url) {
  // http://127.0.0.1:PORT/target
  auto rest = url.substr(std::string("http://127.0.0.1:").size());
  // The scheme and host are already cut off, so the first slash ends the port:
  // "53682/callback?code=C" gives port 53682 and target "/callback?code=C".
  auto slash = rest.find('/');
  int port = std::stoi(rest.substr(0, slash));
  std::string target = rest.substr(slash);
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string out;
  // If the connection fails nothing is sent, and the empty string tells the caller there was no
  // page.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    // "Connection: close" matters, because the reply is read until the other side closes.
    std::string rq = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    (void)!::send(fd, rq.data(), rq.size(), MSG_NOSIGNAL);
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

class PlatformTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new TempHome();
    home_->apply_to_process();
    standin_ = new HttpsStandin();
    setenv("SSL_CERT_FILE", standin_->ca_file().c_str(), 1);
    setenv("CALVORIN_DEV_LOOPBACK", "1", 1);
  }
  static void TearDownTestSuite() {
    delete standin_;
    delete home_;
  }

  void SetUp() override {
    ASSERT_TRUE(standin_->ok());
    fs::create_directories(home_->app_dir());
    journal_ = home_->app_dir() / "calvorin.log";
    journal::set_path(journal_.string());
    // The home outlives the test, so the counter gives every test its own file; a reused name
    // would bring back the secrets of the test before.
    auto opened = db::open_database((home_->app_dir() / ("calvorin-" + std::to_string(++db_n_) + ".sqlite")).string());
    ASSERT_TRUE(std::holds_alternative<db::Connection>(opened));
    auto& conn = std::get<db::Connection>(opened);
    ASSERT_FALSE(db::init_schema(conn).has_value());
    ASSERT_FALSE(lib::manage_database(app_, std::move(conn)).has_value());
    pa::clear_token_cache();
    pa::set_token_clock(nullptr);
    // Port 0 lets the system pick a free one.
    pa::set_callback_port(0);
    pa::set_browser_opener(nullptr);
    standin_->set_routes(json::object());
    skip_ = standin_->requests().size();
  }
  void TearDown() override {
    // The opener goes first, so that no thread is added during the joins. The threads use this
    // object and must end before it does. A test that joins them itself has to clear the list, as
    // a thread cannot be joined twice.
    pa::set_browser_opener(nullptr);
    for (auto& t : browsers_) t.join();
  }

  std::string base() const { return standin_->base_url(); }

  Answer invoke(const std::string& command, const json& args) { return dispatch(app_, command, args); }
  // The same, started without waiting.
  std::future<Answer> start(const std::string& command, const json& args) {
    // Command and arguments are copied, since the caller's temporaries may be gone before the
    // thread runs.
    return std::async(std::launch::async, [this, command, args] { return invoke(command, args); });
  }

  // Requests received since the test began.
  std::vector<json> requests() const {
    auto all = standin_->requests();
    return std::vector<json>(all.begin() + static_cast<long>(skip_), all.end());
  }
  std::vector<json> requests_to(const std::string& path) const {
    std::vector<json> out;
    for (auto& r : requests())
      if (r["path"] == path) out.push_back(r);
    return out;
  }
  void routes(const json& r) { standin_->set_routes(r); }

  std::vector<std::pair<std::string, json>> events() {
    std::lock_guard lock(events_mu_);
    return events_;
  }

  db::DbState& db() { return *app_.state<db::DbState>(); }
  void store(const std::string& entry, const std::string& value) {
    ASSERT_TRUE(commands::api_key_set(db(), entry, value).ok());
  }
  std::optional<std::string> stored(const std::string& entry) {
    auto r = commands::read_api_key(db(), entry);
    // A failed read looks the same as an absent entry.
    if (!r.ok()) return std::nullopt;
    return r.value();
  }
  std::string journal_text() const {
    std::ifstream in(journal_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The browser: follows the platform's redirect back to the listener (or
  // goes straight to `callback_query` when one is given). Pages shown are
  // kept in order.
  void browser(std::optional<std::string> callback_query = std::nullopt) {
    pa::set_browser_opener([this, callback_query](const std::string& url) -> std::optional<std::string> {
      std::lock_guard lock(browser_mu_);
      opened_.push_back(url);
      // The visit gets its own thread so that the opener can return and the command go on to wait
      // for the callback.
      browsers_.emplace_back([this, url, callback_query] {
        std::string target;
        if (callback_query) {
          auto q = net::query_value(url.substr(url.find('?') + 1), "redirect_uri");
          target = *q + "?" + *callback_query;
        } else {
          net::HttpRequest rq;
          rq.url = url;
          // The redirect is not followed here: its target is taken from the header and fetched
          // over plain loopback. Without one the visit ends and no page is recorded.
          auto r = net::http_send(rq);
          if (!r || !r.response->headers.count("location")) return;
          target = r.response->headers["location"];
        }
        auto page = loopback_get(target);
        std::lock_guard l2(browser_mu_);
        pages_.push_back(page);
      });
      return std::nullopt;
    });
  }
  std::vector<std::string> opened() {
    std::lock_guard lock(browser_mu_);
    return opened_;
  }
  std::vector<std::string> pages() {
    std::lock_guard lock(browser_mu_);
    return pages_;
  }

  static json token_reply(const std::string& access, const std::optional<std::string>& refresh) {
    json j = {{"access_token", access}, {"token_type", "Bearer"}};
    // Left out when not given, to play a platform that issues no refresh token.
    if (refresh) j["refresh_token"] = *refresh;
    return {{"json", j}};
  }

  static inline TempHome* home_ = nullptr;
  static inline HttpsStandin* standin_ = nullptr;
  static inline int db_n_ = 0;
  shell::HeadlessApp app_{[this](const std::string& e, const json& p) {
    std::lock_guard lock(events_mu_);
    events_.emplace_back(e, p);
  }};
  std::mutex events_mu_;
  std::vector<std::pair<std::string, json>> events_;
  std::mutex browser_mu_;
  std::vector<std::string> opened_, pages_;
  std::vector<std::thread> browsers_;
  fs::path journal_;
  size_t skip_ = 0;
};

}  // namespace calvorin::testing
