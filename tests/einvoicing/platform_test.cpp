// The platform commands through the dispatcher against the stand-in
// platform: tokens and their cache, secrets by profile, the browser
// authorisation, and each command's requests and answers.
#include <fstream>

#include "platform_fixture.h"

namespace calvorin::testing {
namespace {

// The sentence for a call with nothing to authenticate with, whether the credentials are blank or
// the profile was disconnected.
const char* kNoAuth =
    "Calvorin n'a plus d'autorisation valide pour votre plateforme. Relancez « Connecter ma facturation "
    "électronique ».";

json company_route() { return {{"json", {{"id", 77}, {"formal_name", "Atelier Calvo"}, {"siren", "123456789"}}}}; }

class Platform : public PlatformTest {
 protected:
  // Arguments without a profile: the refresh token travels with the call, so a rotated one is
  // handed back through the "pa-refresh-token" event.
  json creds(const std::string& refresh) { return {{"clientId", "cid"}, {"refreshToken", refresh}, {"apiBaseUrl", base()}}; }
  // Filters by method because the look-up of sent invoices and the deposit share one path.
  std::vector<json> posts_to(const std::string& path) const {
    std::vector<json> out;
    for (auto& r : requests_to(path))
      if (r["method"] == "POST") out.push_back(r);
    return out;
  }
};

// ---- tokens ------------------------------------------------------------------

TEST_F(Platform, ConcurrentCallsShareOneRefreshAndLearnTheRotatedToken) {
  // The delay keeps the first refresh in flight while the second call starts. Without it the
  // second could arrive late and find the cache filled, which would prove nothing about sharing.
  json slow = token_reply("AT1", "R2");
  slow["delay_ms"] = 300;
  routes({{"POST /oauth2/token", slow}, {"GET /v1.beta/companies/me", company_route()}});
  auto a = start("pa_company_me", creds("R1"));
  auto b = start("pa_company_me", creds("R1"));
  auto ra = a.get(), rb = b.get();
  ASSERT_TRUE(ra.ok) << ra.text;
  ASSERT_TRUE(rb.ok) << rb.text;
  auto tokens = requests_to("/oauth2/token");
  // One request for two calls: whichever comes second waits for the refresh under way instead of
  // presenting R1 again.
  ASSERT_EQ(tokens.size(), 1u);
  // The client is named in the body, and no Authorization header is sent to the token address.
  EXPECT_EQ(tokens[0]["body"], "grant_type=refresh_token&refresh_token=R1&client_id=cid");
  EXPECT_FALSE(tokens[0]["headers"].contains("authorization"));
  for (auto& r : requests_to("/v1.beta/companies/me")) EXPECT_EQ(r["headers"]["authorization"], "Bearer AT1");
  auto ev = events();
  // Two events for one refresh: the call that merely shared the result has to learn R2 as well, or
  // its caller would go on holding R1.
  ASSERT_EQ(ev.size(), 2u);
  for (auto& [name, payload] : ev) {
    EXPECT_EQ(name, "pa-refresh-token");
    EXPECT_EQ(payload, "R2");
  }
  EXPECT_EQ(ra.value()["name"], "Atelier Calvo");

  // The rotated token finds the copy; at 1,200 s of age the entry is gone.
  auto t0 = std::chrono::steady_clock::now();
  // The token was obtained with R1, yet R2 finds it: the entry is reachable under the rotated
  // token too.
  ASSERT_TRUE(invoke("pa_company_me", creds("R2")).ok);
  EXPECT_EQ(requests_to("/oauth2/token").size(), 1u);
  // The clock is replaced so that no real time has to pass. The entry is slightly older than t0,
  // so at t0 + 1,199 s it is still under the limit, and at t0 + 1,201 s it is past it and a second
  // token request follows.
  pa::set_token_clock([t0] { return t0 + std::chrono::seconds(1199); });
  ASSERT_TRUE(invoke("pa_company_me", creds("R2")).ok);
  EXPECT_EQ(requests_to("/oauth2/token").size(), 1u);
  pa::set_token_clock([t0] { return t0 + std::chrono::seconds(1201); });
  ASSERT_TRUE(invoke("pa_company_me", creds("R2")).ok);
  EXPECT_EQ(requests_to("/oauth2/token").size(), 2u);
}

// A list of answers under one route is served in turn, so the order of the calls below decides
// which token each one gets: CC, then AT, then AT2.
TEST_F(Platform, GrantChoiceRefusalsAndForgetOn401) {
  // No credentials: no request at all.
  auto none = invoke("pa_company_me", {{"clientId", "cid"}, {"refreshToken", "  "}, {"apiBaseUrl", base()}});
  EXPECT_EQ(none.text, kNoAuth);
  // The refusal comes before the network: a blank refresh token counts as none, and no secret is
  // given to replace it.
  EXPECT_TRUE(requests().empty());

  routes({{"POST /oauth2/token", {token_reply("CC", std::nullopt), token_reply("AT", "R9"), token_reply("AT2", "R9")}},
          {"GET /v1.beta/companies/me", company_route()},
          {"GET /v1.beta/invoice_events", {{{"status", 401}, {"json", {{"message", "expiré"}}}}, {{"json", {{"data", json::array()}}}}}}});
  // A blank refresh token and a secret: client credentials.
  auto cc = invoke("pa_company_me", {{"clientId", " cid "}, {"refreshToken", " "}, {"clientSecret", " s "}, {"apiBaseUrl", base()}});
  ASSERT_TRUE(cc.ok) << cc.text;
  // The identifier and the secret are trimmed before they are sent: " cid " and " s " arrive as
  // "cid" and "s".
  EXPECT_EQ(requests_to("/oauth2/token")[0]["body"], "grant_type=client_credentials&client_id=cid&client_secret=s");
  // Both: the refresh token only; a 401 on events forgets the token used
  // and the call is made again with a new one, got with the rotated token.
  auto first = invoke("pa_invoice_events", {{"clientId", "cid"}, {"refreshToken", "R1"}, {"clientSecret", "s"}, {"apiBaseUrl", base()}});
  ASSERT_TRUE(first.ok) << first.text;
  // One token request from the client credentials call and two from this one: the first grant and
  // the renewal after the 401.
  ASSERT_EQ(requests_to("/oauth2/token").size(), 3u);
  // The renewal presents R9, which came with AT, and not the R1 of the arguments. A platform that
  // rotates tokens may refuse one already used.
  EXPECT_EQ(requests_to("/oauth2/token")[2]["body"], "grant_type=refresh_token&refresh_token=R9&client_id=cid");
  ASSERT_EQ(requests_to("/v1.beta/invoice_events").size(), 2u);
  EXPECT_EQ(requests_to("/v1.beta/invoice_events")[0]["headers"]["authorization"], "Bearer AT");
  EXPECT_EQ(requests_to("/v1.beta/invoice_events")[1]["headers"]["authorization"], "Bearer AT2");
  // Refused again: one retry only, and the refusal is shown.
  routes({{"POST /oauth2/token", {token_reply("AT3", "R9")}},
          {"GET /v1.beta/invoice_events", {{"status", 401}, {"json", {{"message", "expiré"}}}}}});
  // R9 leads to a token, the 401 discards it, AT3 is fetched and refused in its turn, and the call
  // stops there.
  auto refused = invoke("pa_invoice_events", {{"clientId", "cid"}, {"refreshToken", "R9"}, {"apiBaseUrl", base()}});
  EXPECT_EQ(refused.text, "Lecture du suivi des factures refusée — expiré (HTTP 401 Unauthorized).");
  // Two requests from the earlier call and two from this one; a third try would make five.
  EXPECT_EQ(requests_to("/v1.beta/invoice_events").size(), 4u);

  routes({{"POST /oauth2/token", {{"status", 402}, {"body", "quota"}}}});
  // R5 has no cached token, so the call has to reach the token address and meet the 402.
  auto down = invoke("pa_company_me", creds("R5"));
  EXPECT_EQ(down.text.rfind("La plateforme est momentanément indisponible (HTTP 402).", 0), 0u) << down.text;
  routes({{"POST /oauth2/token", {{"status", 403}, {"body", "non"}}}});
  auto cc403 = invoke("pa_company_me", {{"clientId", "cid"}, {"clientSecret", "s"}, {"apiBaseUrl", base()}});
  // With client credentials there is no authorisation to renew, so the wording differs: a 403
  // shows the status and the body as they came.
  EXPECT_EQ(cc403.text, "La plateforme a répondu HTTP 403 Forbidden — non");
  routes({{"POST /oauth2/token", {{"status", 401}, {"body", "non"}}}});
  // A 401 on typed credentials points at the identifier and key. Asking the user to reconnect
  // would not fit, since these were typed and not granted.
  EXPECT_EQ(invoke("pa_company_me", {{"clientId", "cid"}, {"clientSecret", "s"}, {"apiBaseUrl", base()}}).text,
            "Identifiants refusés par la plateforme. Vérifiez que vous avez bien copié l'identifiant ET la clé "
            "secrète de votre application.");
}

// ---- secrets by profile --------------------------------------------------------

TEST_F(Platform, EachProfileKeepsItsOwnRotationAndNothingCarriesAToken) {
  store("pdp_refresh_token:p1", "A1");
  store("pdp_refresh_token:p2", "B1");
  // The slow first answer keeps the renewal of p1 open while p2 starts its own, so that the two
  // rotations overlap.
  routes({{"POST /oauth2/token", {{{"json", {{"access_token", "ATA"}, {"refresh_token", "A2"}}}, {"delay_ms", 400}},
                                  {{"json", {{"access_token", "ATB"}, {"refresh_token", "B2"}}}}}},
          {"GET /v1.beta/companies/me", company_route()},
          {"GET /v1.beta/directory_entries", {{"json", {{"data", {{{"identifier", "0225:123456789"}, {"status", "active"}}}}}}}}});
  // With a profile the stored token is used; the one in the arguments must have no effect, which
  // the grant bodies below confirm.
  json p1 = {{"clientId", "cid"}, {"apiBaseUrl", base()}, {"profileId", "p1"}, {"refreshToken", "ignoré"}};
  json p2 = {{"clientId", "cid"}, {"apiBaseUrl", base()}, {"profileId", "p2"}};
  auto a = start("pa_status", p1);
  // Waits up to 5 s (250 times 20 ms) for p1's request to arrive. The answers are served in order,
  // so p2 may not start before p1 has taken the first, or the tokens would be swapped.
  for (int i = 0; i < 250 && requests_to("/oauth2/token").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto b = start("pa_status", p2);
  auto ra = a.get(), rb = b.get();
  ASSERT_TRUE(ra.ok) << ra.text;
  ASSERT_TRUE(rb.ok) << rb.text;
  // Each rotated token must land under its own profile. Crossing them would leave both profiles
  // with a token that belongs to the other.
  EXPECT_EQ(stored("pdp_refresh_token:p1"), "A2");
  EXPECT_EQ(stored("pdp_refresh_token:p2"), "B2");
  auto grants = requests_to("/oauth2/token");
  ASSERT_EQ(grants.size(), 2u);
  EXPECT_NE(grants[0]["body"].get<std::string>().find("refresh_token=A1"), std::string::npos);
  EXPECT_NE(grants[1]["body"].get<std::string>().find("refresh_token=B1"), std::string::npos);
  // With a profile the rotated token stays in the store, and the answer carries null in its place.
  EXPECT_TRUE(ra.value()["refresh_token"].is_null());
  // The active entry in the directory is what makes the company able to receive.
  EXPECT_TRUE(ra.value()["can_receive"].get<bool>());
  auto ev = events();
  ASSERT_EQ(ev.size(), 2u);
  // A set, because either call may finish first and the events have no fixed order.
  std::set<std::string> ids;
  for (auto& [name, payload] : ev) {
    EXPECT_EQ(name, "pa-refresh-token");
    // With a profile the payload is an object naming that profile; at() would throw if it were the
    // bare token.
    ids.insert(payload.at("profileId").get<std::string>());
  }
  EXPECT_EQ(ids, (std::set<std::string>{"p1", "p2"}));

  // Another call of p1 presents the rotated token, found in the cache.
  ASSERT_TRUE(invoke("pa_company_me", p1).ok);
  // Still the two grants from above: the call reads A2 from the store and finds ATA in the cache
  // under it.
  EXPECT_EQ(requests_to("/oauth2/token").size(), 2u);
  // Collects the places where a token could show up: the answers, the journal and the event
  // payloads. None of the six values may occur in any of them.
  std::string everything = ra.text + rb.text + journal_text();
  for (auto& [n, p] : events()) everything += p.dump();
  for (auto secret : {"A1", "A2", "B1", "B2", "ATA", "ATB"}) EXPECT_EQ(everything.find(secret), std::string::npos) << secret;

  // Disconnecting forgets both entries and the cached tokens.
  store("pdp_client_secret:p1", "S1");
  ASSERT_TRUE(invoke("pa_disconnect", {{"profileId", "p1"}}).ok);
  EXPECT_FALSE(stored("pdp_refresh_token:p1"));
  EXPECT_FALSE(stored("pdp_client_secret:p1"));
  EXPECT_EQ(stored("pdp_refresh_token:p2"), "B2");
  // The cached ATA must not serve any more either. The count after it confirms that no new grant
  // was asked for.
  EXPECT_EQ(invoke("pa_company_me", p1).text, kNoAuth);
  EXPECT_EQ(requests_to("/oauth2/token").size(), 2u);
}

TEST_F(Platform, ARenewalInFlightDoesNotBringBackWhatDisconnectRemoved) {
  store("pdp_refresh_token:p1", "A1");
  // The answer is held back 600 ms, long enough to disconnect while the refresh is still running.
  routes({{"POST /oauth2/token", {{"json", {{"access_token", "ATA"}, {"refresh_token", "A2"}}}, {"delay_ms", 600}}},
          {"GET /v1.beta/companies/me", company_route()}});
  json p1 = {{"clientId", "cid"}, {"apiBaseUrl", base()}, {"profileId", "p1"}};
  auto call = start("pa_company_me", p1);
  // The removal has to fall in the middle of the renewal, so the test first waits for the token
  // request to be seen.
  for (int i = 0; i < 250 && requests_to("/oauth2/token").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(requests_to("/oauth2/token").size(), 1u);
  // A second call has read the token before the removal and renews after it.
  auto late = start("pa_company_me", p1);
  // Gives the second call time to read A1 from the store, while staying well inside the 600 ms of
  // the first one.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(invoke("pa_disconnect", {{"profileId", "p1"}}).ok);
  // The outcome of these two calls is left open: they may succeed or fail. What counts is that
  // neither writes A2 back to the store after the removal.
  call.get();
  late.get();
  EXPECT_FALSE(stored("pdp_refresh_token:p1"));
  // Also shows that ATA was not left where a later call could use it: with nothing stored the
  // profile has no authorisation.
  EXPECT_EQ(invoke("pa_company_me", p1).text, kNoAuth);
}

TEST_F(Platform, TestConnectionKeepsTheTypedSecretOnlyOnSuccess) {
  // An earlier authorisation, there to show whether a failed attempt disturbs it.
  store("pdp_refresh_token:p1", "OLD");
  routes({{"POST /oauth2/token", {{"status", 401}, {"body", ""}}}});
  json args = {{"clientId", "cid"}, {"clientSecret", " typed "}, {"apiBaseUrl", base()}, {"profileId", "p1"}};
  // The token request is refused, so the typed secret is not kept and the old authorisation stays
  // in use.
  EXPECT_FALSE(invoke("pa_test_connection", args).ok);
  EXPECT_FALSE(stored("pdp_client_secret:p1"));
  EXPECT_EQ(stored("pdp_refresh_token:p1"), "OLD");
  routes({{"POST /oauth2/token", token_reply("CC", std::nullopt)},
          {"GET /v1.beta/companies/me", {{"status", 500}, {"body", "panne"}}}});
  // The credentials were good but the account could not be read. The sentence says so, and adds
  // the status and the body, so that the user does not retype a correct key.
  EXPECT_EQ(invoke("pa_test_connection", args).text,
            "Connexion établie mais lecture du compte refusée (HTTP 500 Internal Server Error). panne");
  routes({{"POST /oauth2/token", token_reply("CC", std::nullopt)}, {"GET /v1.beta/companies/me", company_route()}});
  auto ok = invoke("pa_test_connection", args);
  ASSERT_TRUE(ok.ok) << ok.text;
  // The secret is saved trimmed, as it was sent.
  EXPECT_EQ(stored("pdp_client_secret:p1"), "typed");
  // Success with a secret replaces the earlier authorisation. A call given both presents the
  // refresh token first, so one left behind could hide the new secret.
  EXPECT_FALSE(stored("pdp_refresh_token:p1"));
  // No address is given: the blank secret is refused on its own.
  EXPECT_EQ(invoke("pa_test_connection", {{"clientId", "cid"}, {"clientSecret", "  "}}).text,
            "Renseignez l'identifiant et la clé secrète de l'application.");
}

// ---- refused bases, redirects -------------------------------------------------

TEST_F(Platform, UnencryptedBasesGetNothingAndNoRedirectIsFollowed) {
  std::string sentence =
      "L'endpoint API doit commencer par https:// : vos identifiants de la plateforme ne doivent jamais circuler "
      "sans chiffrement.";
  std::string http_base = "http://127.0.0.1:" + std::to_string(standin_->port());
  std::string plain = "http://plateforme.exemple.fr";
  EXPECT_EQ(invoke("pa_status", {{"clientId", "c"}, {"refreshToken", "R"}, {"apiBaseUrl", plain}}).text, sentence);
  EXPECT_EQ(invoke("pa_test_connection", {{"clientId", "c"}, {"clientSecret", "S"}, {"apiBaseUrl", plain}}).text, sentence);
  // A browser is installed so that an opening, if there were one, would be recorded; the empty
  // list below then means the address was refused first.
  browser();
  EXPECT_EQ(invoke("pa_oauth_connect", {{"clientId", "c"}, {"apiBaseUrl", plain}}).text, sentence);
  EXPECT_TRUE(opened().empty());
  // http on this machine passes the rule, but the client speaks only https.
  EXPECT_FALSE(invoke("pa_company_me", {{"clientId", "c"}, {"refreshToken", "R"}, {"apiBaseUrl", http_base}}).ok);
  EXPECT_TRUE(requests().empty());

  // The redirect target would hand out a valid token. If the client followed it, the refresh token
  // would be sent on to an address the user never set.
  routes({{"POST /oauth2/token", {{"status", 302}, {"headers", {{"Location", base() + "/vol"}}}}},
          {"GET /vol", token_reply("X", "Y")}});
  auto r = invoke("pa_company_me", creds("R"));
  // A redirect is treated as a failed token request and reported with its status.
  EXPECT_EQ(r.text.rfind("La plateforme est momentanément indisponible (HTTP 302).", 0), 0u) << r.text;
  EXPECT_TRUE(requests_to("/vol").empty());
}

// ---- authorisation --------------------------------------------------------------

TEST_F(Platform, BrowserAuthorisationWithPkceAndOneScopeRetry) {
  routes({{"GET /oauth2/authorize", {{{"authorize", {{"error", "invalid_scope"}}}}, {{"authorize", {{"code", "CODE-1"}}}}}},
          {"POST /oauth2/token", {{"check_pkce", true}, {"json", {{"access_token", "AT"}, {"refresh_token", "RT"}, {"expires_in", 3600}}}}},
          {"GET /v1.beta/companies/me", company_route()}});
  browser();
  // The identifier and company number carry blanks on purpose; the address opened and the exchange
  // must show them trimmed.
  auto r = invoke("pa_oauth_connect", {{"clientId", " cid "}, {"apiBaseUrl", base()}, {"siren", " 123456789 "}, {"email", "a@b.fr"}});
  ASSERT_TRUE(r.ok) << r.text;
  auto v = r.value();
  // Without a profile the caller has to keep the tokens itself, so they are in the answer.
  EXPECT_EQ(v["access_token"], "AT");
  EXPECT_EQ(v["refresh_token"], "RT");
  EXPECT_EQ(v["expires_in"], 3600);
  EXPECT_EQ(v["company"]["name"], "Atelier Calvo");
  auto urls = opened();
  // One address with the scope and one without: the refusal of the scope causes a single new
  // attempt, not the end of the connection.
  ASSERT_EQ(urls.size(), 2u);
  EXPECT_NE(urls[0].find("&scope=offline_access&login_hint=a%40b.fr&superpdp_company_number=123456789"), std::string::npos);
  EXPECT_EQ(urls[1].find("scope="), std::string::npos);
  auto q0 = urls[0].substr(urls[0].find('?') + 1), q1 = urls[1].substr(urls[1].find('?') + 1);
  // State and challenge are the same in both addresses, so the listener's expected state and the
  // one verifier serve either attempt.
  EXPECT_EQ(net::query_value(q0, "state"), net::query_value(q1, "state"));
  EXPECT_EQ(net::query_value(q0, "code_challenge"), net::query_value(q1, "code_challenge"));
  auto exchange = requests_to("/oauth2/token");
  // The first attempt brought no code, so there is nothing to exchange for it.
  ASSERT_EQ(exchange.size(), 1u);
  std::string body = exchange[0]["body"];
  // The check stops before the port, which the system chose and which changes from run to run.
  EXPECT_EQ(body.rfind("grant_type=authorization_code&code=CODE-1&redirect_uri=http%3A%2F%2F127.0.0.1%3A", 0), 0u);
  EXPECT_NE(body.find("&client_id=cid&code_verifier="), std::string::npos);
  // A page is recorded after the listener has answered, possibly later than the command's return,
  // so the browsers are awaited before the pages are read. The list is then cleared, because
  // TearDown joins whatever is still in it.
  for (auto& t : browsers_) t.join();
  browsers_.clear();
  auto shown = pages();
  ASSERT_EQ(shown.size(), 2u);
  // The first page says to wait, as the browser is about to be sent to the platform again.
  EXPECT_NE(shown[0].find("Un instant…"), std::string::npos);
  EXPECT_NE(shown[1].find("Calvorin est connecté"), std::string::npos);
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0].second, "RT");
  // The port is free again.
  auto redirect = *net::query_value(q0, "redirect_uri");
  int port = std::stoi(redirect.substr(17, redirect.find('/', 17) - 17));
  net::LoopbackListener again;
  // open returns an error or nothing. Nothing here means that the finished connection has closed
  // its listener.
  EXPECT_FALSE(again.open(static_cast<unsigned short>(port)));
}

TEST_F(Platform, AuthorisationByProfileSavesTheTokenAndReturnsNone) {
  routes({{"GET /oauth2/authorize", {{"authorize", {{"code", "C"}}}}},
          {"POST /oauth2/token", {{"check_pkce", true}, {"json", {{"access_token", "AT"}, {"refresh_token", "RT"}}}}},
          {"GET /v1.beta/companies/me", company_route()}});
  browser();
  // The same connection with a profile named: the token now goes to the store and not to the
  // caller.
  auto r = invoke("pa_oauth_connect", {{"clientId", "cid"}, {"apiBaseUrl", base()}, {"profileId", "p7"}});
  ASSERT_TRUE(r.ok) << r.text;
  // Both tokens are null, so a screen that shows or logs the answer does not hold them.
  EXPECT_TRUE(r.value()["access_token"].is_null());
  EXPECT_TRUE(r.value()["refresh_token"].is_null());
  EXPECT_EQ(stored("pdp_refresh_token:p7"), "RT");
  ASSERT_EQ(events().size(), 1u);
  // The event tells which profile changed, and the token itself is not in it.
  EXPECT_EQ(events()[0].second, json({{"profileId", "p7"}}));
}

TEST_F(Platform, PkceMismatchedStateRefusalAndMissingRefreshToken) {
  // A verifier that does not match the challenge is refused by the platform.
  routes({{"POST /oauth2/token", {{"check_pkce", true}, {"json", {{"access_token", "AT"}, {"refresh_token", "RT"}}}}}});
  // Goes straight to the listener with a code and a state that was never issued, without visiting
  // the platform.
  browser("code=X&state=faux");
  auto mismatch = invoke("pa_oauth_connect", {{"clientId", "cid"}, {"apiBaseUrl", base()}});
  EXPECT_EQ(mismatch.text, "Réponse d'autorisation incohérente (state invalide) — connexion annulée par sécurité.");
  // The code that came with the wrong state is dropped: it is never exchanged for tokens.
  EXPECT_TRUE(requests_to("/oauth2/token").empty());
  // The page has to be recorded before it is counted, and the joined threads removed before the
  // next browsers are added.
  for (auto& t : browsers_) t.join();
  browsers_.clear();
  ASSERT_EQ(pages().size(), 1u);
  // The page the user sees must agree with the command's answer: it names the invalid state and
  // does not claim a connection.
  EXPECT_EQ(pages()[0].find("connecté"), std::string::npos);
  EXPECT_NE(pages()[0].find("state invalide"), std::string::npos);

  // Given both, the description is used in the sentence and not the error code. The command's text
  // keeps the angle brackets; escaping concerns the page.
  routes({{"GET /oauth2/authorize", {{"authorize", {{"error", "access_denied"}, {"error_description", "Refusé <b>"}}}}}});
  browser();
  EXPECT_EQ(invoke("pa_oauth_connect", {{"clientId", "cid"}, {"apiBaseUrl", base()}}).text,
            "Autorisation refusée : Refusé <b>");

  // An access token alone is not enough: without a refresh token the connection could not outlast
  // it, so the command fails with an explanation.
  routes({{"GET /oauth2/authorize", {{"authorize", {{"code", "C"}}}}},
          {"POST /oauth2/token", {{"check_pkce", true}, {"json", {{"access_token", "AT"}}}}}});
  browser();
  auto no_refresh = invoke("pa_oauth_connect", {{"clientId", "cid"}, {"apiBaseUrl", base()}});
  EXPECT_EQ(no_refresh.text.rfind("La plateforme a bien accepté l'autorisation, mais ne délivre pas de jeton de "
                                  "renouvellement.", 0), 0u) << no_refresh.text;
  // The body of a refused exchange is cut at 200 characters, so 500 z give 200.
  routes({{"GET /oauth2/authorize", {{"authorize", {{"code", "C"}}}}},
          {"POST /oauth2/token", {{"status", 400}, {"body", std::string(500, 'z')}}}});
  browser();
  EXPECT_EQ(invoke("pa_oauth_connect", {{"clientId", "cid"}, {"apiBaseUrl", base()}}).text,
            "Échange du code refusé (HTTP 400 Bad Request). " + std::string(200, 'z'));
  // None of the four failed attempts may announce a token.
  EXPECT_TRUE(events().empty());
  // A blank identifier is refused first, without any address being given.
  EXPECT_EQ(invoke("pa_oauth_connect", {{"clientId", "  "}}).text, "Identifiant d'application manquant.");
}

TEST_F(Platform, CancelFromTheCoreAndABusyPort) {
  // Records the address and visits nothing, so that the command stays waiting for a callback.
  pa::set_browser_opener([this](const std::string& url) -> std::optional<std::string> {
    std::lock_guard lock(browser_mu_);
    opened_.push_back(url);
    return std::nullopt;
  });
  auto waiting = start("pa_oauth_connect", {{"clientId", "cid"}, {"apiBaseUrl", base()}});
  // The cancel has to reach a connection that is really waiting; the opened address shows it has
  // come that far. The wait lasts 2 s at the longest.
  for (int i = 0; i < 100 && opened().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(invoke("pa_oauth_cancel", json::object()).ok);
  // The cancel reaches the waiting command in the form of a refused authorisation, so it ends
  // through the same path as a refusal by the platform.
  EXPECT_EQ(waiting.get().text, "Autorisation refusée : Connexion annulée depuis Calvorin.");
  EXPECT_TRUE(requests().empty());

  // Takes a free port and keeps it, then makes it the callback port, so that the command finds it
  // busy.
  net::LoopbackListener holder;
  ASSERT_FALSE(holder.open(0));
  pa::set_callback_port(holder.port());
  auto t0 = std::chrono::steady_clock::now();
  auto busy = invoke("pa_oauth_connect", {{"clientId", "cid"}, {"apiBaseUrl", base()}});
  auto waited = std::chrono::steady_clock::now() - t0;
  // The text between the parentheses is the cause of the failure and is left unchecked, as its
  // wording depends on the system.
  EXPECT_EQ(busy.text.rfind("Impossible d'ouvrir le port local " + std::to_string(holder.port()) + " (", 0), 0u)
      << busy.text;
  EXPECT_NE(busy.text.find("Une autre fenêtre de Calvorin — ou une autre application — l'utilise peut-être."),
            std::string::npos);
  // The command must not give up at once: a port just released by an earlier attempt may need a
  // moment.
  EXPECT_GE(waited, std::chrono::milliseconds(1700));
  // Still the one address from the first half: the browser is not opened when there is no listener
  // to come back to.
  EXPECT_EQ(opened().size(), 1u);
}

// A local client that opens the callback port and sends part of a request,
// then nothing, holds up neither the cancel nor the browser.
TEST_F(Platform, ASlowConnectionHoldsUpNeitherTheCancelNorTheCallback) {
  pa::set_browser_opener([this](const std::string& url) -> std::optional<std::string> {
    std::lock_guard lock(browser_mu_);
    opened_.push_back(url);
    return std::nullopt;
  });
  auto waiting = start("pa_oauth_connect", {{"clientId", "cid"}, {"apiBaseUrl", base()}});
  // The port is known from the opened address alone, so the test waits for that before connecting.
  ASSERT_TRUE(wait_until([&] { return !opened().empty(); }, std::chrono::seconds(10), std::chrono::milliseconds(20)));
  auto url = opened()[0];
  // The port is read from the redirect_uri in the address, since the system chose it.
  int slow = open_slow_connection(loopback_port(*net::query_value(url.substr(url.find('?') + 1), "redirect_uri")));
  ASSERT_GE(slow, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // taken by the listener
  auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(invoke("pa_oauth_cancel", json::object()).ok);
  EXPECT_EQ(waiting.get().text, "Autorisation refusée : Connexion annulée depuis Calvorin.");
  // The limit runs from the cancel to the command's end. A listener blocked on reading the
  // half-sent request would go past it.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3));
  ::close(slow);
}

// ---- commands --------------------------------------------------------------------

TEST_F(Platform, InvoiceDepositAndItsIdentifierRules) {
  // The look-up that precedes a deposit has no route here, and the deposit goes ahead all the
  // same. The three answers then try a valid identifier, a zero and a fraction.
  routes({{"POST /oauth2/token", token_reply("AT", std::nullopt)},
          {"POST /v1.beta/invoices", {{{"json", {{"id", 4711}, {"processing_rule", "B2B"}}}},
                                      {{"json", {{"id", 0}}}}, {{"json", {{"id", 1.5}}}}}}});
  // 11 characters that need care in a query, then 40 n, 51 in all, which is beyond the 36 that are
  // sent.
  std::string number = "F 2026&01#+" + std::string(40, 'n');
  json args = creds("R");
  args["xml"] = "<x/>";
  args["externalId"] = " " + number + " ";
  auto r = invoke("pa_send_invoice", args);
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, R"({"id":4711,"regle":"B2B"})");
  auto sent = posts_to("/v1.beta/invoices");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["headers"]["content-type"], "application/xml");
  EXPECT_EQ(sent[0]["body"], "<x/>");
  // The reference is trimmed, cut to 36 characters and encoded last. Cutting after encoding could
  // split an escape and would count "%20" as three characters.
  EXPECT_EQ(sent[0]["query"], "external_id=" + pa::pa_percent_encode(number.substr(0, 36)));
  const char* no_id =
      "La plateforme a accepté la facture sans renvoyer d'identifiant de suivi — vérifiez son état sur votre espace.";
  args["externalId"] = "";
  // The answer's identifier is 0, which cannot be followed up later. The sentence says the invoice
  // was accepted, so that the user does not send it a second time.
  EXPECT_EQ(invoke("pa_send_invoice", args).text, no_id);
  // With an empty reference the parameter is left out altogether.
  EXPECT_EQ(posts_to("/v1.beta/invoices").back()["query"], "");
  // The third answer, 1.5: an identifier has to be an integer, and it is not rounded.
  EXPECT_EQ(invoke("pa_send_invoice", args).text, no_id);
  size_t before = requests().size();
  args["xml"] = " \n ";
  EXPECT_EQ(invoke("pa_send_invoice", args).text, "Le document à envoyer est vide.");
  // A document of blanks and line breaks is refused before a token or a look-up is asked for.
  EXPECT_EQ(requests().size(), before);
}

// Every bearer call: a refused token is forgotten and the call made once
// more with a new one; the next call does not present the refused token.
TEST_F(Platform, A401OnAnyBearerCallRenewsTheTokenOnce) {
  json check = creds("R");
  check["siren"] = "123456789";
  json send = creds("R");
  send["xml"] = "<x/>";
  json vat = creds("R");
  vat["vatRegime"] = "monthly";
  vat["hasVatOnDebits"] = false;
  // One row per command: the call to refuse first, and the answer that lets it succeed the second
  // time.
  struct Case {
    std::string command;
    json args;
    std::string route;  // "METHOD /path" answered 401 first
    json ok_answer;
  } cases[] = {
      {"pa_status", creds("R"), "GET /v1.beta/companies/me", company_route()},
      {"pa_company_me", creds("R"), "GET /v1.beta/companies/me", company_route()},
      {"pa_check_siren", check, "GET /v1.beta/french_directory/entries", {{"json", {{"data", json::array()}}}}},
      {"pa_send_invoice", send, "POST /v1.beta/invoices", {{"json", {{"id", 4711}}}}},
      {"pa_set_vat_regime", vat, "PATCH /v1.beta/companies", {{"status", 204}}},
  };
  for (const auto& c : cases) {
    // Without this the token of the row before would be found in the cache and OLD would never be
    // presented.
    pa::clear_token_cache();
    // Both tokens come with the same refresh token R, so the later call finds its entry without
    // following a rotation. In the first two rows the route under test is also listed further
    // down; a JSON object built from a list keeps the first entry for a key, so the 401 has to
    // come first.
    routes({{"POST /oauth2/token", {token_reply("OLD", "R"), token_reply("NEW", "R")}},
            {c.route, {{{"status", 401}, {"json", {{"message", "jeton expiré"}}}}, c.ok_answer}},
            {"GET /v1.beta/companies/me", company_route()},
            {"GET /v1.beta/directory_entries", {{"json", {{"data", json::array()}}}}},
            {"GET /case/" + c.command, {{"status", 204}}}});  // new routes: answer lists start again
    size_t before = requests().size();
    auto r = invoke(c.command, c.args);
    EXPECT_TRUE(r.ok) << c.command << ": " << r.text;
    std::string path = c.route.substr(c.route.find(' ') + 1);
    std::vector<std::string> bearers;
    auto all = requests();
    // Keeps the requests of this row that match both the method and the path; some commands make
    // other calls on the way.
    for (size_t i = before; i < all.size(); ++i)
      if (all[i]["path"] == path && c.route.starts_with(all[i]["method"].get<std::string>() + " "))
        bearers.push_back(all[i]["headers"]["authorization"]);
    // The exact list matters: OLD once, then NEW once. A longer one would mean further retries, a
    // shorter one that the refusal was passed on.
    EXPECT_EQ(bearers, (std::vector<std::string>{"Bearer OLD", "Bearer NEW"})) << c.command;
    // Served from the cache: the new token, never the refused one.
    auto later = invoke(c.command, c.args);
    EXPECT_TRUE(later.ok) << c.command << ": " << later.text;
    // Whichever request the command makes last, it must carry the new token.
    EXPECT_EQ(requests().back()["headers"]["authorization"], "Bearer NEW") << c.command;
  }
}

// A deposit the platform stored but answered too late for is found among
// the sent invoices by its reference and not sent again.
TEST_F(Platform, ADepositAnsweredTooLateIsFoundNotSentTwice) {
  json args = creds("R");
  args["xml"] = "<x/>";
  args["externalId"] = "F-2026-001";
  // Three near misses and one match: 12 has the reference but was received, 11 was sent under
  // another reference, and 4711 alone has both the direction and the reference.
  routes({{"POST /oauth2/token", token_reply("AT", std::nullopt)},
          {"GET /v1.beta/invoices",
           {{"json", {{"data", {{{"id", 12}, {"direction", "in"}, {"external_id", "F-2026-001"}},
                                {{"id", 11}, {"direction", "out"}, {"external_id", "F-2026-000"}},
                                {{"id", 4711}, {"direction", "out"}, {"external_id", "F-2026-001"},
                                 {"processing_rule", "B2B"}}}}}}}},
          {"POST /v1.beta/invoices", {{"json", {{"id", 9999}}}}}});
  auto r = invoke("pa_send_invoice", args);
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, R"({"id":4711,"regle":"B2B"})");
  // The deposit route would have answered 9999, so a second sending would show in the answer as
  // well.
  EXPECT_TRUE(posts_to("/v1.beta/invoices").empty());
  auto looked = requests_to("/v1.beta/invoices");
  ASSERT_EQ(looked.size(), 1u);
  EXPECT_EQ(looked[0]["method"], "GET");
  // The look-up covers the 100 latest sent invoices, newest first.
  EXPECT_EQ(looked[0]["query"], "direction=out&order=desc&limit=100");
  // Not among them: deposited.
  args["externalId"] = "F-2026-002";
  r = invoke("pa_send_invoice", args);
  ASSERT_TRUE(r.ok) << r.text;
  // The answer names no processing rule, so "regle" is null, and the deposit still counts as
  // accepted.
  EXPECT_EQ(r.text, R"({"id":9999,"regle":null})");
  ASSERT_EQ(posts_to("/v1.beta/invoices").size(), 1u);
  EXPECT_EQ(posts_to("/v1.beta/invoices")[0]["query"], "external_id=F-2026-002");
  // The look-up cut short: nothing is sent.
  routes({{"POST /oauth2/token", token_reply("AT", std::nullopt)},
          {"GET /v1.beta/invoices", {{"short_by", 5}, {"json", {{"data", json::array()}}}}},
          {"POST /v1.beta/invoices", {{"json", {{"id", 9999}}}}}});
  // The reply ends 5 bytes before its announced length. Whether the invoice is already there is
  // then unknown, and sending it could file it twice, so the command stops.
  r = invoke("pa_send_invoice", args);
  EXPECT_EQ(r.text.rfind("Impossible de joindre la plateforme : ", 0), 0u) << r.text;
  // Still the single deposit made for F-2026-002.
  EXPECT_EQ(posts_to("/v1.beta/invoices").size(), 1u);
}

// A reply past the platform's limit is refused, not read into memory.
TEST_F(Platform, RepliesPastTheLimitAreRefused) {
  // 33 MiB of blanks followed by "{}": the content is valid JSON, so its size is the one reason to
  // refuse it.
  auto big = fs::path(home_->app_dir()) / "grand.json";
  {
    std::ofstream out(big, std::ios::binary);
    std::string chunk(1 << 20, ' ');
    for (int i = 0; i < 33; ++i) out << chunk;
    out << "{}";
  }
  routes({{"POST /oauth2/token", token_reply("AT", std::nullopt)},
          {"GET /v1.beta/companies/me", {{"file", big.string()}}}});
  const std::string refused = "La réponse de la plateforme dépasse 32 Mio : elle n'a pas été lue.";
  EXPECT_EQ(invoke("pa_company_me", creds("R")).text, refused);
  // Not taken for an unreachable platform either.
  routes({{"POST /oauth2/token", token_reply("AT", std::nullopt)},
          {"GET /v1.beta/invoices", {{"file", big.string()}}}});
  // The list of received invoices reports the same sentence, not its own wording for a failed
  // connection.
  EXPECT_EQ(invoke("pa_incoming_invoices", creds("R")).text, refused);
}

TEST_F(Platform, EventsPagingCapAndALaterPageFailing) {
  // Builds a page of n events numbered upwards from the given id, with the flag that says whether
  // more follow.
  auto page = [](std::int64_t from, int n, bool more) {
    json rows = json::array();
    for (int i = 0; i < n; ++i) rows.push_back({{"id", from + i}, {"status_code", "fr:205"}, {"invoice_id", 9}});
    // A last row whose id is text. It has to be skipped, and it must not serve as the starting
    // point of the next page.
    rows.push_back({{"id", "pas un id"}, {"status_code", "fr:1"}});
    return json{{"json", {{"data", rows}, {"has_after", more}}}};
  };
  routes({{"POST /oauth2/token", token_reply("AT", std::nullopt)},
          {"GET /v1.beta/invoice_events", {page(1, 1000, true), page(1001, 1000, true), page(2001, 500, false)}}});
  json args = creds("R");
  args["invoiceId"] = 9;
  auto r = invoke("pa_invoice_events", args);
  ASSERT_TRUE(r.ok) << r.text.substr(0, 300);
  // 1,000 + 1,000 + 500 events; the three rows with a text id are not counted.
  EXPECT_EQ(r.value()["evenements"].size(), 2500u);
  // The third page begins at 2001 and holds 500 events, so the last id is 2001 + 499 = 2500.
  EXPECT_EQ(r.value()["dernier_id"], 2500);
  auto q = requests_to("/v1.beta/invoice_events");
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[0]["query"], "limit=1000&invoice_id=9");
  // Each page starts after the last valid id of the one before, 1000 and then 2000, and the
  // invoice filter is repeated every time.
  EXPECT_EQ(q[1]["query"], "limit=1000&invoice_id=9&starting_after_id=1000");
  EXPECT_EQ(q[2]["query"], "limit=1000&invoice_id=9&starting_after_id=2000");

  routes({{"POST /oauth2/token", token_reply("AT", std::nullopt)},
          {"GET /v1.beta/invoice_events", {page(1, 2, true), {{"status", 500}, {"body", ""}}}}});
  // A failure on the second page fails the whole call. Returning the first two events as if
  // complete would hide the rest. The empty body gives the general wording.
  EXPECT_EQ(invoke("pa_invoice_events", creds("R")).text,
            "Lecture du suivi des factures refusée — refus de la plateforme (HTTP 500 Internal Server Error).");

  // A page of one event that always says there is more: the cap ends it.
  routes({{"POST /oauth2/token", token_reply("AT", std::nullopt)},
          {"GET /v1.beta/invoice_events", page(5, 1, true)}});
  // Counted from here, because the calls above used the same path.
  size_t before = requests_to("/v1.beta/invoice_events").size();
  auto capped = invoke("pa_invoice_events", creds("R"));
  ASSERT_TRUE(capped.ok);
  // Reaching the limit of 50 pages is not an error: the call ends normally with what it has.
  EXPECT_EQ(requests_to("/v1.beta/invoice_events").size() - before, 50u);
  routes({{"POST /oauth2/token", token_reply("AT", std::nullopt)},
          {"GET /v1.beta/invoice_events", {{"json", {{"data", json::array()}}}}}});
  json after = creds("R");
  after["startingAfterId"] = 812;
  // With no new event the starting id is returned as the last one, so a caller that saves it keeps
  // its place and does not start again from the beginning.
  EXPECT_EQ(invoke("pa_invoice_events", after).text, R"({"evenements":[],"dernier_id":812})");
}

TEST_F(Platform, PaymentReportSecondShapeOnlyAfterA400) {
  // The first shape is refused with a 400, the second accepted.
  routes({{"POST /oauth2/token", token_reply("AT", std::nullopt)},
          {"POST /v1.beta/invoice_events",
           {{{"status", 400}, {"json", {{"message", "forme"}}}},
            {{"status", 201}, {"json", {{"id", 31}, {"invoice_id", 4711}, {"status_code", "fr:212"}}}}}}});
  json args = creds("R");
  args["invoiceId"] = 4711;
  args["date"] = " 2026-03-01 ";
  // Rates and amounts go through the same reading: "20" becomes "20.00", "1 234,5" becomes
  // "1234.50" and "5,5" becomes "5.50".
  args["montants"] = {{{"taux", "20"}, {"montant", "1 234,5"}}, {{"taux", "5,5"}, {"montant", "10"}}};
  auto r = invoke("pa_mark_invoice_paid", args);
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.value()["id"], 31);
  auto sent = requests_to("/v1.beta/invoice_events");
  // Two requests for one report. Both carry the same lines and date, and the field names differ.
  ASSERT_EQ(sent.size(), 2u);
  auto first = json::parse(sent[0]["body"].get<std::string>());
  auto second = json::parse(sent[1]["body"].get<std::string>());
  EXPECT_EQ(first["status_code"], "fr:212");
  EXPECT_EQ(first["details"][0]["reported_data"],
            pa::pa_paid_amounts_json({{"20.00", "1234.50"}, {"5.50", "10.00"}}, "2026-03-01"));
  EXPECT_EQ(second["details"][0]["reported_data"],
            pa::pa_paid_amounts_json_alt({{"20.00", "1234.50"}, {"5.50", "10.00"}}, "2026-03-01"));
  EXPECT_EQ(sent[0]["headers"]["content-type"], "application/json");

  routes({{"POST /oauth2/token", token_reply("AT", std::nullopt)},
          {"POST /v1.beta/invoice_events", {{"status", 422}, {"json", {{"detail", "déjà"}}}}}});
  // A 422 refuses the report itself, here because it was already made, and not its shape, so it is
  // shown at once.
  EXPECT_EQ(invoke("pa_mark_invoice_paid", args).text, "Statut « encaissée » refusé — déjà (HTTP 422 Unprocessable Entity).");
  // Two requests from before and one from this call: no second shape was tried.
  EXPECT_EQ(requests_to("/v1.beta/invoice_events").size(), 3u);
  size_t before = requests().size();
  args["invoiceId"] = 0;
  EXPECT_EQ(invoke("pa_mark_invoice_paid", args).text, "Cette facture n'a pas d'identifiant de suivi sur la plateforme.");
  args["invoiceId"] = 1;
  args["montants"] = {{{"taux", "vingt"}, {"montant", "1"}}};
  EXPECT_EQ(invoke("pa_mark_invoice_paid", args).text, "Montant illisible : « vingt ».");
  // The zero identifier and the unreadable rate are both found before anything is sent.
  EXPECT_EQ(requests().size(), before);
}

TEST_F(Platform, EreportingPagingSendChecksCompanyIdAndPreview) {
  // The two paging flags contradict each other on purpose in both list answers. Two requests in
  // the end show that the list follows "has_more" and not "has_after".
  routes({{"POST /oauth2/token", token_reply("AT", std::nullopt)},
          {"GET /v1.beta/b2c_transactions",
           {{{"json", {{"data", {{{"id", 3}}, {{"id", 8}}}}, {"has_more", true}, {"has_after", false}}}},
            {{"json", {{"data", {{{"id", 9}}}}, {"has_more", false}, {"has_after", true}}}}}},
          {"GET /v1.beta/companies/me", {{"status", 403}, {"json", {{"id", 77}}}}},
          {"POST /v1.beta/b2c_payments", {{"json", {{"data", {1, 2, 3}}}}}},
          {"POST /v1.beta/b2bint_invoices", {{"json", {{"ok", true}}}}},
          {"GET /v1.beta/ereportings/preview", {{"status", 204}}}});
  json list = creds("R");
  // The blanks around the name must not reach the path.
  list["genre"] = " b2c_transactions ";
  auto rows = invoke("pa_ereporting_list", list);
  ASSERT_TRUE(rows.ok) << rows.text;
  EXPECT_EQ(rows.value().size(), 3u);
  auto q = requests_to("/v1.beta/b2c_transactions");
  ASSERT_EQ(q.size(), 2u);
  // The next page starts after 8, the last id of the first page.
  EXPECT_EQ(q[1]["query"], "limit=1000&starting_after_id=8");

  json send = creds("R");
  send["genre"] = "b2c_payments";
  // Five rows, of which the second already names its company.
  send["lignes"] = {{{"date", "2026-01-01"}}, {{"company_id", 5}}, {{"x", 1}}, {{"x", 2}}, {{"x", 3}}};
  auto sent = invoke("pa_ereporting_send", send);
  // The count comes from the platform's answer, which lists three, and not from the five rows
  // sent.
  EXPECT_EQ(sent.text, "3");
  auto body = json::parse(requests_to("/v1.beta/b2c_payments")[0]["body"].get<std::string>());
  // A row without a company gets the account's id, 77; a row that has one keeps it.
  EXPECT_EQ(body["data"][0]["company_id"], 77);
  EXPECT_EQ(body["data"][1]["company_id"], 5);

  size_t before = requests().size();
  json intl = creds("R");
  intl["genre"] = "b2bint_invoices";
  intl["lignes"] = {{{"number", " F1 "}, {"direction", "out"}, {"id", 4}}, {{"number", " F2 "}, {"direction", "in"}}};
  // One purchase among the rows refuses the whole batch, so F1 is not sent without F2. The number
  // is trimmed in the sentence.
  EXPECT_EQ(invoke("pa_ereporting_send", intl).text,
            "Facture F2 : seules les ventes (direction « out ») sont déclarées depuis Calvorin.");
  intl["lignes"] = json::array();
  // An empty batch succeeds with 0 and makes no request.
  EXPECT_EQ(invoke("pa_ereporting_send", intl).text, "0");
  intl["genre"] = "ereportings";
  // A collection can be known for reading and still not be open for sending.
  EXPECT_EQ(invoke("pa_ereporting_send", intl).text, "Envoi d'e-reporting non pris en charge pour « ereportings ».");
  json pay = creds("R");
  pay["genre"] = "b2bint_payments";
  pay["lignes"] = {{{"invoice_number", "F1"}}};
  // The row has an invoice number and no date, and either one missing is enough to refuse.
  EXPECT_EQ(invoke("pa_ereporting_send", pay).text,
            "Encaissement international sans numéro de facture ou sans date : rien n'a été transmis.");
  EXPECT_EQ(requests().size(), before);
  intl["genre"] = "b2bint_invoices";
  intl["lignes"] = {{{"number", " F1 "}, {"direction", "out"}, {"id", 4}}};
  // This answer lists no rows, so the count falls back to the number sent.
  EXPECT_EQ(invoke("pa_ereporting_send", intl).text, "1");
  // The row's own "id" is removed before sending.
  EXPECT_FALSE(json::parse(requests_to("/v1.beta/b2bint_invoices")[0]["body"].get<std::string>())["data"][0].contains("id"));

  json preview = creds("R");
  preview["kind"] = " payment ";
  preview["date"] = " 2026-01-01 ";
  // An empty 204 gives null, so having nothing to preview is not an error. The kind and date are
  // trimmed, and the role is added by the command.
  EXPECT_EQ(invoke("pa_ereporting_preview", preview).text, "null");
  EXPECT_EQ(requests_to("/v1.beta/ereportings/preview")[0]["query"], "kind=payment&role_code=SE&date=2026-01-01");
}

TEST_F(Platform, StatusEnrolmentDirectoryAndCompany) {
  routes({{"POST /oauth2/token", token_reply("AT", "R2")},
          {"GET /v1.beta/companies/me", company_route()},
          {"GET /v1.beta/directory_entries", {{"status", 404}, {"body", "absent"}}},
          {"POST /v1.beta/companies", {{"json", {{"formal_name", "Atelier"}}}}},
          {"POST /v1.beta/directory_entries", {{"body", ""}}},
          {"PATCH /v1.beta/companies", {{"status", 204}}},
          {"GET /v1.beta/french_directory/entries",
           {{"json", {{"data", {{{"formal_name", "x"}}, {{"identifier", "0225:1_replyto"}, {"is_active", true}, {"company", {{"formal_name", "Atelier"}}}},
                                 {{"identifier", "0225:1"}, {"is_active", "true"}}}}}}}}});
  // The company was read, but the directory was not, and the status cannot be given without both.
  // This sentence leaves out the body of the answer.
  EXPECT_EQ(invoke("pa_status", creds("R")).text, "Lecture de l'annuaire refusée (HTTP 404 Not Found).");
  json sandbox = creds("R");
  // The word in the path is enough to make this a sandbox address; the routes below carry the same
  // prefix.
  sandbox["apiBaseUrl"] = base() + "/sandbox";
  routes({{"POST /sandbox/oauth2/token", token_reply("AT", std::nullopt)},
          {"POST /sandbox/v1.beta/companies", {{"json", {{"formal_name", "Atelier"}}}}}});
  // The spaces are removed before the number goes into the form.
  sandbox["siren"] = "123 456 789";
  sandbox["email"] = "  ";
  EXPECT_TRUE(invoke("pa_enroll_company", sandbox).ok);
  auto enrol = requests_to("/sandbox/v1.beta/companies");
  ASSERT_EQ(enrol.size(), 1u);
  std::string ct = enrol[0]["headers"]["content-type"];
  // The boundary is not fixed, so only the start of the header is compared.
  EXPECT_EQ(ct.rfind("multipart/form-data; boundary=", 0), 0u);
  std::string body = enrol[0]["body"];
  // On a sandbox address the number is declared under the "sandbox" scheme. The blank e-mail
  // leaves no trace next to it in the part.
  EXPECT_NE(body.find("Content-Disposition: form-data; name=\"enroll\"\r\nContent-Type: application/json\r\n\r\n"
                      R"({"number":"123456789","number_scheme":"sandbox"})"),
            std::string::npos);
  json dir = creds("R");
  dir["siren"] = "123456789";
  dir["directory"] = "ppf";
  dir["effectiveDate"] = " 2026-09-01 ";
  // set_routes replaces the whole table, so the routes for the plain address have to be given
  // again after the sandbox ones.
  routes({{"POST /oauth2/token", token_reply("AT", std::nullopt)}, {"POST /v1.beta/directory_entries", {{"body", ""}}},
          {"PATCH /v1.beta/companies", {{"status", 204}}},
          {"GET /v1.beta/french_directory/entries",
           {{"json", {{"data", {{{"formal_name", "x"}}, {{"identifier", "0225:1_replyto"}, {"is_active", true}, {"company", {{"formal_name", "Atelier"}}}},
                                 {{"identifier", "0225:1"}, {"is_active", "true"}}}}}}}}});
  auto entry = invoke("pa_create_directory_entry", dir);
  // An accepted request with an empty body still gives a full entry made of defaults, not an
  // error.
  EXPECT_EQ(entry.text, R"({"identifier":"","directory":"","status":"inconnu","status_message":null,"effective_date":null,"is_replyto":false})");
  // The identifier is the number behind the prefix "0225:". back() is needed because the status
  // call above has already read the same path.
  EXPECT_EQ(json::parse(requests_to("/v1.beta/directory_entries").back()["body"].get<std::string>()),
            json::parse(R"({"directory":"ppf","identifier":"0225:123456789","effective_date":"2026-09-01"})"));
  size_t before = requests().size();
  dir["siren"] = "12345678";
  EXPECT_EQ(invoke("pa_create_directory_entry", dir).text, "Le SIREN doit comporter exactement 9 chiffres.");
  // The number is checked first: eight digits lead to no request.
  EXPECT_EQ(requests().size(), before);
  json vat = creds("R");
  vat["vatRegime"] = " quarterly ";
  vat["hasVatOnDebits"] = false;
  // The regime is trimmed and then compared exactly, so " quarterly " passes and "Quarterly" does
  // not.
  EXPECT_EQ(invoke("pa_set_vat_regime", vat).text, "null");
  vat["vatRegime"] = "Quarterly";
  EXPECT_EQ(invoke("pa_set_vat_regime", vat).text, "Régime de TVA inconnu de la plateforme : « Quarterly ».");
  json check = creds("R");
  check["siren"] = "123456789";
  // The row without an identifier is dropped, and its name "x" with it: the company name comes
  // from the nested "company". Neither address makes it reachable: the active one is a reply-to
  // address, and the other says "true" as text, which is not a boolean.
  EXPECT_EQ(invoke("pa_check_siren", check).text,
            R"({"siren":"123456789","joignable":false,"raison_sociale":"Atelier","adresses":["0225:1_replyto","0225:1"]})");
}


TEST_F(Platform, ReceivedInvoicesRefreshAndACompanyReplyThatIsNotJson) {
  // The invoices come as a bare list, without a "data" wrapper, and the company address answers
  // with a page of HTML.
  routes({{"POST /oauth2/token", token_reply("AT", "R2")},
          {"GET /v1.beta/invoices", {{"json", json::array({{{"id", 5}, {"en_invoice", {{"number", "F-9"}}}}})}}},
          {"GET /v1.beta/companies/me", {{"body", "<html>bonjour</html>"}}}});
  auto list = invoke("pa_incoming_invoices", creds("R"));
  ASSERT_TRUE(list.ok) << list.text;
  EXPECT_EQ(list.value()[0]["numero"], "F-9");
  // The two expand parameters ask for the invoice content and the seller within the list itself,
  // their brackets encoded.
  EXPECT_EQ(requests_to("/v1.beta/invoices")[0]["query"],
            "direction=in&order=desc&limit=100&expand%5B%5D=en_invoice&expand%5B%5D=en_invoice.seller");
  auto refreshed = invoke("pa_oauth_refresh", creds("R"));
  ASSERT_TRUE(refreshed.ok) << refreshed.text;
  // An unreadable company reply gives an empty company, and the tokens are returned all the same.
  // R2 may by now be the one token still accepted, so losing it over this would force a new
  // authorisation.
  EXPECT_EQ(refreshed.text,
            R"({"access_token":"AT","refresh_token":"R2","expires_in":null,"company":{"name":null,"identifier":null,"directory_entries":[],"raw":null}})");
  routes({{"POST /oauth2/token", token_reply("AT", "R2")}, {"GET /v1.beta/companies/me", {{"status", 500}}}});
  // An error status is reported, unlike the page of HTML above; with no body the sentence ends
  // after the status.
  EXPECT_EQ(invoke("pa_company_me", creds("R9")).text, "Lecture du compte refusée (HTTP 500 Internal Server Error).");
}

}  // namespace
}  // namespace calvorin::testing
