// The proxy commands through the dispatcher against the HTTPS stand-in.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "ai_fixture.h"
#include "commands/secrets.h"

namespace calvorin::testing {
namespace {

const json kMessages = json::parse(R"([{"role":"user","content":"Bonjour"}])");

// Builds a successful reply with one choice, whose message holds `content`, and fixed credits of 2
// spent and 40 left. Passing JSON text as `content` gives a generation command something to parse.
json reply_with(const std::string& content) {
  return {{"json", {{"choices", {{{"message", {{"content", content}}}}}}, {"credits", {{"spent", 2}, {"balance", 40}}}}}};
}

// A port that nothing listens on.
unsigned closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zero initialisation leaves `sin_port` at 0, which makes bind pick a free port; getsockname
  // then writes the chosen one back into `a`.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // Must hold the buffer's size before getsockname, which reads it and then overwrites it.
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  // The port is stored in network byte order, and the URL needs it as an ordinary number.
  return ntohs(a.sin_port);
}

using Proxy = AiTest;

// One reply serves all the cases because its content is itself JSON: the chat command returns the
// reply with its credits, while the generation commands return the object parsed from the content.
// A null `tools` or `max_tokens` must be left out of the body, not sent as null.
TEST_F(Proxy, BodiesPerTaskAndMode) {
  proxy_answers(reply_with("{\"subject\":\"Jardin\"}"));
  struct Case {
    std::string command;
    json args;
    json expected;  // the body's members other than messages
  } cases[] = {
      {"ai_credits_chat", {{"input", {{"task", "chat"}, {"messages", kMessages}, {"tools", nullptr}, {"max_tokens", nullptr}}}},
       {{"task", "chat"}}},
      {"ai_credits_chat",
       {{"input", {{"task", "chat"}, {"messages", kMessages}, {"tools", json::array({{{"type", "function"}}})}, {"max_tokens", 4096}}}},
       {{"task", "chat"}, {"tools", json::array({{{"type", "function"}}})}, {"max_tokens", 4096}}},
      {"ai_credits_chat", {{"input", {{"task", "transcribe"}, {"messages", kMessages}}}}, {{"task", "transcribe"}}},
      {"ai_quote_from_voice", {{"input", {{"transcript", "3 jours de pose"}}}},
       {{"task", "quote"}, {"max_tokens", 2048}, {"response_format", {{"type", "json_object"}}}}},
      {"ai_quote_from_file", {{"input", {{"file_b64", "QQ=="}, {"media_type", "image/png"}, {"extra_context", nullptr}}}},
       {{"task", "quote"}, {"max_tokens", 2048}, {"response_format", {{"type", "json_object"}}}}},
      {"ai_proposal_from_brief", {{"input", {{"brief", "Site vitrine"}}}},
       {{"task", "proposal"}, {"max_tokens", 3072}, {"response_format", {{"type", "json_object"}}}}},
      {"ai_proposal_edit", {{"input", {{"current", {{"title", "T"}}}, {"instruction", "plus sobre"}}}},
       {{"task", "proposal"}, {"max_tokens", 4096}, {"response_format", {{"type", "json_object"}}}}},
  };
  for (const auto& c : cases) {
    // Without this, the requests of earlier cases would count too and the check for exactly one
    // would fail from the second case on.
    skip_ = standin_->requests().size();
    auto a = invoke(c.command, c.args);
    ASSERT_TRUE(a.ok) << c.command << ": " << a.text;
    auto rq = requests();
    ASSERT_EQ(rq.size(), 1u) << c.command;
    EXPECT_EQ(rq[0]["headers"]["content-type"], "application/json");
    auto body = json::parse(rq[0]["body"].get<std::string>());
    ASSERT_TRUE(body.contains("messages")) << c.command;
    // With the messages gone the rest is compared whole, so an unexpected extra member fails the
    // case as surely as a missing one.
    body.erase("messages");
    EXPECT_EQ(body, c.expected) << c.command;
    if (c.command == "ai_credits_chat") {
      EXPECT_EQ(a.value()["credits"], json::parse(R"({"spent":2,"balance":40})"));
    } else {
      EXPECT_EQ(a.value(), json::parse(R"({"subject":"Jardin"})")) << c.command;
    }
  }
  auto rq = requests();
  // The messages travel unchanged.
  skip_ = standin_->requests().size();
  ASSERT_TRUE(invoke("ai_credits_chat", {{"input", {{"task", "chat"}, {"messages", kMessages}}}}).ok);
  EXPECT_EQ(json::parse(requests()[0]["body"].get<std::string>())["messages"], kMessages);
}

// The token goes along only when scheme, host and port all match the built-in address; the path
// plays no part.
TEST_F(Proxy, DeviceTokenOnlyForTheBuiltInOrigin) {
  proxy_answers(reply_with("ok"));
  // An absent header gives nullopt. Anything but exactly one request gives a text that no
  // expectation below equals, so a call that was never sent can't pass for one sent without a
  // token.
  auto auth_of_next_call = [&](const json& input) -> std::optional<std::string> {
    skip_ = standin_->requests().size();
    auto a = invoke("ai_credits_chat", {{"input", input}});
    EXPECT_TRUE(a.ok) << a.text;
    auto rq = requests();
    if (rq.size() != 1) return "no request";
    auto& h = rq[0]["headers"];
    if (!h.contains("authorization")) return std::nullopt;
    return h["authorization"].get<std::string>();
  };
  json input = {{"task", "chat"}, {"messages", kMessages}};
  EXPECT_EQ(auth_of_next_call(input), std::nullopt);  // no account linked

  // An empty result means the token was stored. The spaces and the newline around it must not
  // reach the header, which reads "Bearer tok-123".
  ASSERT_FALSE(account::store_device_token(db(), "  tok-123\n").has_value());
  EXPECT_EQ(auth_of_next_call(input), "Bearer tok-123");
  // A blank address counts as none given, so the built-in one is used and the token is sent.
  input["proxy_url"] = "   ";
  EXPECT_EQ(auth_of_next_call(input), "Bearer tok-123");
  input["proxy_url"] = "  " + base() + "/api/ai-proxy.php ";
  EXPECT_EQ(auth_of_next_call(input), "Bearer tok-123");
  // Another origin (same machine, another host name) gets no token.
  input["proxy_url"] = "https://localhost:" + std::to_string(standin_->port()) + "/api/ai-proxy.php";
  EXPECT_EQ(auth_of_next_call(input), std::nullopt);

  EXPECT_TRUE(ai::token_allowed_for(base() + "/other/path"));
  EXPECT_FALSE(ai::token_allowed_for("http://127.0.0.1:" + std::to_string(standin_->port()) + "/api/ai-proxy.php"));
  EXPECT_FALSE(ai::token_allowed_for("https://127.0.0.1:" + std::to_string(standin_->port() + 1) + "/x"));
  EXPECT_FALSE(ai::token_allowed_for("https://proxy.example/api/ai-proxy.php"));
}

// Each reply goes to both kinds of command, as they judge it differently: chat turns a successful
// but unusable reply into empty choices and zero credits, while a generation command reports an
// error. A 402 adds a marker after the message, and an `error` that isn't a string, such as 17,
// falls back to the generic text.
TEST_F(Proxy, RepliesAndFailures) {
  json chat = {{"input", {{"task", "chat"}, {"messages", kMessages}}}};
  json voice = {{"input", {{"transcript", "x"}}}};
  const std::string generic = "Le service IA a renvoyé une erreur.";
  const std::string empty = "Le service IA a renvoyé une réponse vide. Réessayez.";
  struct Case {
    json answer;
    bool ok;
    // Left empty where the chat's value isn't compared, only its success.
    std::string chat;   // value JSON or error
    std::string voice;  // error of a generation command, or its value
  } cases[] = {
      {{{"body", "pas du JSON"}}, true, R"({"choices":[],"credits":{"spent":0,"balance":0}})", empty},
      {{{"json", nullptr}}, true, R"({"choices":[],"credits":{"spent":0,"balance":0}})", empty},
      {{{"json", {{"choices", json::array()}}}}, true, R"({"choices":[],"credits":{"spent":0,"balance":0}})", empty},
      {{{"status", 402}, {"json", {{"error", "Plus de crédits"}}}}, false, "Plus de crédits __NO_CREDITS__",
       "Plus de crédits __NO_CREDITS__"},
      {{{"status", 402}, {"body", ""}}, false, generic + " __NO_CREDITS__", generic + " __NO_CREDITS__"},
      {{{"status", 500}, {"json", {{"error", 17}}}}, false, generic, generic},
      {{{"status", 401}, {"json", {{"error", "Unauthorized device"}}}}, false, "Unauthorized device",
       "Unauthorized device"},
      {{{"status", 503}, {"body", "<html>"}}, false, generic, generic},
      {reply_with(" \n  "), true, "", empty},
      {reply_with("Voici : ```json {\"a\":1} ```"), true, "", R"({"a":1})"},
      {reply_with("rien"), true, "", ai::kNoJson},
  };
  for (const auto& c : cases) {
    proxy_answers(c.answer);
    auto a = invoke("ai_credits_chat", chat);
    EXPECT_EQ(a.ok, c.ok) << c.answer.dump() << " " << a.text;
    if (!c.chat.empty()) {
      if (c.ok) {
        EXPECT_EQ(a.value(), json::parse(c.chat)) << c.answer.dump();
      } else {
        EXPECT_EQ(a.text, c.chat);
      }
    }
    auto v = invoke("ai_quote_from_voice", voice);
    // Branches on the actual outcome: if a case meant to fail succeeds, parsing its error text as
    // JSON throws and the test fails.
    if (v.ok) {
      EXPECT_EQ(v.value(), json::parse(c.voice)) << c.answer.dump();
    } else {
      EXPECT_EQ(v.text, c.voice) << c.answer.dump();
    }
  }
}

// A reply past the limit is refused, not read into memory.
TEST_F(Proxy, AReplyPastTheLimitIsRefused) {
  auto big = home_->app_dir() / "grand.json";
  {
    std::ofstream out(big, std::ios::binary);
    // 16 x 1,048,576 + 1 = 16,777,217 bytes, the smallest size over the limit.
    out << std::string((16u << 20) + 1, 'x');
  }
  const std::string refused = "La réponse du service d'IA dépasse 16 Mio : elle n'a pas été lue.";
  proxy_answers({{"file", big.string()}});
  EXPECT_EQ(invoke("ai_credits_chat", {{"input", {{"task", "chat"}, {"messages", kMessages}}}}).text, refused);
  // The same for a provider called with the user's own key.
  ASSERT_TRUE(commands::api_key_set(db(), "claude", "sk-ant").ok());
  standin_->set_routes({{"POST /v1/messages", {{"file", big.string()}}}});
  EXPECT_EQ(invoke("ai_chat", {{"input", {{"provider", "claude"}, {"messages", kMessages}}}}).text, refused);
}

// A refused connection, an address that can't be parsed and a reply that comes too late all end in
// the same "injoignable" message.
TEST_F(Proxy, UnreachableAndStalled) {
  auto a = invoke("ai_credits_chat", {{"input", {{"task", "chat"}, {"messages", kMessages},
                                                 {"proxy_url", "https://127.0.0.1:" + std::to_string(closed_port())}}}});
  ASSERT_FALSE(a.ok);
  EXPECT_TRUE(a.text.starts_with("Service IA injoignable : ")) << a.text;
  EXPECT_TRUE(a.text.ends_with(". Vérifiez votre connexion.")) << a.text;

  a = invoke("ai_credits_chat", {{"input", {{"task", "chat"}, {"messages", kMessages}, {"proxy_url", "pas une adresse"}}}});
  ASSERT_FALSE(a.ok);
  EXPECT_TRUE(a.text.starts_with("Service IA injoignable : ")) << a.text;

  EXPECT_EQ(ai::kProxyTimeout, std::chrono::seconds(180));
  EXPECT_EQ(ai::proxy_timeout(), std::chrono::seconds(180));
  setenv("CALVORIN_AI_PROXY_TIMEOUT_MS", "400", 1);
  // The reply comes after 3000 ms but the limit is now 400 ms. The 2500 ms bound below lies
  // between them, so it holds only if the call gave up before the reply.
  proxy_answers({{"json", nullptr}, {"delay_ms", 3000}});
  auto started = std::chrono::steady_clock::now();
  a = invoke("ai_credits_chat", {{"input", {{"task", "chat"}, {"messages", kMessages}}}});
  // Unset before the assertions, as a failing ASSERT leaves the test at once and would keep the
  // short limit for later tests in this process.
  unsetenv("CALVORIN_AI_PROXY_TIMEOUT_MS");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
  ASSERT_FALSE(a.ok);
  EXPECT_TRUE(a.text.starts_with("Service IA injoignable : ")) << a.text;
}

// A newline between the padding signs makes the base64 invalid, and a chat without `task` fails as
// well. `skip_` isn't moved here, so the last check covers both calls.
TEST_F(Proxy, BadInputsSendNothing) {
  proxy_answers(reply_with("{}"));
  auto a = invoke("ai_quote_from_file", {{"input", {{"file_b64", "QQ=\n="}, {"media_type", "image/png"}}}});
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.text, "Base64 invalide");
  a = invoke("ai_credits_chat", {{"input", {{"messages", kMessages}}}});
  ASSERT_FALSE(a.ok);
  EXPECT_TRUE(requests().empty());
}

}  // namespace
}  // namespace calvorin::testing
