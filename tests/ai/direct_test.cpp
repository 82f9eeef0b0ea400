// The direct path with the user's own key, against stand-ins speaking the
// providers' documented shapes.
#include "ai_fixture.h"
#include "commands/secrets.h"

namespace calvorin::testing {
namespace {

using Direct = AiTest;

json body_of(const json& request) { return json::parse(request["body"].get<std::string>()); }

TEST_F(Direct, ChatBothProvidersAndFailures) {
  const json msgs = json::parse(R"([{"role":"system","content":"à moi"},{"role":"user","content":"TVA ?"}])");
  // No key is stored yet, and the command has to say so by itself, without contacting a provider;
  // the empty request list below confirms it.
  auto a = invoke("ai_chat", {{"input", {{"provider", "claude"}, {"messages", msgs}}}});
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.text, "Aucune clé API enregistrée pour « claude ». Saisissez-la dans Paramètres → Intelligence artificielle.");
  ASSERT_TRUE(commands::api_key_set(db(), "claude", "sk-ant").ok());
  ASSERT_TRUE(commands::api_key_set(db(), "openai", "sk-oa").ok());
  // Provider names are case-sensitive. A key is stored under "Claude" so that the lookup succeeds
  // and the call gets as far as the provider check; without it, the missing-key message would come
  // first and hide "Unknown provider".
  ASSERT_TRUE(commands::api_key_set(db(), "Claude", "x").ok());
  a = invoke("ai_chat", {{"input", {{"provider", "Claude"}, {"messages", msgs}}}});
  EXPECT_EQ(a.text, "Unknown provider");
  EXPECT_TRUE(requests().empty());

  // The spaces around both texts are deliberate: the command has to return them untrimmed.
  standin_->set_routes(json::parse(R"({"POST /v1/messages": {"json": {"content": [{"type": "text", "text": "  Réponse  "}]}},
    "POST /v1/chat/completions": {"json": {"choices": [{"message": {"role": "assistant", "content": " OK "}}]}}})"));
  a = invoke("ai_chat", {{"input", {{"provider", "claude"}, {"messages", msgs}}}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.value(), "  Réponse  ");
  auto rq = requests().back();
  EXPECT_EQ(rq["path"], "/v1/messages");
  EXPECT_EQ(rq["headers"]["x-api-key"], "sk-ant");
  EXPECT_EQ(rq["headers"]["anthropic-version"], "2023-06-01");
  auto body = body_of(rq);
  EXPECT_EQ(body["model"], "claude-sonnet-4-6");
  EXPECT_EQ(body["max_tokens"], 1024);
  // The caller's messages go through unchanged, and Calvorin's own prompt travels in the separate
  // top-level system field.
  EXPECT_EQ(body["messages"], msgs);
  EXPECT_TRUE(body["system"].get<std::string>().starts_with("Tu es l'assistant fiscal et administratif de Calvorin"));

  // An empty model is a given value, not a missing one, so it is sent as it stands. The Claude
  // call above gave no model and got the default.
  a = invoke("ai_chat", {{"input", {{"provider", "openai"}, {"messages", msgs}, {"model", ""}}}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.value(), " OK ");
  rq = requests().back();
  EXPECT_EQ(rq["headers"]["authorization"], "Bearer sk-oa");
  body = body_of(rq);
  EXPECT_EQ(body["model"], "");
  // Two messages from the caller plus the program's prompt, which takes the first place. The
  // caller's own system message follows it at index 1 and is not merged.
  EXPECT_EQ(body["messages"].size(), 3u);
  EXPECT_EQ(body["messages"][0]["role"], "system");
  EXPECT_EQ(body["messages"][1], msgs[0]);

  const std::string url = base() + "/v1/messages";
  // Each answer fails at a different stage: a refused status, a status outside the standard list
  // that still needs a reason phrase, a body that is not JSON, and valid JSON without usable text.
  // In the last one a text block does exist, but second; the block in first place decides, so "B"
  // is not returned.
  struct Case {
    json answer;
    std::string error;
  } cases[] = {
      {{{"status", 401}, {"json", {{"error", {{"message", "invalid x-api-key"}}}}}},
       "HTTP status client error (401 Unauthorized) for url (" + url + ")"},
      {{{"status", 529}, {"body", ""}}, "HTTP status server error (529 Site Overloaded) for url (" + url + ")"},
      {{{"body", "<html>"}}, "error decoding response body"},
      {json::parse(R"({"json": {"content": [{"type": "tool_use"}, {"type": "text", "text": "B"}]}})"), "No text in Claude response"},
  };
  for (const auto& c : cases) {
    standin_->set_routes({{"POST /v1/messages", c.answer}});
    a = invoke("ai_chat", {{"input", {{"provider", "claude"}, {"messages", msgs}}}});
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.text, c.error);
  }
  // A null content must give an error of its own, not an empty answer.
  standin_->set_routes(json::parse(R"({"POST /v1/chat/completions": {"json": {"choices": [{"message": {"content": null}}]}}})"));
  a = invoke("ai_chat", {{"input", {{"provider", "openai"}, {"messages", msgs}}}});
  EXPECT_EQ(a.text, "No content in OpenAI response");
  setenv("CALVORIN_ANTHROPIC_URL", "https://127.0.0.1:1", 1);
  a = invoke("ai_chat", {{"input", {{"provider", "claude"}, {"messages", msgs}}}});
  setenv("CALVORIN_ANTHROPIC_URL", base().c_str(), 1);
  EXPECT_EQ(a.text, "error sending request for url (https://127.0.0.1:1/v1/messages)");
}

TEST_F(Direct, AgenticAnthropicReply) {
  ASSERT_TRUE(commands::api_key_set(db(), "claude", "sk-ant").ok());
  // Each block tries one rule. The empty text must not leave a stray separator, thinking stays out
  // of the text, "A" and "B" are joined by a blank line across the tool call, and a call without
  // id or input gets "" and null.
  json content = json::parse(R"([{"type":"text","text":""},{"type":"thinking","thinking":"..."},
    {"type":"text","text":"A"},{"type":"tool_use","name":"list_clients"},{"type":"text","text":"B"}])");
  standin_->set_routes({{"POST /v1/messages", {{"json", {{"content", content}, {"stop_reason", "tool_use"}}}}}});
  json turns = json::parse(R"([{"role":"user","content":[{"type":"image","source":{"data":"QQ=="}}]}])");
  auto a = invoke("ai_chat_agentic", {{"input", {{"provider", "claude"}, {"messages", turns}, {"tools", json::array()}}}});
  ASSERT_TRUE(a.ok) << a.text;
  // raw_assistant_message has to hold the blocks exactly as received, thinking and empty text
  // included, so the expected value is built from the same content rather than written out again.
  EXPECT_EQ(a.value(), json::parse(R"({"text":"A\n\nB","tool_calls":[{"id":"","name":"list_clients","input":null}],
    "stop_reason":"tool_use","raw_assistant_message":{"role":"assistant","content":)" + content.dump() + "}}"));
  auto body = body_of(requests().back());
  // Anthropic is sent the empty tools array as it is. The OpenAI path, tested further down, leaves
  // the field out.
  EXPECT_EQ(body["tools"], json::array());
  EXPECT_EQ(body["messages"], turns);
  EXPECT_TRUE(body["system"].get<std::string>().starts_with("Aujourd'hui : "));

  // Even an empty reply gives a usable result: the turn counts as finished and the raw content is
  // null.
  auto empty = ai::anthropic_agentic_reply(json::object());
  EXPECT_EQ(empty.stop_reason, "end_turn");
  EXPECT_EQ(empty.raw_assistant_message, json::parse(R"({"role":"assistant","content":null})"));
}

TEST_F(Direct, OpenAiTranslationBothWays) {
  using records::AgenticTurn;
  // History is kept in Anthropic's block format and translated when sent. Texts of an assistant
  // turn are joined by a line break, and a call without input gets the arguments "null". A tool
  // result becomes a message of its own with the role tool. An image without a source falls back
  // to an empty PNG data URL, a document becomes a text note, and a tool_use in a user turn or a
  // block without a type is dropped.
  std::vector<AgenticTurn> turns = {
      {"user", "Bonjour"},
      {"assistant", json::parse(R"([{"type":"text","text":"Je regarde."},{"type":"text","text":"Un instant."},
        {"type":"tool_use","id":"t1","name":"list_clients","input":{"query":"Dupont"}},{"type":"tool_use","id":"t2","name":"x"}])")},
      {"user", json::parse(R"([{"type":"text","text":"voici"},{"type":"tool_result","tool_use_id":"t1","content":"[]"},
        {"type":"image"},{"type":"document","source":{"data":"JVBE"}},{"type":"tool_use"},{"text":"sans type"}])")},
      {"user", json::parse(R"([{"type":"tool_result","tool_use_id":"t2","content":"ok"}])")},
      {"assistant", json::parse(R"([{"type":"tool_use","id":"t3","name":"y","input":{}}])")},
      {"assistant", "texte seul"},
      {"system", "ignoré"},
  };
  // The given prompt leads the list, and a system turn inside the history adds nothing. The second
  // user turn holds only a tool result, so it yields a tool message and no empty user message.
  auto m = ai::openai_agentic_messages("SYS", turns);
  EXPECT_EQ(m, json::parse(R"([
    {"role":"system","content":"SYS"},
    {"role":"user","content":"Bonjour"},
    {"role":"assistant","content":"Je regarde.\nUn instant.","tool_calls":[
      {"id":"t1","type":"function","function":{"name":"list_clients","arguments":"{\"query\":\"Dupont\"}"}},
      {"id":"t2","type":"function","function":{"name":"x","arguments":"null"}}]},
    {"role":"user","content":[{"type":"text","text":"voici"},{"type":"image_url","image_url":{"url":"data:image/png;base64,"}},
      {"type":"text","text":"[Document PDF attaché — non supporté par OpenAI. L'utilisateur doit utiliser Claude pour ce format.]"}]},
    {"role":"tool","tool_call_id":"t1","content":"[]"},
    {"role":"tool","tool_call_id":"t2","content":"ok"},
    {"role":"assistant","content":"","tool_calls":[{"id":"t3","type":"function","function":{"name":"y","arguments":"{}"}}]}
  ])"));

  // The way back: arguments arrive as a string and are parsed. The second call carries text that
  // is not JSON, and must end as an empty object without losing the call or failing the whole
  // reply.
  auto r = ai::openai_agentic_reply(json::parse(R"({"choices":[{"finish_reason":"tool_calls","message":{"content":"Je cherche",
    "tool_calls":[{"id":"c1","function":{"name":"list_clients","arguments":"{\"query\":\"A\"}"}},
                  {"id":"c2","function":{"name":"z","arguments":"pas du json"}}]}}]})"));
  EXPECT_EQ(r.stop_reason, "tool_use");
  EXPECT_EQ(r.text, "Je cherche");
  ASSERT_EQ(r.tool_calls.size(), 2u);
  EXPECT_EQ(r.tool_calls[1].input, json::object());
  // The message is rebuilt in Anthropic's block format, the same one openai_agentic_messages takes
  // as input, so it can join the history whichever provider answered.
  EXPECT_EQ(r.raw_assistant_message, json::parse(R"({"role":"assistant","content":[{"type":"text","text":"Je cherche"},
    {"type":"tool_use","id":"c1","name":"list_clients","input":{"query":"A"}},{"type":"tool_use","id":"c2","name":"z","input":{}}]})"));
  auto none = ai::openai_agentic_reply(json::parse(R"({"choices":[]})"));
  EXPECT_EQ(none.stop_reason, "end_turn");
  EXPECT_EQ(none.raw_assistant_message["content"], json::array());
  // A tool call is present, but the answer was cut short by its length. The finish reason decides,
  // not the presence of calls, so the turn counts as ended.
  EXPECT_EQ(ai::openai_agentic_reply(json::parse(R"({"choices":[{"finish_reason":"length","message":{"tool_calls":[{"id":"q"}]}}]})")).stop_reason,
            "end_turn");

  // Through the command: no tools field without tools, 401 an error.
  ASSERT_TRUE(commands::api_key_set(db(), "openai", "sk-oa").ok());
  standin_->set_routes(json::parse(
      R"({"POST /v1/chat/completions": {"json": {"choices": [{"finish_reason": "stop", "message": {"content": "Salut"}}]}}})"));
  auto a = invoke("ai_chat_agentic", {{"input", {{"provider", "openai"}, {"messages", json::array()}, {"tools", json::array()}}}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.value()["text"], "Salut");
  auto body = body_of(requests().back());
  EXPECT_FALSE(body.contains("tools"));
  EXPECT_EQ(body["model"], "gpt-4o-mini");
  // With no messages given, what remains is the system prompt alone.
  EXPECT_EQ(body["messages"].size(), 1u);
  standin_->set_routes({{"POST /v1/chat/completions", {{"status", 401}, {"json", {{"error", "bad key"}}}}}});
  a = invoke("ai_chat_agentic", {{"input", {{"provider", "openai"}, {"messages", json::array()},
                                            {"tools", json::parse(R"([{"name":"n","description":"d","input_schema":{"type":"object"}}])")}}}});
  EXPECT_EQ(a.text, "HTTP status client error (401 Unauthorized) for url (" + base() + "/v1/chat/completions)");
  // The request is recorded even though it was answered with 401, so its tools can still be
  // checked: input_schema has become parameters, wrapped in a function entry.
  EXPECT_EQ(body_of(requests().back())["tools"],
            json::parse(R"([{"type":"function","function":{"name":"n","description":"d","parameters":{"type":"object"}}}])"));
}

TEST_F(Direct, KeyTest) {
  // The provider's name chooses the settings page named in the message: "smtp:moi" leads to
  // E-mail, "claude" to the AI section.
  auto a = invoke("api_key_test", {{"provider", "smtp:moi"}});
  EXPECT_EQ(a.text, "Aucune clé enregistrée pour « smtp:moi ». Saisissez-la dans Paramètres → E-mail.");
  a = invoke("api_key_test", {{"provider", "claude"}});
  EXPECT_EQ(a.text, "Aucune clé enregistrée pour « claude ». Saisissez-la dans Paramètres → Intelligence artificielle.");
  ASSERT_TRUE(commands::api_key_set(db(), "claude", "sk-ant").ok());
  ASSERT_TRUE(commands::api_key_set(db(), "openai", "sk-oa").ok());
  ASSERT_TRUE(commands::api_key_set(db(), "Claude", "x").ok());
  EXPECT_EQ(invoke("api_key_test", {{"provider", "Claude"}}).text, "Unknown provider: Claude");
  // A rejected key is a normal outcome, so the command succeeds and its value is false. Any status
  // outside the success range counts as false, 429 and 503 included, while 204 is enough for true
  // even with an empty body.
  struct Case {
    std::string provider;
    int status;
    bool ok;
  } cases[] = {{"claude", 401, false}, {"claude", 204, true}, {"openai", 200, true}, {"openai", 429, false}, {"openai", 503, false}};
  for (const auto& c : cases) {
    // Both routes get the same status, so one loop serves both providers: Claude is tried with a
    // POST of a message, OpenAI with a GET of its model list.
    standin_->set_routes({{"POST /v1/messages", {{"status", c.status}, {"body", ""}}},
                          {"GET /v1/models", {{"status", c.status}, {"json", {{"data", json::array()}}}}}});
    a = invoke("api_key_test", {{"provider", c.provider}});
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_EQ(a.value(), c.ok) << c.provider << " " << c.status;
  }
  auto rq = requests();
  // The OpenAI tries come after the Claude ones, so the last request is not the one wanted. The
  // body is compared whole, to keep the paid test request down to 8 tokens.
  auto ping = std::find_if(rq.begin(), rq.end(), [](const json& r) { return r["path"] == "/v1/messages"; });
  ASSERT_NE(ping, rq.end());
  EXPECT_EQ(body_of(*ping), json::parse(R"({"model":"claude-haiku-4-5","max_tokens":8,"messages":[{"role":"user","content":"ping"}]})"));
  // Without any HTTP answer nothing is known about the key, so this is an error and not a false
  // value. The address is restored before the assertion, which could leave the test early.
  setenv("CALVORIN_OPENAI_URL", "https://127.0.0.1:1", 1);
  a = invoke("api_key_test", {{"provider", "openai"}});
  setenv("CALVORIN_OPENAI_URL", base().c_str(), 1);
  ASSERT_FALSE(a.ok);
}

TEST(AgentDate, LocalZoneWithFixedLabel) {
  const char* old = std::getenv("TZ");
  // Copied because a later setenv may invalidate the pointer from getenv. After this, old only
  // tells whether TZ was set at all.
  std::string saved = old ? old : "";
  // The date follows the process's time zone, while the label in brackets is the same text
  // everywhere. Taking one instant in two zones shows it: 23:30 UTC on the 13th is 18:30 in New
  // York, still Sunday the 13th, but 00:30 in Paris, Monday the 14th.
  struct Case {
    const char* tz;
    std::time_t at;
    const char* starts;
  } cases[] = {
      // 2026-12-13 23:30 UTC: still Sunday in New York, already Monday in Paris.
      {"America/New_York", 1797204600, "Aujourd'hui : dimanche 2026-12-13 (Europe/Paris)."},
      {"Europe/Paris", 1797204600, "Aujourd'hui : lundi 2026-12-14 (Europe/Paris)."},
      // 2026-03-29 00:30 UTC, the night summer time starts: 01:30 in Paris.
      {"Europe/Paris", 1774744200, "Aujourd'hui : dimanche 2026-03-29 (Europe/Paris)."},
      {"Pacific/Auckland", 1774744200, "Aujourd'hui : dimanche 2026-03-29 (Europe/Paris)."},
  };
  for (const auto& c : cases) {
    setenv("TZ", c.tz, 1);
    // Makes the C library reread TZ; setting the variable alone does not guarantee that the next
    // conversion uses it.
    tzset();
    auto text = ai::agent_system_prompt_at(c.at);
    EXPECT_TRUE(text.starts_with(c.starts)) << c.tz << ": " << text.substr(0, 60);
    EXPECT_NE(text.find(" Tu DOIS utiliser cette date comme référence pour tous calculs temporels.\n\nTu es l'agent"),
              std::string::npos);
    EXPECT_TRUE(text.ends_with("L'utilisateur valide manuellement chaque outil avant exécution."));
  }
  // An unset TZ and an empty one mean different things, so the variable is removed again when it
  // did not exist before.
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace calvorin::testing
