// The assistant screen in the real program: the AI service is the HTTPS
// stand-in, scripted turn by turn; the changes it proposes run only once
// validated, through the same stores as the screens, and outlive a restart.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "test_support.h"
#include "webdriver.h"

namespace t = calvorin::testing;
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

using AssistantDesktop = t::DesktopTest;

// Handed to reopen_at as the element to wait for. The restart case waits for a [data-conversation]
// entry instead, because it needs the list drawn and not just the screen.
const char* const kShown = "[data-ecran=\"assistant\"]";

// One value of the interface's storage as the core's database holds it.
std::string stored_value(const fs::path& db, const std::string& key) {
  // Stays empty on every failing path: the file cannot be opened, the table does not exist yet,
  // the key has no row, or its value is NULL. A poll can therefore call this before the program
  // has written anything and read the result as "nothing yet".
  std::string out;
  sqlite3* h = nullptr;
  // Read-only, so a look at the database from the test neither creates the file nor writes beside
  // the running program.
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return out;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(h, "SELECT value FROM interface_storage WHERE key = ?", -1, &st, nullptr) == SQLITE_OK) {
    // SQLITE_TRANSIENT makes SQLite keep its own copy of the key, so the binding does not depend
    // on how long the argument lives.
    sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st) == SQLITE_ROW) {
      // The pointer belongs to the statement and dies with it, hence the copy into out before the
      // finalize. A NULL column gives a null pointer, from which a std::string must not be built.
      auto* p = sqlite3_column_text(st, 0);
      if (p) out = reinterpret_cast<const char*>(p);
    }
  }
  // Finalizing a null statement is a no-op, so a failed prepare may come through here too. The
  // order matters: sqlite3_close refuses to close a connection that still has an open statement.
  sqlite3_finalize(st);
  sqlite3_close(h);
  return out;
}

// A missing key counts as an empty list, which lets a test compare with json::array() whether the
// list was never written or was written empty. With exceptions off, malformed text gives a
// discarded value instead of throwing out of a poll.
json stored_json(const fs::path& db, const std::string& key) {
  auto text = stored_value(db, key);
  return text.empty() ? json::array() : json::parse(text, nullptr, false);
}

// Builds one scripted answer in the chat-completions shape, with choices as an array holding a
// single object. The default calls is a JSON null, and then tool_calls is left out altogether:
// such a reply ends the exchange, while one with calls makes the assistant act and come back with
// another request.
json reply(const std::string& content, const json& calls = json()) {
  json message = {{"role", "assistant"}, {"content", content}};
  if (!calls.is_null()) message["tool_calls"] = calls;
  return {{"json", {{"choices", {{{"message", message}}}}, {"credits", {{"spent", 2}, {"balance", 480}}}}}};
}

// The arguments travel as a string containing JSON, not as a nested object: {"query": "Atelier
// Bois"} is sent as "{\"query\":\"Atelier Bois\"}". That is the chat-completions format, so
// passing args undumped would script a reply no provider gives.
json call(const std::string& id, const std::string& name, const json& args) {
  return {{"id", id}, {"type", "function"}, {"function", {{"name", name}, {"arguments", args.dump()}}}};
}

// Keeps the order of arrival, so index 0 is the request caused by the user's message and each
// later index is one more turn. Requests to other paths are left out and do not disturb the counts
// the tests assert.
std::vector<json> proxy_bodies(const t::HttpsStandin& s) {
  std::vector<json> out;
  for (auto& r : s.requests())
    if (r["method"] == "POST" && r["path"] == "/api/ai-proxy.php") out.push_back(json::parse(r["body"].get<std::string>()));
  return out;
}

// An element that is not there yet reads as empty text, so this can be polled while the page is
// still drawing. The selector goes in as a script argument rather than being pasted into the
// source, so the quotes inside it need no escaping.
std::string page_text(t::WebDriverSession& wd, const std::string& selector) {
  auto v = wd.execute("const e = document.querySelector(arguments[0]); return e ? e.innerText : '';", json::array({selector}));
  return v.is_string() ? v.get<std::string>() : "";
}

// Queries the document afresh at every attempt, so it keeps working when the page replaces the
// element between two polls.
bool text_shown(t::WebDriverSession& wd, const std::string& selector, const std::string& text, std::chrono::milliseconds timeout = 60s) {
  return t::wait_until([&] { return page_text(wd, selector).find(text) != std::string::npos; }, timeout, 100ms);
}

// A failed ASSERT returns from this helper only, not from the test. Callers wrap it in
// ASSERT_NO_FATAL_FAILURE to stop there; the same goes for open_assistant.
void send(t::WebDriverSession& wd, const std::string& text) {
  ASSERT_TRUE(t::type_into(wd, "textarea[aria-label=\"Message\"]", text));
  ASSERT_TRUE(t::press_button(wd, "", "Envoyer"));
}

// Opens the assistant with the device token stored as the account stores it.
void open_assistant(t::WebDriverSession& wd) {
  ASSERT_TRUE(wd.ok()) << wd.error();
  ASSERT_TRUE(t::screen_shown(wd, 120s));  // a first start on a busy machine
  // The token is stored before the assistant is opened, so it is in place for the first message.
  // The same value comes back in the authorization header that the quote test checks.
  auto r = t::page_invoke(wd, "api_key_set", {{"provider", "account_device_token"}, {"value", "jeton-assistant"}});
  ASSERT_EQ(r["ok"], true) << r.dump();
  ASSERT_TRUE(t::reopen_at(wd, "#/assistant", json::object(), kShown));
}

TEST_F(AssistantDesktop, QuoteForANewClientRunsOnlyOnceValidatedAndOutlivesARestart) {
  t::HttpsStandin standin;
  ASSERT_TRUE(standin.ok());
  const json items = json::parse(R"([{"label": "Journée de conseil", "qty": 1, "unit_price": 600}])");
  // Three turns, one for each request. The first asks only for a read and carries no text; the
  // second proposes two creations, which have to wait for the user; the third has no calls and
  // closes the exchange.
  standin.set_routes({{"POST /api/ai-proxy.php",
                       json::array({reply("", json::array({call("t1", "list_clients", {{"query", "Atelier Bois"}})})),
                                    reply("Je crée la fiche Atelier Bois et un devis de 600 € HT.",
                                          json::array({call("t2", "create_client", {{"name", "Atelier Bois"}}),
                                                       call("t3", "create_quote",
                                                            {{"client", "Atelier Bois"}, {"subject", "Conseil"}, {"items", items}})})),
                                    reply("C'est fait : le devis est prêt en brouillon.")})}});
  auto env = desktop.env(standin.env());
  env["CALVORIN_AI_PROXY_URL"] = standin.base_url() + "/api/ai-proxy.php";
  // Both sessions below get the same env, and this database belongs to the same home directory.
  // That is what lets the second session find what the first one stored.
  fs::path db = desktop.home.app_dir() / "calvorin.sqlite";
  {
    // Lives in its own block so that the first program is gone before the second session starts on
    // the same data.
    t::WebDriverSession wd(env);
    ASSERT_NO_FATAL_FAILURE(open_assistant(wd));
    ASSERT_NO_FATAL_FAILURE(send(wd, "Fais un devis de 600 € pour mon nouveau client Atelier Bois"));
    ASSERT_TRUE(t::element_shown(wd, "[data-actions-en-attente]", 60s));
    auto card = page_text(wd, "[data-actions-en-attente]");
    // Two, not three: list_clients from the first turn needed no approval and is not on the card.
    EXPECT_NE(card.find("L'IA propose 2 actions"), std::string::npos) << card;
    EXPECT_NE(card.find("create_client"), std::string::npos) << card;
    // The card prints the arguments indented, with a space after the colon. Text sent to the proxy
    // is compact, which is why the later check looks for "ok":true without one.
    EXPECT_NE(card.find("\"label\": \"Journée de conseil\""), std::string::npos) << card;

    // The read-only call ran at once, before any validation; nothing was created.
    auto bodies = proxy_bodies(standin);
    // One request for the user's message and one returning the result of list_clients. A third at
    // this point would mean the proposed actions had gone ahead without an answer from the user.
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0]["task"], "chat");
    EXPECT_EQ(bodies[0]["max_tokens"], 4096);
    // Exact count of the tools offered to the model; adding or removing one in the program means
    // changing it here.
    EXPECT_EQ(bodies[0]["tools"].size(), 56u);
    EXPECT_EQ(bodies[0]["messages"][0]["role"], "system");
    auto last = bodies[1]["messages"].back();
    EXPECT_EQ(last["role"], "tool");
    EXPECT_EQ(last["tool_call_id"], "t1");
    // Read from the database while the card is still waiting. It holds whether the key is absent
    // or an empty list, since stored_json gives the same value for both.
    EXPECT_EQ(stored_json(db, "calvorin.local_clients"), json::array());
    for (auto& r : standin.requests()) EXPECT_EQ(r["headers"].value("authorization", ""), "Bearer jeton-assistant");

    ASSERT_TRUE(t::press_button(wd, "[data-actions-en-attente]", "Valider et exécuter"));
    ASSERT_TRUE(text_shown(wd, "[data-messages]", "C'est fait : le devis est prêt en brouillon."));
    EXPECT_NE(page_text(wd, "[data-messages]").find("create_quote: ok"), std::string::npos);

    // Client and quote went through the stores to the database.
    json clients, quotes;
    // The final text on the page does not prove that the stores have reached the database, so both
    // lists are polled together. They are captured by reference, and a timeout prints their last
    // state.
    ASSERT_TRUE(t::wait_until(
        [&] {
          clients = stored_json(db, "calvorin.local_clients");
          quotes = stored_json(db, "calvorin.local_quotes");
          return clients.size() == 1 && quotes.size() == 1;
        },
        30s, 200ms))
        << clients.dump() << quotes.dump();
    EXPECT_EQ(clients[0]["name"], "Atelier Bois");
    EXPECT_EQ(quotes[0]["client"], "Atelier Bois");
    EXPECT_EQ(quotes[0]["status"], "draft");
    // One line of quantity 1 at 600, so 1 × 600 before tax.
    EXPECT_EQ(quotes[0]["total_ht"], 600);
    // The proposed call carried no number, so a non-empty one was given by the program, even
    // though the quote is still a draft.
    EXPECT_FALSE(quotes[0].value("number", "").empty()) << quotes[0].dump();
    // Third request, sent after the approval. Its last message has to be a tool result, because
    // the model needs the outcome before it can write the closing text.
    auto third = proxy_bodies(standin).at(2)["messages"];
    EXPECT_EQ(third.back()["role"], "tool");
    EXPECT_NE(third.back()["content"].get<std::string>().find("\"ok\":true"), std::string::npos) << third.back().dump();
  }
  // After a restart the conversation is in the list; opened, it draws the final text.
  t::WebDriverSession wd(env);
  ASSERT_TRUE(wd.ok()) << wd.error();
  ASSERT_TRUE(t::screen_shown(wd, 60s));
  ASSERT_TRUE(t::reopen_at(wd, "#/assistant", json::object(), "[data-conversation]"));
  ASSERT_TRUE(t::click_element(wd, "[data-conversation]"));
  ASSERT_TRUE(text_shown(wd, "[data-messages]", "C'est fait : le devis est prêt en brouillon."));
  // The user's own message must be restored too, not only the model's answer.
  EXPECT_NE(page_text(wd, "[data-messages]").find("Fais un devis de 600 €"), std::string::npos);
}

TEST_F(AssistantDesktop, RefusedActionsRunNothing) {
  t::HttpsStandin standin;
  ASSERT_TRUE(standin.ok());
  // The second reply is served only after the refusal has been sent back, so seeing its text
  // proves that the conversation went on.
  standin.set_routes({{"POST /api/ai-proxy.php",
                       json::array({reply("Je crée la fiche.", json::array({call("t1", "create_client", {{"name", "Refusé SARL"}})})),
                                    reply("D'accord, je n'ai rien créé.")})}});
  auto env = desktop.env(standin.env());
  env["CALVORIN_AI_PROXY_URL"] = standin.base_url() + "/api/ai-proxy.php";
  t::WebDriverSession wd(env);
  ASSERT_NO_FATAL_FAILURE(open_assistant(wd));
  ASSERT_NO_FATAL_FAILURE(send(wd, "Ajoute le client Refusé SARL"));
  ASSERT_TRUE(t::element_shown(wd, "[data-actions-en-attente]", 60s));
  ASSERT_TRUE(t::press_button(wd, "[data-actions-en-attente]", "Refuser"));
  ASSERT_TRUE(text_shown(wd, "[data-messages]", "D'accord, je n'ai rien créé."));
  auto bodies = proxy_bodies(standin);
  ASSERT_EQ(bodies.size(), 2u);
  // A refusal is reported to the model as the result of call t1, with an error as its content.
  // Chat-completions expects an answer for each tool call, so saying nothing would leave the
  // history unusable for the next turn.
  EXPECT_EQ(bodies[1]["messages"].back(),
            json::parse(R"({"role":"tool","tool_call_id":"t1","content":"{\"error\":\"L'utilisateur a refusé cette action.\"}"})"));
  EXPECT_EQ(t::stored_list(wd, "calvorin.local_clients"), json::array());
}

TEST_F(AssistantDesktop, DictationRecordsTheMockMicrophoneAs16kHzMonoWav) {
  t::HttpsStandin standin;
  ASSERT_TRUE(standin.ok());
  standin.set_routes({{"POST /api/ai-proxy.php", reply("Bonjour depuis le micro")}});
  auto env = desktop.env(standin.env());
  env["CALVORIN_AI_PROXY_URL"] = standin.base_url() + "/api/ai-proxy.php";
  env["CALVORIN_DEV_MOCK_CAPTURE"] = "1";
  t::WebDriverSession wd(env);
  ASSERT_NO_FATAL_FAILURE(open_assistant(wd));
  // Comes before the dictation button is pressed, so that the recording is followed from its
  // start; recorder_ran relies on it below.
  ASSERT_TRUE(t::follow_recorder(wd));
  ASSERT_TRUE(t::press_button(wd, "", "Dictée vocale"));
  ASSERT_TRUE(t::element_shown(wd, "[data-dictee=\"on\"]", 10s));
  // Three seconds: the capture pipeline may give its first samples a second after the start.
  ASSERT_TRUE(t::recorder_ran(wd, 3s, 30s));
  ASSERT_TRUE(t::press_button(wd, "", "Arrêter la dictée"));
  // The transcription lands in the message box for the user to edit. The single proxy request
  // asserted next shows that it was not sent as a chat message by itself.
  ASSERT_TRUE(t::wait_until(
      [&] {
        auto v = wd.execute("return document.querySelector('textarea[aria-label=\"Message\"]').value;");
        return v == "Bonjour depuis le micro";
      },
      60s, 200ms))
      << t::notices_of_tone(wd, "error").dump();

  auto bodies = proxy_bodies(standin);
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["task"], "transcribe");
  // The audio is the second part of the content, so index 1 is used; the part before it is not
  // checked here.
  auto audio = bodies[0]["messages"][0]["content"][1];
  EXPECT_EQ(audio["type"], "input_audio");
  EXPECT_EQ(audio["input_audio"]["format"], "wav");
  // Python's wave module reads the file as the service would.
  t::TempDir dir;
  fs::path b64 = dir.path() / "audio.b64";
  {
    // The audio goes through a file because it is too long to be a comfortable command-line
    // argument: three seconds at 16000 samples of 2 bytes are 96000 bytes, or 128000 characters in
    // base64. The block closes the stream, which flushes it before Python opens the file.
    std::ofstream out(b64);
    out << audio["input_audio"]["data"].get<std::string>();
  }
  auto r = t::run({"python3", "-c",
                   "import base64,io,sys,wave\n"
                   "w=wave.open(io.BytesIO(base64.b64decode(open(sys.argv[1]).read())))\n"
                   "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes() > 8000)",
                   b64.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // One channel, 2 bytes a sample, 16000 samples a second. The last field asks for more than 8000
  // frames, half a second, which leaves a wide margin below the three seconds waited for.
  EXPECT_EQ(r.out, "1 2 16000 True\n");
}

}  // namespace
