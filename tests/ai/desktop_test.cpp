// The real program answers the page's AI calls from the proxy stand-in, and,
// inside the private network of netns.sh, reads a web page for the page.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "test_support.h"
#include "webdriver.h"

namespace t = calvorin::testing;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

using AiDesktop = t::DesktopTest;

// The page's own call, as the API module makes it; {"ok", "value" or "error"}.
json page_invoke(t::WebDriverSession& wd, const std::string& command, const json& args) {
  return wd.execute_async(
      "const [cmd, args, fin] = arguments;"
      "window.__CALVORIN__.invoke(cmd, args).then((v) => fin({ ok: true, value: v }),"
      " (e) => fin({ ok: false, error: String(e) }));",
      json::array({command, args}));
}

TEST_F(AiDesktop, CreditsChatNoCreditsAndWebPage) {
  t::HttpsStandin standin;
  ASSERT_TRUE(standin.ok());
  standin.set_routes(json::parse(R"({"POST /api/ai-proxy.php": {"json": {"choices": [{"message": {"role": "assistant",
    "content": "Bonjour, je suis là."}}], "credits": {"spent": 3, "balance": 1234}}}})"));
  auto env = standin.env();
  env["CALVORIN_AI_PROXY_URL"] = standin.base_url() + "/api/ai-proxy.php";

  // A page server on the namespace's public address when there is one.
  const char* ns = std::getenv("CALVORIN_TEST_NETNS");
  bool in_ns = ns && std::string(ns) == "1";
  t::TempDir dir;
  std::unique_ptr<t::Process> pages;
  std::string port;
  if (in_ns) {
    auto port_file = dir.path() / "port";
    pages = std::make_unique<t::Process>(
        std::vector<std::string>{"sh", "-c", "exec python3 \"$0\" 198.18.0.1 0 \"$1\" > \"$2\"",
                                 std::string(CALVORIN_AI_TEST_DIR) + "/page_server.py", (dir.path() / "log").string(),
                                 port_file.string()},
        std::map<std::string, std::string>{});
    ASSERT_TRUE(t::wait_until(
        [&] {
          std::ifstream in(port_file);
          return static_cast<bool>(std::getline(in, port)) && !port.empty();
        },
        10s));
  }

  t::WebDriverSession wd(desktop.env(env));
  ASSERT_TRUE(wd.ok()) << wd.error();
  ASSERT_TRUE(t::screen_shown(wd, 60s));

  auto r = page_invoke(wd, "ai_credits_chat",
                       {{"input", {{"task", "chat"}, {"messages", json::parse(R"([{"role":"user","content":"Salut"}])")},
                                   {"tools", nullptr}, {"max_tokens", nullptr}}}});
  ASSERT_EQ(r["ok"], true) << r.dump();
  EXPECT_EQ(r["value"]["choices"][0]["message"]["content"], "Bonjour, je suis là.");
  EXPECT_EQ(r["value"]["credits"], json::parse(R"({"spent":3,"balance":1234})"));
  auto rq = standin.requests();
  ASSERT_FALSE(rq.empty());
  EXPECT_EQ(json::parse(rq.back()["body"].get<std::string>()), json::parse(R"({"task":"chat","messages":[{"role":"user","content":"Salut"}]})"));

  standin.set_routes(json::parse(R"({"POST /api/ai-proxy.php": {"status": 402, "json": {"error": "Crédits épuisés"}}})"));
  r = page_invoke(wd, "ai_credits_chat", {{"input", {{"task", "chat"}, {"messages", json::array()}}}});
  ASSERT_EQ(r["ok"], false) << r.dump();
  EXPECT_NE(r["error"].get<std::string>().find("Crédits épuisés __NO_CREDITS__"), std::string::npos) << r.dump();

  r = page_invoke(wd, "fetch_url", {{"url", "http://127.0.0.1:1/"}});
  ASSERT_EQ(r["ok"], false);
  EXPECT_NE(r["error"].get<std::string>().find("Accès refusé à « 127.0.0.1 »"), std::string::npos) << r.dump();
  if (!in_ns) GTEST_SKIP() << "the web-page case needs the private network of tests/ai/netns.sh";
  r = page_invoke(wd, "fetch_url", {{"url", "http://site.example:" + port + "/page"}});
  ASSERT_EQ(r["ok"], true) << r.dump();
  EXPECT_NE(r["value"].get<std::string>().find("Bonjour depuis 198.18.0.1"), std::string::npos);
}

}  // namespace
