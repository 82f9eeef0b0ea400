// The real program answers the page's AI calls from the proxy stand-in, and,
// inside the private network of netns.sh, reads a web page for the page.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "page_server.h"
#include "test_support.h"
#include "webdriver.h"

namespace t = calvorin::testing;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

using AiDesktop = t::DesktopTest;

TEST_F(AiDesktop, CreditsChatNoCreditsAndWebPage) {
  t::HttpsStandin standin;
  ASSERT_TRUE(standin.ok());
  standin.set_routes(json::parse(R"({"POST /api/ai-proxy.php": {"json": {"choices": [{"message": {"role": "assistant",
    "content": "Bonjour, je suis là."}}], "credits": {"spent": 3, "balance": 1234}}}})"));
  auto env = standin.env();
  env["CALVORIN_AI_PROXY_URL"] = standin.base_url() + "/api/ai-proxy.php";

  // A page server on the namespace's public address when there is one.
  t::NamespacePages site;
  // The site has to be ready with or without the namespace; in_ns only decides whether the last
  // case can run.
  ASSERT_TRUE(site.ready());
  const bool in_ns = site.in_ns;
  const std::string& port = site.port;

  t::WebDriverSession wd(desktop.env(env));
  ASSERT_TRUE(wd.ok()) << wd.error();
  ASSERT_TRUE(t::screen_shown(wd, 60s));

  // The two nulls stand for options the page left unset. The body compared below has neither key:
  // they are dropped, not forwarded as null.
  auto r = t::page_invoke(wd, "ai_credits_chat",
                       {{"input", {{"task", "chat"}, {"messages", json::parse(R"([{"role":"user","content":"Salut"}])")},
                                   {"tools", nullptr}, {"max_tokens", nullptr}}}});
  ASSERT_EQ(r["ok"], true) << r.dump();
  EXPECT_EQ(r["value"]["choices"][0]["message"]["content"], "Bonjour, je suis là.");
  EXPECT_EQ(r["value"]["credits"], json::parse(R"({"spent":3,"balance":1234})"));
  auto rq = standin.requests();
  ASSERT_FALSE(rq.empty());
  EXPECT_EQ(json::parse(rq.back()["body"].get<std::string>()), json::parse(R"({"task":"chat","messages":[{"role":"user","content":"Salut"}]})"));

  // Replaces the earlier script. A 402 must surface as the server's message followed by the
  // __NO_CREDITS__ marker, so both parts are checked as one string.
  standin.set_routes(json::parse(R"({"POST /api/ai-proxy.php": {"status": 402, "json": {"error": "Crédits épuisés"}}})"));
  r = t::page_invoke(wd, "ai_credits_chat", {{"input", {{"task", "chat"}, {"messages", json::array()}}}});
  ASSERT_EQ(r["ok"], false) << r.dump();
  EXPECT_NE(r["error"].get<std::string>().find("Crédits épuisés __NO_CREDITS__"), std::string::npos) << r.dump();

  // Nothing needs to listen on port 1: the text expected is the refusal of the address, not a
  // failed connection.
  r = t::page_invoke(wd, "fetch_url", {{"url", "http://127.0.0.1:1/"}});
  ASSERT_EQ(r["ok"], false);
  EXPECT_NE(r["error"].get<std::string>().find("Accès refusé à « 127.0.0.1 »"), std::string::npos) << r.dump();
  // Placed last so that everything above also runs on an ordinary machine. GTEST_SKIP returns from
  // the test and marks it skipped, but failures already recorded still count.
  if (!in_ns) GTEST_SKIP() << "the web-page case needs the private network of tests/ai/netns.sh";
  // The name resolves to the namespace's public address, and the page says which address served
  // it.
  r = t::page_invoke(wd, "fetch_url", {{"url", "http://site.example:" + port + "/page"}});
  ASSERT_EQ(r["ok"], true) << r.dump();
  EXPECT_NE(r["value"].get<std::string>().find("Bonjour depuis 198.20.0.1"), std::string::npos);
}

}  // namespace
