/*
 * Gives tests a process environment pointed at a local HTTPS server, and a new database for each
 * test. The temporary home and the server are created once per suite and shared, while the app
 * object belongs to a single test. A test sets the server's answer, invokes a command, then
 * inspects the requests received since its own setup.
 */
#pragma once
// The AI commands run in this process through the real dispatcher, with a
// database of their own; the proxy is the HTTPS stand-in.
#include <future>

#include <gtest/gtest.h>

#include "account/account.h"
#include "ai/ai.h"
#include "db/db.h"
#include "journal/journal.h"
#include "lib/dispatcher.h"
#include "lib/startup.h"
#include "shell/headless.h"
#include "dispatch.h"
#include "test_support.h"

namespace calvorin::testing {

using nlohmann::json;

class AiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new TempHome();
    home_->apply_to_process();
    standin_ = new HttpsStandin();
    // The server must exist before these variables are set, because its certificate file and base
    // address supply their values.
    setenv("SSL_CERT_FILE", standin_->ca_file().c_str(), 1);
    setenv("CALVORIN_DEV_LOOPBACK", "1", 1);
    setenv("CALVORIN_AI_PROXY_URL", (standin_->base_url() + "/api/ai-proxy.php").c_str(), 1);
    setenv("CALVORIN_ANTHROPIC_URL", standin_->base_url().c_str(), 1);
    setenv("CALVORIN_OPENAI_URL", standin_->base_url().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete standin_;
    delete home_;
  }
  // A fatal assertion here makes GoogleTest skip the test body, so tests can count on an open
  // database with its schema in place.
  void SetUp() override {
    ASSERT_TRUE(standin_->ok());
    fs::create_directories(home_->app_dir());
    journal::set_path((home_->app_dir() / "calvorin.log").string());
    // The counter is static because GoogleTest builds a new fixture object for each test: the
    // first opens ai-1.sqlite, the second ai-2.sqlite.
    auto opened = db::open_database((home_->app_dir() / ("ai-" + std::to_string(++db_n_) + ".sqlite")).string());
    ASSERT_TRUE(std::holds_alternative<db::Connection>(opened));
    auto& conn = std::get<db::Connection>(opened);
    ASSERT_FALSE(db::init_schema(conn).has_value());
    ASSERT_FALSE(lib::manage_database(app_, std::move(conn)).has_value());
    standin_->set_routes(json::object());
    skip_ = standin_->requests().size();
  }

  Answer invoke(const std::string& command, const json& args) { return dispatch(app_, command, args); }
  // Drops what earlier tests sent: with skip_ at 5 and seven requests recorded, the last two are
  // returned.
  std::vector<json> requests() const {
    auto all = standin_->requests();
    return std::vector<json>(all.begin() + static_cast<long>(skip_), all.end());
  }
  void proxy_answers(const json& answer) { standin_->set_routes({{"POST /api/ai-proxy.php", answer}}); }
  // Valid only once SetUp has handed the connection to app_.
  db::DbState& db() { return *app_.state<db::DbState>(); }
  std::string base() const { return standin_->base_url(); }

  static inline TempHome* home_ = nullptr;
  static inline HttpsStandin* standin_ = nullptr;
  static inline int db_n_ = 0;
  std::size_t skip_ = 0;
  shell::HeadlessApp app_{[](const std::string&, const json&) {}};
};

}  // namespace calvorin::testing
