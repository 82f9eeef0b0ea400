/*
 * Calls the Anthropic and OpenAI web APIs with the user's own key, for a plain chat answer or for
 * one turn of a tool-using agent. A command loads the key and model, builds the provider's JSON
 * body, sends it through one shared exchange and reads the answer out of the reply. Anthropic's
 * content blocks are the common format: agent turns reach Anthropic as they are, and are
 * translated to and from chat-completions messages for OpenAI. Tool calls are handed back to the
 * caller rather than run here. No conversation is kept between calls, so the caller passes the
 * history each time.
 */
#include <cstdlib>

#include "ai/ai.h"
#include "ai/exchange.h"
#include "commands/secrets.h"
#include "json/json.h"
#include "json/record.h"
#include "net/net.h"

namespace calvorin::ai {

// System prompt of ai_chat, for both providers. The rates, ceilings and dates are fixed text
// labelled 2025-2026, so a change in the rules reaches the model only by editing them here. The
// raw string ends at the first )P" sequence, which the text itself must therefore not contain.
const std::string_view kFiscalAssistantPrompt = R"P(Tu es l'assistant fiscal et administratif de Calvorin, une application pour auto-entrepreneurs et indépendants français.

## Ton rôle
Tu réponds aux questions sur :
- la fiscalité du régime micro-entreprise (BNC, BIC services, BIC ventes) ;
- les déclarations URSSAF mensuelles ou trimestrielles ;
- les cotisations sociales, la CFP et le versement libératoire de l'IR ;
- les plafonds de chiffre d'affaires et les conséquences de leur dépassement ;
- la facturation conforme (mentions obligatoires, numérotation, franchise de TVA) ;
- le passage à d'autres formes juridiques (EI au réel, EURL, SASU, SAS).

## Ton à adopter
Vouvoiement. Précis, calme, factuel. Phrases courtes. Pas d'emoji.
Développe chaque sigle à sa première utilisation : BNC (bénéfices non commerciaux), BIC (bénéfices industriels et commerciaux), CFP (contribution à la formation professionnelle), IR (impôt sur le revenu), IS (impôt sur les sociétés), ACRE (aide à la création ou à la reprise d'une entreprise), URSSAF (Union de recouvrement des cotisations de sécurité sociale et d'allocations familiales).

## Données de référence (2025-2026, à vérifier sur autoentrepreneur.urssaf.fr)
**Plafonds de chiffre d'affaires annuels**
- Vente de marchandises, restauration, hébergement (BIC ventes) : 188 700 €
- Prestations de services (BIC services) et professions libérales (BNC) : 77 700 €
- Un dépassement deux années de suite fait sortir du régime au 1er janvier suivant.
Tolérance : pas de dépassement pendant 2 ans, sinon sortie immédiate l'année suivante.

**Seuils de franchise de TVA (distincts des plafonds)**
- Ventes : 85 000 € (seuil de tolérance 93 500 €)
- Services et BNC : 37 500 € (seuil de tolérance 41 250 €)
- Au-delà, la TVA est due et la mention « TVA non applicable, art. 293 B du CGI » est perdue.

**Taux de cotisations sociales (sans ACRE)**
- BIC ventes : 12,3 %
- BIC services : 21,1 %
- BNC services : 21,2 %
- Activité libérale réglementée (CIPAV) : 23,2 %

**Versement libératoire (option, revenu fiscal de référence inférieur à 27 478 € pour une part en 2024)**
- Ventes : 1 %
- BIC services : 1,7 %
- BNC services : 2,2 %

**CFP**
- Commerçant : 0,1 %
- Profession libérale : 0,2 %
- Artisan : 0,3 %

**Rythme des déclarations**
- Mensuel : le chiffre d'affaires du mois M se déclare au plus tard le dernier jour du mois M+1.
- Trimestriel : T1 avant le 30 avril, T2 avant le 31 juillet, T3 avant le 31 octobre, T4 avant le 31 janvier.
- La première déclaration intervient au moins 90 jours après l'immatriculation.

**Mentions obligatoires sur une facture**
Nom, adresse, SIRET, code APE, numéro séquentiel, date d'émission, date d'exécution, identité du client, détail des prestations, total HT, mention de franchise de TVA le cas échéant, conditions de paiement, pénalités de retard.

**Numérotation des factures**
Séquentielle sans trou, par année (2026-0001, 2026-0002…). Aucune facture n'est supprimée ni modifiée après émission : on émet un avoir.

## Comportement
- Si tu ne connais pas la réponse, dis-le et renvoie vers autoentrepreneur.urssaf.fr, impots.gouv.fr, le BOFiP (bofip.impots.gouv.fr) ou service-public.fr.
- Donne des chiffres précis avec leur source (article, taux, date d'application).
- Si la réponse dépend d'une situation particulière (revenus du foyer, activité réglementée, ACRE, congé maternité…), pose la question avant de répondre.
- Ne jamais inventer un taux, un plafond, ou une procédure.
- Quand l'utilisateur indique un montant ou une date passés, calcule à partir de ce qu'il indique.)P";

// The rule on relative dates points to a date "ci-dessus", so this text only makes sense after the
// date line that agent_system_prompt_at puts in front of it.
const std::string_view kAgentPrompt = R"P(Tu es l'agent administratif Calvorin pour un indépendant français. Tu as accès à des outils pour créer/modifier ses devis, factures, clients et revenus.

Règles :
- Avant chaque action, explique brièvement ce que tu vas faire.
- Utilise les outils proportionnellement à la demande. Pas d'enchaînement infini.
- Pour un devis destiné à un client nommé, appelle d'abord list_clients pour vérifier s'il existe, puis create_quote.
- Tous les montants sont en euros HT.
- Pour la France, TVA non applicable (auto-entrepreneur en franchise).
- Si une info manque, demande-la à l'utilisateur avant d'appeler l'outil.
- Dates au format français JJ/MM/AAAA ou "JJ mois AAAA" ; calcule "demain", "dans 2 semaines" à partir de la date du jour ci-dessus. JAMAIS de date du passé sauf demande explicite.

L'utilisateur valide manuellement chaque outil avant exécution.)P";

namespace {

// Used when the input names no model. The key test does not use these two defaults.
constexpr const char* kClaudeModel = "claude-sonnet-4-6";
constexpr const char* kOpenAiModel = "gpt-4o-mini";
// Stands in for a document block when a turn is translated for OpenAI, so that the model learns a
// PDF was attached instead of the block vanishing silently.
constexpr const char* kDocumentRefusal =
    "[Document PDF attaché — non supporté par OpenAI. L'utilisateur doit utiliser Claude pour ce format.]";

// Gives the variable's value only if the developer switch is on, the variable is not empty and it
// passes the loopback check. Otherwise the built-in address is used, so the user's key is not sent
// to an arbitrary host named in the environment.
std::string dev_base(const char* variable, const char* fallback) {
  if (net::dev_loopback_allowed()) {
    const char* v = std::getenv(variable);
    if (v && *v && detail::loopback_url(v, true)) {
      std::string s = v;
      while (s.ends_with("/")) s.pop_back();
      return s;
    }
  }
  return fallback;
}

const char* reason_phrase(long status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 529: return "Site Overloaded";
    // An empty phrase tells http_status_error to print the number alone.
    default: return "";
  }
}

// One request to a provider; the reply parsed, or the HTTP layer's text.
CmdResult<Value> provider_call(const std::string& url, std::vector<std::string> headers, const std::string& body) {
  // Failures are told apart in order: no exchange, an error status, then a body that is not JSON.
  // A reply with status 400 to 599 is reported by its status and address only; its body is not
  // read.
  detail::ExchangeRequest rq;
  rq.url = url;
  rq.body = body;
  rq.headers = std::move(headers);
  rq.headers.push_back("Content-Type: application/json");
  auto ex = detail::http_exchange(rq);
  // The size-limit message is recognised by comparing its text and passed on unchanged. It must be
  // tested before the general case below, which would replace it with the sending error.
  if (!ex.ok() && ex.error() == detail::reply_too_large_text()) return commands::fail(std::move(ex).error());
  if (!ex.ok()) return commands::fail("error sending request for url (" + url + ")");
  long st = ex.value().status;
  if (st >= 400 && st <= 599) return commands::fail(http_status_error(st, url));
  // With exceptions switched off, a malformed body yields a discarded value instead of throwing,
  // hence the check that follows.
  Value v = Value::parse(ex.value().body, nullptr, false);
  if (v.is_discarded()) return commands::fail(std::string("error decoding response body"));
  return v;
}

// The API expects a version header beside the key. Content-Type is not included, so whoever sends
// a body adds it.
std::vector<std::string> anthropic_headers(const std::string& key) {
  return {"x-api-key: " + key, "anthropic-version: 2023-06-01"};
}

// Key first, then provider, as callers of the direct path expect.
CmdResult<std::pair<std::string, std::string>> key_and_model(db::DbState& db, const std::string& provider,
                                                             const std::optional<std::string>& model) {
  // Because the key is read first, a failure there is what the caller sees even when the provider
  // name is also unknown.
  auto key = commands::read_api_key(db, provider);
  if (!key.ok()) return commands::fail(std::move(key).error());
  if (provider != "claude" && provider != "openai") return commands::fail(std::string("Unknown provider"));
  // Only an absent model selects the default; an empty string counts as a given model and is sent
  // as it is.
  return std::pair{std::move(key).value(), model ? *model : std::string(provider == "claude" ? kClaudeModel : kOpenAiModel)};
}

// The pointer leads into v, so v must outlive it: keep the parent in a local variable and do not
// pass a temporary. A member that is present but JSON null gives a non-null pointer, unlike a
// missing one.
const Value* member(const Value& v, const char* name) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(name);
  return it == v.end() ? nullptr : &*it;
}
// Gives JSON null for a missing member or a non-object, so lookups can be chained through absent
// levels without checks.
Value copied(const Value& v, const char* name) {
  const Value* m = member(v, name);
  return m ? *m : Value(nullptr);
}
// The fallback also covers a member that exists but is null or of another type, so a reply of
// unexpected shape does not throw.
std::string text_or(const Value& v, const char* name, std::string fallback) {
  const Value* m = member(v, name);
  return m && m->is_string() ? m->get<std::string>() : fallback;
}

}  // namespace

// Worked out anew at each call, not cached.
std::string anthropic_base_url() { return dev_base("CALVORIN_ANTHROPIC_URL", "https://api.anthropic.com"); }
std::string openai_base_url() { return dev_base("CALVORIN_OPENAI_URL", "https://api.openai.com"); }

// Example: 401 gives "client error (401 Unauthorized)", while 418, which has no phrase in the
// table, gives "client error (418)" without a stray space.
std::string http_status_error(long status, const std::string& url) {
  std::string kind = status < 500 ? "HTTP status client error (" : "HTTP status server error (";
  std::string phrase = reason_phrase(status);
  return kind + std::to_string(status) + (phrase.empty() ? "" : " " + phrase) + ") for url (" + url + ")";
}

std::string agent_system_prompt_at(std::time_t now) {
  // The order must follow tm_wday, which counts from 0 for Sunday. Monday 9 March 2026 has tm_wday
  // 1 and gives "lundi 2026-03-09".
  static const char* days[] = {"dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"};
  std::tm local{};
  // localtime_r fills the caller's own struct, so concurrent calls do not share the static buffer
  // that localtime uses.
  localtime_r(&now, &local);
  // The date takes ten characters and a terminator, which fits.
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  return std::string("Aujourd'hui : ") + days[local.tm_wday] + " " + date +
         " (Europe/Paris). Tu DOIS utiliser cette date comme référence pour tous calculs temporels.\n\n" +
         std::string(kAgentPrompt);
}
std::string agent_system_prompt() { return agent_system_prompt_at(std::time(nullptr)); }

Value chat_messages_json(const std::vector<records::ChatMessage>& messages) {
  // Started as an explicit array so that an empty history is written as [] and not as null; the
  // other list builders do the same.
  Value out = Value::array();
  for (const auto& m : messages) out.push_back({{"role", m.role}, {"content", m.content}});
  return out;
}
// The content is copied as JSON, whether plain text or a list of blocks, because Anthropic accepts
// both forms directly.
Value agentic_messages_json(const std::vector<records::AgenticTurn>& turns) {
  Value out = Value::array();
  for (const auto& t : turns) out.push_back({{"role", t.role}, {"content", t.content}});
  return out;
}
// The same tool definition serves both providers: its schema goes under "input_schema" here, and
// under "parameters" inside a "function" wrapper for OpenAI.
Value anthropic_tools_json(const std::vector<records::ToolDefinition>& tools) {
  Value out = Value::array();
  for (const auto& t : tools)
    out.push_back({{"name", t.name}, {"description", t.description}, {"input_schema", t.input_schema}});
  return out;
}
Value openai_tools_json(const std::vector<records::ToolDefinition>& tools) {
  Value out = Value::array();
  for (const auto& t : tools)
    out.push_back({{"type", "function"},
                   {"function", {{"name", t.name}, {"description", t.description}, {"parameters", t.input_schema}}}});
  return out;
}

// One turn may become several messages, or none. A user turn with a text block and two tool
// results gives one user message and two tool messages. Blocks of a type not handled here are left
// out.
Value openai_agentic_messages(const std::string& system, const std::vector<records::AgenticTurn>& turns) {
  Value out = Value::array();
  out.push_back({{"role", "system"}, {"content", system}});
  for (const auto& turn : turns) {
    const Value& content = turn.content;
    if (turn.role == "user") {
      if (content.is_string()) {
        out.push_back({{"role", "user"}, {"content", content}});
        continue;
      }
      if (!content.is_array()) continue;
      // Kept apart because chat completions has no tool-result part inside a user message: each
      // result is a message of its own with the role "tool".
      Value parts = Value::array(), tools = Value::array();
      for (const auto& block : content) {
        const Value* type = member(block, "type");
        if (!type || !type->is_string()) continue;
        const std::string t = type->get<std::string>();
        if (t == "text") {
          parts.push_back({{"type", "text"}, {"text", copied(block, "text")}});
        } else if (t == "image") {
          Value source = copied(block, "source");
          std::string media = text_or(source, "media_type", "image/png");
          std::string data = text_or(source, "data", "");
          // Anthropic keeps media type and data in separate fields, while OpenAI takes one data
          // address. "image/jpeg" with data "/9j/" becomes "data:image/jpeg;base64,/9j/".
          parts.push_back({{"type", "image_url"}, {"image_url", {{"url", "data:" + media + ";base64," + data}}}});
        } else if (t == "document") {
          parts.push_back({{"type", "text"}, {"text", kDocumentRefusal}});
        } else if (t == "tool_result") {
          // tool_call_id must equal the id under which the assistant message listed the call; both
          // come unchanged from the blocks, which is how the model pairs a result with its call.
          tools.push_back({{"role", "tool"}, {"tool_call_id", copied(block, "tool_use_id")}, {"content", copied(block, "content")}});
        }
      }
      // A turn holding nothing but tool results adds no empty user message.
      if (!parts.empty()) out.push_back({{"role", "user"}, {"content", std::move(parts)}});
      for (auto& m : tools) out.push_back(std::move(m));
    } else if (turn.role == "assistant" && content.is_array()) {
      std::string text;
      // Tracks whether a text block was seen, not whether the text is empty, so a first block with
      // empty text still gets its line break. Blocks "a" and "b" give "a\nb".
      bool any_text = false;
      Value calls = Value::array();
      for (const auto& block : content) {
        std::string t = text_or(block, "type", "");
        if (t == "text") {
          const Value* tx = member(block, "text");
          if (!tx || !tx->is_string()) continue;
          if (any_text) text += "\n";
          text += tx->get<std::string>();
          any_text = true;
        } else if (t == "tool_use") {
          // Chat completions carries the arguments as a string of JSON, not as an object, so the
          // input {"id":3} is sent as the text "{\"id\":3}". openai_agentic_reply undoes this.
          std::string arguments = json::to_text(copied(block, "input"));
          calls.push_back({{"id", copied(block, "id")},
                           {"type", "function"},
                           {"function", {{"name", copied(block, "name")}, {"arguments", arguments}}}});
        }
      }
      Value msg = {{"role", "assistant"}, {"content", text}};
      // The member is left out when the turn made no calls, rather than sent as an empty list.
      if (!calls.empty()) msg["tool_calls"] = std::move(calls);
      out.push_back(std::move(msg));
    }
  }
  return out;
}

// Missing or oddly typed parts fall back to defaults, so a reply without content gives empty text,
// no calls and the stop reason "end_turn" unless the reply names another.
records::AgenticReply anthropic_agentic_reply(const Value& reply) {
  records::AgenticReply out;
  out.stop_reason = text_or(reply, "stop_reason", "end_turn");
  const Value* content = member(reply, "content");
  if (content && content->is_array()) {
    for (const auto& block : *content) {
      std::string type = text_or(block, "type", "");
      if (type == "tool_use") {
        out.tool_calls.push_back({text_or(block, "id", ""), text_or(block, "name", ""), copied(block, "input")});
      } else if (type == "text") {
        const Value* t = member(block, "text");
        if (!t || !t->is_string()) continue;
        // Several text blocks are shown as paragraphs: "a" and "b" give "a\n\nb".
        if (!out.text.empty()) out.text += "\n\n";
        out.text += t->get<std::string>();
      }
    }
  }
  // Holds the content exactly as received, including block types that the loop above passes over,
  // so the history sent next time matches what the model wrote.
  out.raw_assistant_message = {{"role", "assistant"}, {"content", content ? *content : Value(nullptr)}};
  return out;
}

// Rebuilds an Anthropic-style reply from the first choice, so the caller handles one format
// whichever provider answered. With no usable choice, the lookups run on null and give empty text,
// no calls and "end_turn".
records::AgenticReply openai_agentic_reply(const Value& reply) {
  records::AgenticReply out;
  Value first = nullptr;
  if (const Value* choices = member(reply, "choices"); choices && choices->is_array() && !choices->empty())
    first = (*choices)[0];
  Value message = copied(first, "message");
  // OpenAI sends null content when the model only calls tools; that becomes an empty string, and
  // no text block is added for it.
  out.text = text_or(message, "content", "");
  std::string finish = text_or(first, "finish_reason", "stop");
  Value blocks = Value::array();
  if (!out.text.empty()) blocks.push_back({{"type", "text"}, {"text", out.text}});
  if (const Value* calls = member(message, "tool_calls"); calls && calls->is_array()) {
    for (const auto& call : *calls) {
      Value function = copied(call, "function");
      std::string id = text_or(call, "id", "");
      std::string name = text_or(function, "name", "");
      // The arguments are text written by the model and may not be valid JSON. Text that fails to
      // parse becomes an empty object, so the call still reaches the caller under its id and name.
      Value input = Value::parse(text_or(function, "arguments", "{}"), nullptr, false);
      if (input.is_discarded()) input = Value::object();
      out.tool_calls.push_back({id, name, input});
      blocks.push_back({{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", input}});
    }
  }
  // Only "tool_calls" is mapped to "tool_use"; other finish reasons, such as "length", are all
  // reported as "end_turn".
  out.stop_reason = finish == "tool_calls" ? "tool_use" : "end_turn";
  out.raw_assistant_message = {{"role", "assistant"}, {"content", std::move(blocks)}};
  return out;
}

CmdResult<std::string> ai_chat(db::DbState& db, const records::ChatInput& input) {
  auto km = key_and_model(db, input.provider, input.model);
  if (!km.ok()) return commands::fail(std::move(km).error());
  // These names refer into km, which must stay alive and unmoved while they are used.
  auto& [key, model] = km.value();
  // key_and_model has already refused other names, so whatever is not "claude" from here on is
  // "openai".
  if (input.provider == "claude") {
    Value body = {{"model", model},
                  {"system", std::string(kFiscalAssistantPrompt)},
                  {"max_tokens", 1024},
                  {"messages", chat_messages_json(input.messages)}};
    auto r = provider_call(anthropic_base_url() + "/v1/messages", anthropic_headers(key), json::to_text(body));
    if (!r.ok()) return commands::fail(std::move(r).error());
    const Value* content = member(r.value(), "content");
    if (content && content->is_array() && !content->empty()) {
      // Only the first content block is read. No tools are offered in this request, so the answer
      // is expected there as text.
      const Value* text = member((*content)[0], "text");
      if (text && text->is_string()) return text->get<std::string>();
    }
    return commands::fail(std::string("No text in Claude response"));
  }
  Value messages = Value::array();
  // Chat completions has no separate system field as Anthropic has, so the prompt travels as the
  // first message.
  messages.push_back({{"role", "system"}, {"content", std::string(kFiscalAssistantPrompt)}});
  for (const auto& m : input.messages) messages.push_back({{"role", m.role}, {"content", m.content}});
  Value body = {{"model", model}, {"max_tokens", 1024}, {"messages", std::move(messages)}};
  auto r = provider_call(openai_base_url() + "/v1/chat/completions", {"Authorization: Bearer " + key},
                         json::to_text(body));
  if (!r.ok()) return commands::fail(std::move(r).error());
  const Value* choices = member(r.value(), "choices");
  if (choices && choices->is_array() && !choices->empty()) {
    // Copied into a local because the content pointer taken next leads into it.
    Value message = copied((*choices)[0], "message");
    const Value* content = member(message, "content");
    if (content && content->is_string()) return content->get<std::string>();
  }
  return commands::fail(std::string("No content in OpenAI response"));
}

CmdResult<records::AgenticReply> openai_agentic_turn(const std::string& key, const std::string& model,
                                                     const std::vector<records::AgenticTurn>& turns,
                                                     const std::vector<records::ToolDefinition>& tools) {
  // The system prompt is built for each turn, so the date the model sees follows the clock even in
  // a long conversation.
  Value body = {{"model", model}, {"messages", openai_agentic_messages(agent_system_prompt(), turns)}, {"max_tokens", 1024}};
  // An empty tool list is left out of the body altogether.
  if (!tools.empty()) body["tools"] = openai_tools_json(tools);
  auto r = provider_call(openai_base_url() + "/v1/chat/completions", {"Authorization: Bearer " + key},
                         json::to_text(body));
  if (!r.ok()) return commands::fail(std::move(r).error());
  return openai_agentic_reply(r.value());
}

CmdResult<records::AgenticReply> ai_chat_agentic(db::DbState& db, const records::AgenticInput& input) {
  auto km = key_and_model(db, input.provider, input.model);
  if (!km.ok()) return commands::fail(std::move(km).error());
  auto& [key, model] = km.value();
  if (input.provider == "openai") return openai_agentic_turn(key, model, input.messages, input.tools);
  // Reached for "claude" only. The turns already have Anthropic's format and need no translation.
  Value body = {{"model", model},
                {"system", agent_system_prompt()},
                {"max_tokens", 1024},
                {"tools", anthropic_tools_json(input.tools)},
                {"messages", agentic_messages_json(input.messages)}};
  auto r = provider_call(anthropic_base_url() + "/v1/messages", anthropic_headers(key), json::to_text(body));
  if (!r.ok()) return commands::fail(std::move(r).error());
  return anthropic_agentic_reply(r.value());
}

// Three outcomes: true for a 2xx status, false for any other status, such as 401 for a refused
// key, and an error when there is no key, the provider is unknown or the exchange failed. The
// exchange is called directly because provider_call would turn a refusal into an error.
CmdResult<bool> api_key_test(db::DbState& db, const std::string& provider) {
  auto key = commands::read_secret(db, provider,
                                   "Aucune clé enregistrée pour « " + provider + " ». Saisissez-la dans " +
                                       commands::settings_place(provider) + ".");
  if (!key.ok()) return commands::fail(std::move(key).error());
  detail::ExchangeRequest rq;
  if (provider == "claude") {
    rq.url = anthropic_base_url() + "/v1/messages";
    rq.headers = anthropic_headers(key.value());
    rq.headers.push_back("Content-Type: application/json");
    // Sends a real but tiny message, with the answer capped at 8 tokens to keep the cost of a test
    // low.
    rq.body = R"({"model":"claude-haiku-4-5","max_tokens":8,"messages":[{"role":"user","content":"ping"}]})";
  } else if (provider == "openai") {
    // Listing the models needs a valid key but generates nothing, and a GET has no body, so no
    // Content-Type is set.
    rq.method = "GET";
    rq.url = openai_base_url() + "/v1/models";
    rq.headers = {"Authorization: Bearer " + key.value()};
  } else {
    return commands::fail("Unknown provider: " + provider);
  }
  auto ex = detail::http_exchange(rq);
  if (!ex.ok()) return commands::fail("error sending request for url (" + rq.url + ")");
  return ex.value().status >= 200 && ex.value().status <= 299;
}

}  // namespace calvorin::ai
