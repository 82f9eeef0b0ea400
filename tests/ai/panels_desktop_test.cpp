// The quote editor's AI panels (a dictation on the mock microphone), the
// "Corriger" button and the Premier contact screen in the real program, every
// AI call answered by the proxy stand-in and carrying the device token stored
// through the core. Inside the private
// network of netns.sh, the URL mode reads a page of the namespace.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "page_server.h"
#include "test_support.h"
#include "webdriver.h"

namespace t = calvorin::testing;
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

using AiPanelsDesktop = t::DesktopTest;

// The proxy answers every call with this model text.
void model_says(const t::HttpsStandin& standin, const std::string& content) {
  // Mirrors the chat reply shape, with the text at choices[0].message.content. json::array keeps
  // the choices a list where nested braces could be read as an object. The routes must be set
  // before the click that causes the call.
  standin.set_routes({{"POST /api/ai-proxy.php",
                       {{"json", {{"choices", json::array({{{"message", {{"role", "assistant"}, {"content", content}}}}})},
                                  {"credits", {{"spent", 1}, {"balance", 100}}}}}}}});
}

// The last proxy request's body, once there are more than `before` requests.
json next_request(const t::HttpsStandin& standin, size_t before, std::string* authorization = nullptr) {
  // `before` has to be counted before the click, or a fast request would already be included and
  // the wait would run out. After 60 seconds without a new request the result is null, so callers
  // assert on that before they index into it. The body arrives as a string and is parsed here.
  std::vector<json> rq;
  t::wait_until([&] { return (rq = standin.requests()).size() > before; }, 60s, 200ms);
  if (rq.size() <= before) return nullptr;
  if (authorization) *authorization = rq.back()["headers"].value("authorization", "");
  return json::parse(rq.back()["body"].get<std::string>());
}

json stored(t::WebDriverSession& wd, const std::string& key) {
  // A missing key and a stored JSON null both come back as null; code that must tell them apart
  // reads localStorage itself.
  auto v = wd.execute("const v = localStorage.getItem(arguments[0]); return v === null ? null : JSON.parse(v);", json::array({key}));
  return v;
}

// Once the stored new-quote draft names `client`.
bool draft_for(t::WebDriverSession& wd, const std::string& client) {
  // The draft may not exist yet on the first polls, and value() throws on anything but an object,
  // hence the is_object() test before it.
  return t::wait_until(
      [&] {
        json d = stored(wd, "calvorin.quoteDraft.default.new");
        return d.is_object() && d.value("client", json()) == client;
      },
      20s, 100ms);
}

std::string text_of(t::WebDriverSession& wd, const std::string& selector) {
  auto v = wd.execute("const el = document.querySelector(arguments[0]); return el ? (el.value ?? el.textContent) : null;", json::array({selector}));
  return v.is_string() ? v.get<std::string>() : "";
}

bool text_shown(t::WebDriverSession& wd, const std::string& selector, const std::string& part) {
  // Looks for a part of the text, so callers can stop before anything that varies, such as a
  // number's separator.
  return t::wait_until([&] { return text_of(wd, selector).find(part) != std::string::npos; }, 60s, 200ms);
}

// One long run in which each stage builds on the one before: the token stored first signs the
// later calls, and the draft filled by voice is then overwritten by the document. Hence the ASSERT
// on each step that later ones need.
TEST_F(AiPanelsDesktop, QuotePanelsCorrigerAndPremierContact) {
  t::HttpsStandin standin;
  ASSERT_TRUE(standin.ok());
  model_says(standin, "{}");
  auto env = standin.env();
  // The program gets the proxy address from its environment, so this must be set before the
  // session starts it below.
  env["CALVORIN_AI_PROXY_URL"] = standin.base_url() + "/api/ai-proxy.php";
  env["CALVORIN_DEV_MOCK_CAPTURE"] = "1";

  // A page server on the namespace's public address when there is one.
  t::NamespacePages site;
  // Outside the namespace this holds at once. Inside it, a page server that did not start fails
  // the test instead of silently skipping the web page part.
  ASSERT_TRUE(site.ready());
  const bool in_ns = site.in_ns;
  const std::string& port = site.port;

  t::WebDriverSession wd(desktop.env(env));
  ASSERT_TRUE(wd.ok()) << wd.error();
  ASSERT_TRUE(t::screen_shown(wd, 60s));
  // The spaces around the token are deliberate: the Authorization header checked further down must
  // carry it without them.
  auto r = t::page_invoke(wd, "api_key_set", {{"provider", "account_device_token"}, {"value", "  jeton-appareil-42  "}});
  ASSERT_EQ(r["ok"], true) << r.dump();
  ASSERT_TRUE(t::reopen_at(wd, "#/devis/nouveau", {{"calvorin.profiles", t::kInvoicingProfile}}, "[data-mode-saisie]"));

  // Voice mode: a dictation on the mock microphone added to the typed text,
  // then structured by the AI into the draft.
  ASSERT_TRUE(t::press_button(wd, "[data-mode-saisie]", "Voix"));
  ASSERT_TRUE(t::element_shown(wd, "[data-transcription]"));
  ASSERT_TRUE(t::type_into(wd, "[data-transcription]", "Devis pour Atelier Brun : "));
  // Set before the recording begins, because stopping the recorder is what sends the sound to the
  // proxy.
  model_says(standin, "une journée de formation, 750 euros.");
  size_t before = standin.requests().size();
  ASSERT_TRUE(t::follow_recorder(wd));
  ASSERT_TRUE(t::click_element(wd, "[data-micro]"));
  ASSERT_TRUE(text_shown(wd, "[data-etat-voix]", "En écoute"));
  // Three seconds: the capture pipeline may give its first samples a second after the start.
  ASSERT_TRUE(t::recorder_ran(wd, 3s, 30s));
  ASSERT_TRUE(t::click_element(wd, "[data-micro]"));
  json body = next_request(standin, before);
  ASSERT_FALSE(body.is_null());
  EXPECT_EQ(body["task"], "transcribe");
  EXPECT_EQ(body["messages"][0]["content"][1]["input_audio"]["format"], "wav");
  // The transcription is added after the typed text, whose own final space is kept without a
  // second one. The failure message includes the error notices, which tell a refused call from a
  // slow one.
  ASSERT_TRUE(t::wait_until([&] { return text_of(wd, "[data-transcription]") == "Devis pour Atelier Brun : une journée de formation, 750 euros."; }, 60s, 200ms))
      << text_of(wd, "[data-transcription]") << t::notices_of_tone(wd, "error").dump();
  // The second item is the bare number 7, not an object. It has to be dropped without losing the
  // valid line, so the summary counts one line.
  model_says(standin, R"({"client_name": "Atelier Brun", "subject": "Formation", "items": [{"label": "Journée de formation", "qty": 1, "unit_price": 750, "category": "prestation"}, 7]})");
  before = standin.requests().size();
  ASSERT_TRUE(t::click_element(wd, "[data-structurer]"));
  std::string authorization;
  body = next_request(standin, before, &authorization);
  ASSERT_FALSE(body.is_null());
  EXPECT_EQ(authorization, "Bearer jeton-appareil-42");
  EXPECT_EQ(body["task"], "quote");
  // The whole field is sent, typed words and dictation together, between the --- lines.
  EXPECT_NE(body["messages"][1]["content"].get<std::string>().find("---\nDevis pour Atelier Brun : une journée de formation, 750 euros.\n---"),
            std::string::npos);
  ASSERT_TRUE(text_shown(wd, "[data-resume-voix]", "1 ligne extraites · total HT 750"));
  // The draft is kept a moment after the editor changed.
  ASSERT_TRUE(draft_for(wd, "Atelier Brun"));
  json draft = stored(wd, "calvorin.quoteDraft.default.new");
  EXPECT_EQ(draft["client"], "Atelier Brun");
  // The reply's client_name has become `client`, and each line has gained a total of quantity
  // times price, here 1 × 750 = 750. The stray 7 is gone.
  EXPECT_EQ(draft["items"], json::parse(R"([{"label": "Journée de formation", "qty": 1, "unit_price": 750, "total": 750, "category": "prestation"}])"));

  // Document mode, a PDF given to the picker: sent whole as base64.
  ASSERT_TRUE(t::press_button(wd, "[data-mode-saisie]", "Document"));
  ASSERT_TRUE(t::element_shown(wd, "[data-choix-fichier]"));
  // A file dropped on the zone (the view's file dialog is not scripted here).
  auto given = wd.execute(R"(
    const zone = document.querySelector('[data-zone-depot]');
    const fichier = new File([new Uint8Array(2500).fill(37)], 'ancien-devis.pdf', { type: 'application/pdf' });
    const depot = new Event('drop', { bubbles: true, cancelable: true });
    Object.defineProperty(depot, 'dataTransfer', { value: { files: [fichier] } });
    zone.dispatchEvent(depot);
    return 1;
  )");
  // The script returns 1 only if it ran to its end, so a missing drop zone is caught here and not
  // later as a button that never shows.
  ASSERT_EQ(given, 1);
  ASSERT_TRUE(t::element_shown(wd, "[data-analyser-fichier]"));
  // The price is a string here, to check that a reply with loose types is still read.
  model_says(standin, R"({"client_name": "Bureau Nord", "total_ht": 1200, "items": [{"label": "Audit", "qty": 2, "unit_price": "600"}]})");
  before = standin.requests().size();
  ASSERT_TRUE(t::click_element(wd, "[data-analyser-fichier]"));
  body = next_request(standin, before);
  ASSERT_FALSE(body.is_null());
  auto part = body["messages"][1]["content"][1];
  EXPECT_EQ(part["type"], "file");
  // The dropped file is 2500 bytes of value 37, the code of '%', so the page's own btoa over 2500
  // percent signs gives the expected base64. Comparing it whole would reveal a cut or altered
  // file.
  EXPECT_EQ(part["file"]["file_data"], "data:application/pdf;base64," + wd.execute("return btoa('%'.repeat(2500))").get<std::string>());
  // Stops after the 1 of 1 200, since the separator that follows depends on the locale.
  ASSERT_TRUE(text_shown(wd, "[data-resume-document]", "Extrait : 1 ligne · total HT 1"));
  EXPECT_TRUE(draft_for(wd, "Bureau Nord")) << stored(wd, "calvorin.quoteDraft.default.new").dump();

  // Document mode, a web page: refused outside, read inside the namespace.
  ASSERT_TRUE(t::press_button(wd, "[data-panneau-document]", "URL"));
  ASSERT_TRUE(t::element_shown(wd, "[data-adresse-page]"));
  // A loopback address, which the address guard refuses, so no model answer is prepared for this
  // step.
  ASSERT_TRUE(t::type_into(wd, "[data-adresse-page]", "http://127.0.0.1:1/"));
  ASSERT_TRUE(t::click_element(wd, "[data-analyser-page]"));
  ASSERT_TRUE(text_shown(wd, "[data-erreur-document]", "Accès refusé à « 127.0.0.1 »"));
  // The page server only runs inside the namespace; elsewhere the refusal above is all this mode
  // is tested for.
  if (in_ns) {
    ASSERT_TRUE(t::type_into(wd, "[data-adresse-page]", "http://site.example:" + port + "/page"));
    model_says(standin, R"({"client_name": "Site Exemple", "items": [{"label": "Refonte", "qty": 1, "unit_price": 900}]})");
    before = standin.requests().size();
    ASSERT_TRUE(t::click_element(wd, "[data-analyser-page]"));
    body = next_request(standin, before);
    ASSERT_FALSE(body.is_null());
    // The message must hold both the page's address and the text read from it, which shows that
    // the page was really fetched and not just its address passed on to the model.
    EXPECT_NE(body["messages"][1]["content"].get<std::string>().find("Source : http://site.example:" + port +
                                                                     "/page\n\nContenu de la page :\nBonjour depuis 198.20.0.1"),
              std::string::npos)
        << body.dump();
    // The reply has no total_ht, and the summary reads 0 € although its line costs 900.
    ASSERT_TRUE(text_shown(wd, "[data-resume-document]", "Extrait depuis URL : 1 ligne · total HT 0 € · Site Exemple"));
  }

  // "Corriger" on the subject: the correction replaces it; an empty one keeps it.
  ASSERT_TRUE(t::press_button(wd, "[data-mode-saisie]", "Formulaire"));
  ASSERT_TRUE(t::element_shown(wd, "[data-bloc-client] [data-corriger-texte]"));
  ASSERT_TRUE(t::type_into(wd, "[data-bloc-client] input[aria-label=\"Objet\"]", "formation a la prise de vu"));
  // The model puts its answer in guillemets; the field must end up without them.
  model_says(standin, "«Formation à la prise de vue»");
  before = standin.requests().size();
  ASSERT_TRUE(t::click_element(wd, "[data-bloc-client] [data-corriger-texte]"));
  body = next_request(standin, before);
  ASSERT_FALSE(body.is_null());
  EXPECT_EQ(body["task"], "chat");
  EXPECT_FALSE(t::notice_starting(wd, "Texte corrigé.").empty());
  // The notice can come a frame before the field shows the correction.
  EXPECT_TRUE(t::wait_until([&] { return text_of(wd, "[data-bloc-client] input[aria-label=\"Objet\"]") == "Formation à la prise de vue"; }, 10s, 100ms))
      << text_of(wd, "[data-bloc-client] input[aria-label=\"Objet\"]");
  // An answer of blanks counts as empty: it has to raise the error notice and leave the earlier
  // correction in the field.
  model_says(standin, "   ");
  // The button is disabled while a correction is running, and a click in that time would do
  // nothing, so the second one waits.
  ASSERT_TRUE(t::wait_until([&] { return wd.execute("return !document.querySelector('[data-bloc-client] [data-corriger-texte]').disabled") == true; }, 10s, 100ms));
  ASSERT_TRUE(t::click_element(wd, "[data-bloc-client] [data-corriger-texte]"));
  EXPECT_FALSE(t::notice_starting(wd, "Erreur : Le service IA a renvoyé une réponse vide. Réessayez.").empty());
  EXPECT_EQ(text_of(wd, "[data-bloc-client] input[aria-label=\"Objet\"]"), "Formation à la prise de vue");

  // Premier contact: generate, refine, save, export.
  ASSERT_TRUE(t::reopen_at(wd, "#/premier-contact", json::object(), "[data-brief]"));
  ASSERT_TRUE(t::type_into(wd, "[data-brief]", "Refonte du showroom de Maison Verdier, budget 4 500 € HT."));
  // The JSON comes inside a fence, so this step also covers its extraction from a reply in the
  // running program.
  model_says(standin, R"(```json
{"title": "Refonte du showroom — Été", "client": "Maison Verdier", "sections": [{"heading": "Approche", "text": "Audit"}], "pricing": {"total": 4500}}
```)");
  before = standin.requests().size();
  ASSERT_TRUE(t::click_element(wd, "[data-generer]"));
  body = next_request(standin, before, &authorization);
  ASSERT_FALSE(body.is_null());
  EXPECT_EQ(body["task"], "proposal");
  EXPECT_EQ(authorization, "Bearer jeton-appareil-42");
  ASSERT_TRUE(t::element_shown(wd, "[data-instruction]"));
  ASSERT_TRUE(t::type_into(wd, "[data-instruction]", "Change le thème en plus sombre"));
  // The refined reply differs from the first in theme and total, 5000 instead of 4500. The saved
  // record and the exported page are checked for these values, so a save or export of the earlier
  // version would fail.
  model_says(standin, R"({"title": "Refonte du showroom — Été", "client": "Maison Verdier", "theme": {"background": "#0C0C0A", "text": "#F2F0EA"}, "pricing": {"total": 5000}})");
  before = standin.requests().size();
  ASSERT_TRUE(t::click_element(wd, "[data-affiner]"));
  body = next_request(standin, before);
  ASSERT_FALSE(body.is_null());
  EXPECT_NE(body["messages"][1]["content"].get<std::string>().find("Instruction de l'utilisateur :\nChange le thème en plus sombre"), std::string::npos);
  EXPECT_FALSE(t::notice_starting(wd, "Proposition mise à jour.").empty());

  ASSERT_TRUE(t::click_element(wd, "[data-enregistrer-proposition]"));
  EXPECT_FALSE(t::notice_starting(wd, "Proposition « Refonte du showroom — Été » enregistrée dans l'historique.").empty());
  json saved = stored(wd, "calvorin.proposals");
  // Generating and refining leave a single record. If nothing was stored, size() of null is 0 and
  // the test stops here before indexing.
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0]["data"]["theme"]["background"], "#0C0C0A");
  EXPECT_EQ(saved[0]["status"], "brouillon");

  ASSERT_TRUE(t::click_element(wd, "[data-exporter-proposition]"));
  EXPECT_FALSE(t::notice_starting(wd, "Proposition téléchargée.").empty());
  fs::path file;
  // The file is found by the start of its name, where the title is reduced to lowercase letters
  // without accents and single hyphens. The folder may not exist before the first download, and
  // iterating over a missing one would throw, hence the exists() test.
  ASSERT_TRUE(t::wait_until(
      [&] {
        if (!fs::exists(desktop.downloads)) return false;
        for (const auto& e : fs::directory_iterator(desktop.downloads))
          if (e.path().filename().string().rfind("proposition-refonte-du-showroom-ete-", 0) == 0) file = e.path();
        return !file.empty();
      },
      20s, 200ms));
  std::ifstream in(file);
  std::stringstream html;
  html << in.rdbuf();
  EXPECT_NE(html.str().find("<title>Refonte du showroom — Été — Maison Verdier</title>"), std::string::npos);
  EXPECT_NE(html.str().find("background:#0C0C0A"), std::string::npos);
  // The figure's group separator is the locale's own space.
  EXPECT_NE(html.str().find("<div class=\"total\">5"), std::string::npos);
  // Together with the check above this covers the amount 5 000 € while leaving its separator open.
  EXPECT_NE(html.str().find("000 €</div>"), std::string::npos);
}

// The assistant writes a proposal only once validated; Premier contact then
// opens it by itself.
TEST_F(AiPanelsDesktop, AssistantHandsItsProposalToPremierContact) {
  t::HttpsStandin standin;
  ASSERT_TRUE(standin.ok());
  // Builds one scripted proxy answer. `calls` is null by default, and then the message gets no
  // tool_calls member at all.
  auto answer = [](const std::string& content, const json& calls = json()) {
    json message = {{"role", "assistant"}, {"content", content}};
    if (!calls.is_null()) message["tool_calls"] = calls;
    return json{{"json", {{"choices", json::array({{{"message", message}}})}, {"credits", {{"spent", 1}, {"balance", 50}}}}}};
  };
  // In a tool call the arguments are a string that itself contains JSON, hence the dump() inside
  // the object.
  json brief_call = {{"id", "p1"}, {"type", "function"},
                     {"function", {{"name", "create_proposal_brief"}, {"arguments", json{{"brief", "Site vitrine pour Acme, 3 pages"}}.dump()}}}};
  // Three answers for three calls in turn: the assistant asks for the tool, the tool has the
  // proposal written, and the assistant closes. A further call in between would shift the later
  // answers.
  standin.set_routes({{"POST /api/ai-proxy.php",
                       json::array({answer("", json::array({brief_call})),
                                    answer(R"({"title": "Site vitrine Acme", "client": "Acme", "deliverables": ["Maquettes", 4]})"),
                                    answer("La proposition est prête dans Premier contact.")})}});
  auto env = standin.env();
  env["CALVORIN_AI_PROXY_URL"] = standin.base_url() + "/api/ai-proxy.php";
  t::WebDriverSession wd(desktop.env(env));
  ASSERT_TRUE(wd.ok()) << wd.error();
  ASSERT_TRUE(t::screen_shown(wd, 60s));
  ASSERT_EQ(t::page_invoke(wd, "api_key_set", {{"provider", "account_device_token"}, {"value", "jeton-remise"}})["ok"], true);
  ASSERT_TRUE(t::reopen_at(wd, "#/assistant", json::object(), "textarea[aria-label=\"Message\"]"));
  ASSERT_TRUE(t::type_into(wd, "textarea[aria-label=\"Message\"]", "Prépare une proposition pour Acme"));
  ASSERT_TRUE(t::press_button(wd, "", "Envoyer"));
  ASSERT_TRUE(t::element_shown(wd, "[data-actions-en-attente]", 60s));
  // The tool call is waiting for approval, so nothing may have been handed over yet.
  EXPECT_EQ(stored(wd, "calvorin.proposals.pending"), nullptr);
  ASSERT_TRUE(t::press_button(wd, "[data-actions-en-attente]", "Valider et exécuter"));
  // The closing text is the third answer; waiting for it ensures that all the calls are made
  // before they are counted.
  ASSERT_TRUE(text_shown(wd, "[data-messages]", "La proposition est prête dans Premier contact."));
  auto rq = standin.requests();
  ASSERT_EQ(rq.size(), 3u);
  EXPECT_EQ(json::parse(rq[1]["body"].get<std::string>())["task"], "proposal");

  // Changes the route within the running page, without reopening it, so the screen has to pick up
  // the waiting proposal by itself.
  wd.execute("location.hash = '#/premier-contact';");
  EXPECT_FALSE(t::notice_starting(wd, "Proposition « Site vitrine Acme » générée par l'assistant, chargée ici.").empty());
  ASSERT_TRUE(t::element_shown(wd, "[data-editeur-contenu]"));
  EXPECT_EQ(text_of(wd, "[data-editeur-contenu] input"), "Site vitrine Acme");
  // Reads the key directly, because stored() would also give null for a stored JSON null. The
  // entry must be really gone, or the proposal would be waiting again on the next visit.
  EXPECT_EQ(wd.execute("return localStorage.getItem('calvorin.proposals.pending')"), nullptr);
  json saved = stored(wd, "calvorin.proposals");
  ASSERT_EQ(saved.size(), 1u);
  // The reply listed "Maquettes" and the number 4; only the string is kept as a deliverable.
  EXPECT_EQ(saved[0]["data"]["deliverables"], json::array({"Maquettes"}));
  // Linked to the assistant's record: saving updates it, no second record.
  ASSERT_TRUE(t::click_element(wd, "[data-enregistrer-proposition]"));
  EXPECT_FALSE(t::notice_starting(wd, "Proposition « Site vitrine Acme » mise à jour dans l'historique.").empty());
  EXPECT_EQ(stored(wd, "calvorin.proposals").size(), 1u);
}

}  // namespace
