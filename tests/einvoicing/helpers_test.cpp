// The shared rules of the platform client and the readers of its replies,
// over small fixtures.
#include <gtest/gtest.h>

#include "einvoicing/einvoicing.h"

namespace pa = calvorin::einvoicing;
using nlohmann::json;

namespace {

// Folds both outcomes into one string, so a test that expects a refusal can compare directly. An
// unexpected success prints as "OK:" and its value instead of asking a success for its error text.
std::string err(const calvorin::commands::CmdResult<std::string>& r) { return r.ok() ? "OK:" + r.value() : r.error(); }
// The mirror of err, for tests that expect a value: a refusal prints as "ERR:" and its sentence,
// so the cause shows in the failure message.
std::string val(const calvorin::commands::CmdResult<std::string>& r) { return r.ok() ? r.value() : "ERR:" + r.error(); }

TEST(Conventions, BaseSandboxAndPaths) {
  // Outer blanks go first, then every trailing slash. The paths appended later begin with "/" (see
  // "/v1.beta/b2c_payments" below), so a slash left here would be doubled.
  EXPECT_EQ(pa::pa_api_base(std::string("  https://x.fr/api/// ")), "https://x.fr/api");
  // Absent, empty and blank settings all mean the production address.
  for (auto b : {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("   ")})
    EXPECT_EQ(pa::pa_api_base(b), pa::kProductionBase);
  // The fallback applies to blank input, not to an empty result: "///" is not blank, so it is
  // stripped to "" and stays "".
  EXPECT_EQ(pa::pa_api_base(std::string("///")), "");
  // The word is matched in lower case and anywhere in the address: a capital S is missed, while
  // both a host label and a path segment count.
  EXPECT_FALSE(pa::pa_is_sandbox("https://Sandbox.x.fr"));
  EXPECT_TRUE(pa::pa_is_sandbox("https://api.sandbox.x.fr"));
  EXPECT_TRUE(pa::pa_is_sandbox("https://x.fr/sandbox"));
  // The collection name must match exactly, case included. An unknown one is quoted back as it was
  // given, so the caller sees what was refused.
  EXPECT_EQ(val(pa::pa_ereporting_path("b2c_payments")), "/v1.beta/b2c_payments");
  EXPECT_EQ(err(pa::pa_ereporting_path("B2C_PAYMENTS")), "Collection d'e-reporting inconnue : « B2C_PAYMENTS ».");
  EXPECT_EQ(pa::status_with_reason(404), "404 Not Found");
  EXPECT_EQ(pa::status_with_reason(422), "422 Unprocessable Entity");
  // A code without a registered reason keeps its number and gets a fixed text, so the sentences
  // built from it never lack the status.
  EXPECT_EQ(pa::status_with_reason(299), "299 <unknown status code>");
}

TEST(Conventions, RefusedBaseAddresses) {
  const std::string clear =
      "L'endpoint API doit commencer par https:// : vos identifiants de la plateforme ne doivent jamais circuler "
      "sans chiffrement.";
  const std::string form =
      "L'endpoint API doit être une adresse complète commençant par https:// (ex. https://api.exemple.fr).";
  // An empty result means the address is accepted. The scheme is read in any case, and a port and
  // a path are allowed after the host.
  EXPECT_FALSE(pa::refus_endpoint("https://api.exemple.fr"));
  EXPECT_FALSE(pa::refus_endpoint("HTTPS://api.exemple.fr:8443/v"));
  // Plain http is let through for this machine alone, with or without a port, since nothing then
  // travels over the network.
  EXPECT_FALSE(pa::refus_endpoint("http://127.0.0.1:8080"));
  EXPECT_FALSE(pa::refus_endpoint("http://localhost"));
  EXPECT_EQ(pa::refus_endpoint("http://api.exemple.fr"), clear);
  EXPECT_EQ(pa::refus_endpoint("http://127.0.0.1.evil.fr"), clear);
  EXPECT_EQ(pa::refus_endpoint("http://localhost@evil.fr"), clear);
  // An address with another scheme gets the encryption sentence; one without a scheme, or empty,
  // gets the sentence on the expected form.
  EXPECT_EQ(pa::refus_endpoint("ftp://x.fr"), clear);
  EXPECT_EQ(pa::refus_endpoint("api.exemple.fr"), form);
  EXPECT_EQ(pa::refus_endpoint(""), form);
}

TEST(Conventions, RefusalSentences) {
  struct Case {
    long status;
    std::string body, expected;
  };
  const std::string ctx = "Inscription refusée";
  std::string long_body(500, 'x');
  // The detail comes from the first usable text field: an "error" that is an object is passed over
  // for "detail", and a blank "message" for "title". A body that is not a JSON object is shown as
  // it stands, cut at 200 characters (500 x give 200), and a blank one becomes "refus de la
  // plateforme".
  const Case cases[] = {
      {409, R"({"error":{"code":1},"detail":" Déjà inscrite "})", ctx + " — Déjà inscrite (HTTP 409 Conflict)."},
      {400, "   ", ctx + " — refus de la plateforme (HTTP 400 Bad Request)."},
      {500, long_body, ctx + " — " + std::string(200, 'x') + " (HTTP 500 Internal Server Error)."},
      {418, R"({"message":"  ","title":"T"})", ctx + " — T (HTTP 418 I'm a teapot)."},
      {400, R"(["message"])", ctx + " — [\"message\"] (HTTP 400 Bad Request)."},
      {599, "é", ctx + " — é (HTTP 599 <unknown status code>)."},
  };
  for (const auto& c : cases) EXPECT_EQ(pa::pa_platform_error(ctx, c.status, c.body), c.expected) << c.body;
  // Token errors quote less of the body than the other refusals: 300 characters are cut to 160,
  // not 200.
  std::string body(300, 'b');
  EXPECT_EQ(pa::pa_token_http_error(401, body),
            "Votre autorisation n'est plus valide (la plateforme a répondu HTTP 401). Elle a expiré ou a été révoquée "
            ": reconnectez votre plateforme. " +
                std::string(160, 'b'));
  // rfind with position 0 can match at the start alone, so this checks the opening sentence and
  // leaves the rest free. A 402 reads as a passing outage, where a 401 asks the user to reconnect.
  EXPECT_EQ(pa::pa_token_http_error(402, "x").rfind("La plateforme est momentanément indisponible (HTTP 402).", 0), 0u);
}

TEST(Conventions, SirenDatesAmountsAndQueryValues) {
  // Whatever is not a digit is dropped before counting, so "FR 123.456 789" leaves nine digits.
  // Eight or ten are refused, never padded or cut.
  EXPECT_EQ(val(pa::pa_check_siren_format("FR 123.456 789")), "123456789");
  EXPECT_EQ(err(pa::pa_check_siren_format("12345678")), "Le SIREN doit comporter exactement 9 chiffres.");
  EXPECT_EQ(err(pa::pa_check_siren_format("1234567890")), "Le SIREN doit comporter exactement 9 chiffres.");
  // The check covers the shape, four, two and two digits, and not the calendar: month 13 passes.
  EXPECT_EQ(val(pa::pa_check_date(" 2026-13-40 ")), "2026-13-40");
  EXPECT_EQ(err(pa::pa_check_date("2026-1-05")), "Date invalide : « 2026-1-05 » (attendu AAAA-MM-JJ).");
  // An accepted date comes back trimmed, but a refused one is quoted untouched, hence the two
  // spaces after the opening quote mark.
  EXPECT_EQ(err(pa::pa_check_date(" 05/01/2026")), "Date invalide : «  05/01/2026 » (attendu AAAA-MM-JJ).");
  struct Amount {
    const char* in;
    const char* out;
  };
  // The comma becomes a point, and ordinary and no-break spaces are removed. Rounding works on the
  // binary value: 0.125 and 0.375 are exact halves and go to the even digit (0.12, 0.38), while
  // 2.675 is stored slightly below the half and gives 2.67.
  const Amount amounts[] = {{"12,5", "12.50"}, {"7", "7.00"}, {"1\u00a0234,5", "1234.50"}, {" 1 200,5 ", "1200.50"},
                            {"0.125", "0.12"},  {"0.375", "0.38"}, {"2.675", "2.67"}, {"-3", "-3.00"}, {"+4.5", "4.50"}};
  for (auto& a : amounts) EXPECT_EQ(val(pa::pa_decimal_amount(a.in)), a.out) << a.in;
  // "1.234,5" would hold two points once its comma is converted, so a thousands point is refused.
  // Infinity, NaN and the overflowing 1e999 are refused as well, because an amount has to be
  // finite.
  for (auto bad : {"abc", "", "inf", "1.234,5", "nan", "1e999"})
    EXPECT_EQ(err(pa::pa_decimal_amount(bad)), std::string("Montant illisible : « ") + bad + " ».");
  // The JSON reader is stricter on text than pa_decimal_amount: the inner space of "1 2" makes it
  // unreadable. A boolean is not taken as 1.
  json s = "12,5", spaced = "1 2", yes = true, num = 3;
  EXPECT_EQ(pa::pa_json_amount(&s), 12.5);
  EXPECT_FALSE(pa::pa_json_amount(&spaced));
  EXPECT_FALSE(pa::pa_json_amount(&yes));
  EXPECT_EQ(pa::pa_json_amount(&num), 3.0);
  EXPECT_EQ(pa::pa_percent_encode("a b&c=d"), "a%20b%26c%3Dd");
  // Encoding works on UTF-8 bytes, so "é" takes two escapes. "+" has to be escaped because a form
  // decoder reads a bare one as a space; "~" is unreserved and stays.
  EXPECT_EQ(pa::pa_percent_encode("é+#~"), "%C3%A9%2B%23~");
  // The client identifier is trimmed for the key, the refresh token is not, so two tokens that
  // differ by a blank have separate entries.
  EXPECT_EQ(pa::pa_token_cache_key("https://b", " id ", " r "), "https://b|id| r ");
}

TEST(Readers, Company) {
  // The names are read at the top level: one nested under "data" is not found, yet raw still holds
  // the whole reply.
  auto c = pa::pa_parse_company(json::parse(R"({"data":{"formal_name":"X"}})"));
  EXPECT_FALSE(c.name);
  EXPECT_TRUE(c.directory_entries.empty());
  EXPECT_EQ(c.raw, json::parse(R"({"data":{"formal_name":"X"}})"));
  // Identifiers from both lists are gathered in order. An address may give its "value" in place of
  // an absent "identifier", but an identifier of the wrong type (5) drops the entry, so "c" is
  // missing. An empty formal name gives way to the trade name.
  c = pa::pa_parse_company(json::parse(
      R"({"directory_entries":["a"],"addresses":[{"value":"b"},{"identifier":5,"value":"c"}],
          "formal_name":"","trade_name":"Atelier","siren":"123456789"})"));
  EXPECT_EQ(c.directory_entries, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(c.name, "Atelier");
  EXPECT_EQ(c.identifier, "123456789");
  // Only an empty name is skipped; a single blank counts as a name.
  EXPECT_EQ(pa::pa_parse_company(json::parse(R"({"formal_name":" "})")).name, " ");
  EXPECT_EQ(pa::dump(pa::to_json(pa::pa_parse_company(nullptr))),
            R"({"name":null,"identifier":null,"directory_entries":[],"raw":null})");
}

TEST(Readers, DirectoryEntries) {
  // "entries" is used here because "data" is an object and not a list.
  auto list = pa::pa_parse_directory_entries(json::parse(R"({"entries":[{"status":"x"}],"data":{}})"));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].status, "x");
  // With two lists "data" wins, giving two rows and not three. Elements that are not objects still
  // make a row each, filled with the defaults.
  list = pa::pa_parse_directory_entries(json::parse(R"({"data":[1,null],"entries":[{}, {}, {}]})"));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(pa::dump(pa::to_json(list[1])),
            R"({"identifier":"","directory":"","status":"inconnu","status_message":null,"effective_date":null,"is_replyto":false})");
  // "state" stands in for a missing "status" only. A status of the wrong type gives "inconnu",
  // without a look at "state".
  EXPECT_EQ(pa::pa_parse_directory_entry(json::parse(R"({"status":3,"state":"active"})")).status, "inconnu");
  EXPECT_EQ(pa::pa_parse_directory_entry(json::parse(R"({"state":"active"})")).status, "active");
  // A blank "status_message" ends the search too: "message" is not tried.
  EXPECT_FALSE(pa::pa_parse_directory_entry(json::parse(R"({"status_message":"   ","message":"x"})")).status_message);
}

TEST(Readers, ReceivedInvoicesAndEvents) {
  // An identifier alone is enough for a row: texts get their placeholders, amounts and dates stay
  // null and the currency defaults to EUR. A negative id is kept.
  auto bare = pa::pa_parse_received_invoice(json::parse(R"({"id":-7})"));
  EXPECT_EQ(pa::dump(pa::to_json(bare)),
            R"({"id":-7,"numero":"—","fournisseur":"Fournisseur inconnu","fournisseur_siren":null,"date_emission":null,"date_echeance":null,"total_ht":null,"total_ttc":null,"tva":null,"devise":"EUR"})");
  // Texts are trimmed, and amounts may come as comma text or as numbers. The VAT total may be an
  // object with a "value", as here, or a plain number, as in the last case below.
  auto full = pa::pa_parse_received_invoice(json::parse(
      R"({"id":12,"en_invoice":{"number":" F-1 ","currency_code":"USD","issue_date":"2026-01-02",
          "seller":{"name":" Fourn ","legal_registration_identifier":{"value":" 123 "}},
          "totals":{"total_without_vat":"12,5","total_with_vat":15,"total_vat_amount":{"value":"3"}}}})"));
  EXPECT_EQ(full.numero, "F-1");
  EXPECT_EQ(full.fournisseur, "Fourn");
  EXPECT_EQ(full.fournisseur_siren, "123");
  EXPECT_EQ(full.total_ht, 12.5);
  EXPECT_EQ(full.tva, 3.0);
  EXPECT_EQ(full.devise, "USD");
  EXPECT_EQ(pa::pa_parse_received_invoice(json::parse(R"({"en_invoice":{"totals":{"total_vat_amount":3}}})")).tva, 3.0);

  // An event needs an integer id and a status code that is not blank; otherwise nothing is
  // returned and the caller can skip the row.
  EXPECT_FALSE(pa::pa_parse_invoice_event(json::parse(R"({"id":1.5,"status_code":"fr:212"})")));
  EXPECT_FALSE(pa::pa_parse_invoice_event(json::parse(R"({"id":1,"status_code":"  "})")));
  auto ev = pa::pa_parse_invoice_event(json::parse(
      R"({"id":4,"invoice_id":"9","status_code":" fr:210 ","data":{"reason":"A"},
          "details":[{"reason":" R1 ","notes":[{"contents":[{"content":"A"},{"content":"B"}]},{"contents":[{"content":"A"}]}]}]})"));
  ASSERT_TRUE(ev);
  // The text "9" is not converted: a linked invoice that is not a number reads as 0, and the event
  // is kept.
  EXPECT_EQ(ev->invoice_id, 0);
  EXPECT_EQ(ev->code, "fr:210");
  EXPECT_EQ(ev->motif_code, "R1");
  // Note texts are joined in reading order. The later A remains, so repeats are not removed
  // throughout, and the "A" under "data" adds no second A at the front.
  EXPECT_EQ(ev->motif, "A — B — A");
}

TEST(Readers, PaidAmountShapes) {
  // The same payment in the two shapes the deposit can use: the amount and rate move from "amount"
  // and "value_percent" to "net_amount" and "vat_rate".
  std::vector<pa::RatedAmount> a{{"20.00", "1234.50"}};
  EXPECT_EQ(pa::pa_paid_amounts_json(a, "2026-03-01"),
            json::parse(R"([{"type_code":"MEN","amount":"1234.50","currency_code":"EUR","date":"2026-03-01","value_percent":"20.00"}])"));
  EXPECT_EQ(pa::pa_paid_amounts_json_alt(a, "2026-03-01"),
            json::parse(R"([{"type_code":"MEN","net_amount":"1234.50","vat_rate":"20.00","currency_code":"EUR","date":"2026-03-01"}])"));
}

TEST(Authorisation, ChallengePagesAndCallbackQuery) {
  // RFC 7636, appendix B.
  EXPECT_EQ(pa::pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  auto t = pa::pa_random_token();
  // 43 characters is what 32 bytes take in base64url without padding.
  EXPECT_EQ(t.size(), 43u);
  EXPECT_NE(t, pa::pa_random_token());

  // "+" becomes a space and "%2B" a plus. A broken escape such as "%zz" is kept literally, and
  // names that are unknown or have no value are ignored.
  auto q = pa::read_callback_query("code=a%2Bb+c&state=s%zz&other=1&novalue");
  EXPECT_EQ(q.code, "a+b c");
  EXPECT_EQ(q.state, "s%zz");
  // Both orders are tried because "error" is also the start of "error_description": names must be
  // compared whole.
  auto e1 = pa::read_callback_query("error_description=D&error=E");
  auto e2 = pa::read_callback_query("error=E&error_description=D");
  EXPECT_EQ(e1.error_description, "D");
  EXPECT_EQ(e2.error_description, "D");
  EXPECT_EQ(e1.error, "E");

  struct Case {
    const char* query;
    const char* page_has;
    bool success;
    const char* message;
  };
  // The expected message is empty when a code came with a state, even a wrong one: the state then
  // decides the page, not this outcome. A code without a state counts as incomplete. A description
  // alone is enough for a refusal, whatever code comes with it; it is escaped in the page and left
  // raw in the message. For invalid_scope the page asks to wait, since the connection tries again
  // without the scope.
  const Case cases[] = {
      {"code=abc&state=S", "Calvorin est connecté", true, ""},
      // A code without the state sent never reads "connecté".
      {"code=abc&state=X", "Réponse d&#39;autorisation incohérente (state invalide) — connexion annulée par sécurité. "
                           "Revenez à Calvorin et réessayez.", true, ""},
      {"code=abc", "La connexion a échoué", false, "Réponse incomplète de la plateforme (code manquant)."},
      {"", "> Revenez à Calvorin et réessayez.</p>", false, "Réponse incomplète de la plateforme (code manquant)."},
      {"error=access_denied", "access_denied Revenez", false, "Autorisation refusée : access_denied"},
      {"error=invalid_scope", "Un instant…", false, "Autorisation refusée : invalid_scope"},
      {"code=abc&state=S&error_description=%3Cscript%3Ex", "&lt;script&gt;x Revenez", false,
       "Autorisation refusée : <script>x"},
  };
  for (const auto& c : cases) {
    auto [page, outcome] = pa::judge_callback(pa::read_callback_query(c.query), "S");
    EXPECT_NE(page.find(c.page_has), std::string::npos) << c.query << "\n" << page;
    // A page that does not confirm the connection must not contain the word at all, even inside
    // another sentence.
    if (std::string(c.page_has) != "Calvorin est connecté") EXPECT_EQ(page.find("connecté"), std::string::npos) << c.query;
    EXPECT_EQ(outcome.success, c.success) << c.query;
    EXPECT_EQ(outcome.message, c.message) << c.query;
  }
  EXPECT_EQ(pa::pa_callback_page(true, "").rfind("<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\">"
                                                 "<title>Calvorin est connecté</title></head>",
                                                 0),
            0u);
}

TEST(Authorisation, UrlOrder) {
  // The whole address is compared, so the order of parameters counts too. The hint and company
  // number are trimmed before encoding, and the number brings its scheme parameter with it.
  auto u = pa::authorize_url("https://b", "cid", "http://127.0.0.1:53682/callback", "ST", "CH", true,
                             std::string(" a@b.fr "), std::string(" 123456789 "));
  EXPECT_EQ(u,
            "https://b/oauth2/authorize?response_type=code&client_id=cid&redirect_uri=http%3A%2F%2F127.0.0.1%3A53682%2F"
            "callback&state=ST&code_challenge=CH&code_challenge_method=S256&scope=offline_access&login_hint=a%40b.fr"
            "&superpdp_company_number=123456789&superpdp_company_number_scheme=fr_siren&superpdp_send_and_receive="
            "receive");
  // The scope follows the flag, and an empty hint is treated like an absent one. The parameter
  // that asks to receive stays in both forms.
  auto bare = pa::authorize_url("https://b", "cid", "r", "ST", "CH", false, std::string(""), std::nullopt);
  EXPECT_EQ(bare.find("scope"), std::string::npos);
  EXPECT_EQ(bare.find("login_hint"), std::string::npos);
  EXPECT_NE(bare.find("&code_challenge_method=S256&superpdp_send_and_receive=receive"), std::string::npos);
}

}  // namespace
