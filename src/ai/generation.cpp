/*
 * Turns quote and proposal requests into chat messages, and the model's reply into a JSON value.
 * Each ai_ function pairs a fixed system prompt with the user's material, then hands both to
 * generate, which asks proxy_chat_text for text and extract_json_reply for the value. The message
 * builders take no database, so they can be used without making a call. A failure at any step goes
 * back to the caller unchanged. The expected fields are described only in the prompt texts, so a
 * change of structure starts there.
 */
#include "ai/ai.h"
#include "commands/secrets.h"

namespace calvorin::ai {

// A raw string: quotes, parentheses and line breaks reach the model exactly as written, and only
// the closing parenthesis followed by P and a quote ends it. The five category names appear in the
// structure, in the rules and, for four of them, in the examples, so a renamed category must be
// changed in each place.
const std::string_view kQuoteExtractionPrompt = R"P(Tu es un assistant qui extrait les informations d'un devis en français à partir d'une dictée libre.

Tu dois renvoyer EXCLUSIVEMENT un JSON valide (pas de markdown, pas de ``` ```), avec la structure :
{
  "client_name": string | null,
  "contact": string | null,
  "subject": string,
  "delivery": string | null,
  "items": [{"label": string, "qty": number, "unit_price": number, "total": number, "category": "main-oeuvre"|"marchandise"|"prestation"|"sous-traitance"|"autre"}],
  "total_ht": number,
  "notes": string | null,
  "conditions": string | null
}

Règles :
- Calcule total = qty * unit_price pour chaque ligne, et total_ht = somme des totals.
- Si l'utilisateur dit "tarif jour: 850 €" et "3 jours d'atelier" → ligne { qty: 3, unit_price: 850, total: 2550 }.
- Pour un forfait, utilise qty: 1.
- Si une info manque, mets null (sauf subject qui doit toujours être présent, déduis-le).
- Toujours en français pour les libellés.
- Pour l'auto-entrepreneur : TVA non applicable (art. 293 B CGI). Conditions par défaut si non précisées : "Acompte 30% à la commande, solde à livraison. TVA non applicable, art. 293 B du CGI. Délai d'acceptation : 30 jours."

CATÉGORISATION DES LIGNES (obligatoire) — utilise les indices sémantiques pour catégoriser :
- "main-oeuvre" : heures de travail, jours-homme, pose, installation, façonnage manuel, intervention, dépannage.
- "marchandise" : achat de produits revendus, matériaux, plantes, fournitures, pièces détachées, consommables.
- "prestation" : forfait, mission packagée, étude, audit, conception, conseil, expertise, projet au résultat.
- "sous-traitance" : prestation déléguée à un tiers (BTP, freelance externe), refacturée au client.
- "autre" : déplacement, frais annexes, frais kilométriques, frais administratifs, divers non classables.

Exemples :
- "entretien jardin" → "prestation"
- "déplacement 50 €" → "autre"
- "achat de plantes" → "marchandise"
- "3 jours de pose" → "main-oeuvre"
- "audit comptable" → "prestation"
)P";

// The sample structure is a guide for the model and not valid JSON, as it holds ellipses and
// remarks such as "(optionnel)". Its field names come back in kProposalEditPrompt, which adds
// `images` and `theme`, so the two prompts must be kept in step.
const std::string_view kProposalPrompt = R"P(Tu génères une proposition commerciale visuelle (premier contact) pour un client en français. Tu produis EXCLUSIVEMENT un JSON valide (pas de markdown).

Structure attendue :
{
  "title": "Titre accrocheur du projet",
  "client": "Nom du client",
  "contact": "Nom du contact (optionnel)",
  "hero_tagline": "Une phrase qui résume la valeur du projet (~15 mots)",
  "intro": "Paragraphe d'introduction qui contextualise le projet (~50 mots)",
  "sections": [
    { "heading": "Approche", "text": "...", "items": ["...", "..."] (optionnel) },
    { "heading": "Plan d'exécution", "text": "...", "items": ["étape 1", "étape 2", ...] }
  ],
  "deliverables": ["Livrable 1", "Livrable 2", ...],
  "pricing": {
    "total": 5500,
    "breakdown": [{ "label": "Phase 1", "amount": 2000 }, ...],
    "notes": "Note optionnelle sur les conditions de paiement"
  },
  "conclusion": "Paragraphe de conclusion qui appelle à l'action (~40 mots)",
  "call_to_action": "On démarre quand ?"
}

Règles :
- Ton chaleureux mais professionnel, vouvoiement.
- 2 à 4 sections maximum.
- 3 à 6 livrables.
- Montants HT en euros, sans virgule.
- N'invente jamais d'informations factuelles (URL, dates précises) si non fournies par l'utilisateur.
- Si peu d'infos sont fournies, propose une structure standard et indique que les détails sont à affiner.)P";

// Asks for the complete proposal and not just the changes, because ai_proposal_edit returns the
// parsed reply without merging it into the current one. A field the model leaves out is therefore
// missing from the result.
const std::string_view kProposalEditPrompt = R"P(Tu modifies une proposition commerciale JSON existante en suivant les instructions de l'utilisateur en français. Tu retournes EXCLUSIVEMENT le JSON modifié complet (même structure que l'original), pas de markdown, pas d'explication.

Règles :
- Conserve la structure et tous les champs existants sauf modification explicite.
- Si l'utilisateur dit "ajoute une section X", insère dans `sections`.
- Si l'utilisateur dit "enlève le pricing" ou "change le budget", modifie en conséquence.
- Si l'utilisateur dit "ajoute une image https://...", insère dans `images: [{ url, caption? }]`.
- Si l'utilisateur dit "change le thème en clair" ou "en bleu" ou "plus sobre", modifie `theme` (peut contenir : background, hero_gradient_from, hero_gradient_to, accent, text, surface).
- Ne supprime jamais un champ sans instruction explicite.
- Si l'instruction est ambiguë, prends une décision raisonnable et conserve le reste.
- Si l'utilisateur demande des couleurs, utilise des valeurs CSS valides (hex, rgb, oklch).

Structure complète :
{
  "title": string,
  "client": string,
  "contact": string | null,
  "hero_tagline": string | null,
  "intro": string | null,
  "sections": [{ "heading": string, "text": string, "items": string[] | null }] | null,
  "deliverables": string[] | null,
  "pricing": { "total": number, "breakdown": [{"label": string, "amount": number}] | null, "notes": string | null } | null,
  "conclusion": string | null,
  "call_to_action": string | null,
  "images": [{ "url": string, "caption": string | null }] | null,
  "theme": {
    "background": string | null,
    "hero_gradient_from": string | null,
    "hero_gradient_to": string | null,
    "accent": string | null,
    "text": string | null,
    "surface": string | null
  } | null
})P";

namespace {

// `content` is either plain text or an array of parts, as quote_from_file_messages builds when a
// document goes with the instruction.
Value message(const char* role, Value content) { return Value{{"role", role}, {"content", std::move(content)}}; }

Value system_and_user(std::string_view system, Value user) {
  Value list = Value::array();
  list.push_back(message("system", std::string(system)));
  list.push_back(message("user", std::move(user)));
  return list;
}

// `task` is "quote" or "proposal" and goes to proxy_chat_text with the token limit. The call must
// be checked before its text is read, and its error is passed on without trying to extract JSON.
CmdResult<Value> generate(db::DbState& db, const char* task, const Value& messages, std::uint32_t max_tokens) {
  auto text = proxy_chat_text(db, task, messages, max_tokens);
  if (!text.ok()) return commands::fail(std::move(text).error());
  return extract_json_reply(text.value());
}

}  // namespace

Value quote_from_voice_messages(const std::string& transcript) {
  // The dashed lines mark where the dictation starts and ends, which helps the model tell it from
  // the instruction. The transcript goes in unchanged, and an empty one still gives a full
  // message.
  return system_and_user(kQuoteExtractionPrompt,
                         "Voici une dictée. Extrais le devis au format JSON requis.\n\n---\n" + transcript + "\n---");
}

CmdResult<Value> quote_from_file_messages(const std::string& file_b64, const std::string& media_type,
                                          const std::optional<std::string>& extra_context) {
  // Comes first because the text is copied as it stands into the data URL below. Bad input ends
  // here, before a model call is made.
  if (!is_strict_base64(file_b64)) return commands::fail(std::string("Base64 invalide"));
  std::string instruction =
      "Voici un devis ou une facture en pièce jointe. Extrais les informations au format JSON requis. Si c'est une "
      "facture (déjà payée/émise), extrais quand même les lignes (le système les ajoutera comme devis structuré).";
  if (extra_context) {
    // Context made only of blanks counts as absent, so the instruction does not end with a heading
    // that has nothing under it.
    std::string extra = commands::trim_unicode(*extra_context);
    if (!extra.empty()) instruction += "\n\nInstruction supplémentaire de l'utilisateur :\n" + extra;
  }
  // With media type image/png and the text aGk= this gives data:image/png;base64,aGk=, the form
  // both kinds of part carry.
  std::string data = "data:" + media_type + ";base64," + file_b64;
  // Only the exact text application/pdf makes a file part; every other media type is sent as an
  // image. `data` is moved in both branches, but just one of them is evaluated.
  Value part = media_type == "application/pdf"
                   ? Value{{"type", "file"}, {"file", {{"filename", "document.pdf"}, {"file_data", std::move(data)}}}}
                   : Value{{"type", "image_url"}, {"image_url", {{"url", std::move(data)}}}};
  // The list order is the order in which the model gets the parts: the instruction first, then the
  // document it speaks of.
  Value content = Value::array();
  content.push_back(Value{{"type", "text"}, {"text", std::move(instruction)}});
  content.push_back(std::move(part));
  return system_and_user(kQuoteExtractionPrompt, std::move(content));
}

Value proposal_from_brief_messages(const std::string& brief) {
  return system_and_user(kProposalPrompt, "Brief de l'utilisateur pour la proposition à générer :\n---\n" + brief +
                                              "\n---\n\nGénère le JSON.");
}

// The current proposal travels in full with each edit, since the message list holds nothing from
// earlier exchanges. The request therefore grows with the proposal.
Value proposal_edit_messages(const Value& current, const std::string& instruction) {
  return system_and_user(kProposalEditPrompt, "Proposition actuelle (JSON) :\n```\n" + write_indented(current) +
                                                  "\n```\n\nInstruction de l'utilisateur :\n" + instruction +
                                                  "\n\nRenvoie le JSON modifié complet.");
}

CmdResult<Value> ai_quote_from_voice(db::DbState& db, const records::VoiceInput& input) {
  return generate(db, "quote", quote_from_voice_messages(input.transcript), 2048);
}

CmdResult<Value> ai_quote_from_file(db::DbState& db, const records::FileInput& input) {
  auto messages = quote_from_file_messages(input.file_b64, input.media_type, input.extra_context);
  // Unlike the other builders, this one can fail, on invalid base64, so its result is checked
  // before it is used.
  if (!messages.ok()) return commands::fail(std::move(messages).error());
  return generate(db, "quote", messages.value(), 2048);
}

CmdResult<Value> ai_proposal_from_brief(db::DbState& db, const records::ProposalInput& input) {
  return generate(db, "proposal", proposal_from_brief_messages(input.brief), 3072);
}

CmdResult<Value> ai_proposal_edit(db::DbState& db, const records::ProposalEditInput& input) {
  // The highest limit of the four calls, against 3072 for a new proposal: the reply has to repeat
  // the whole proposal as well as hold what the edit adds.
  return generate(db, "proposal", proposal_edit_messages(input.current, input.instruction), 4096);
}

}  // namespace calvorin::ai
