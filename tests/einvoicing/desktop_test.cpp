// The real program, from connection to a declared payment: authorisation
// through the browser stand-in, reachability and enrolment, a deposit from the
// invoice list (its XML checked against the Factur-X schema), the events read
// by "Actualiser", then "Transmettre" of the collected payment; a restart of
// the program sends nothing again; the period's e-reporting compared and
// transmitted; secrets stay in the secret store and leave on "Déconnecter".
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <ctime>

#include <nlohmann/json.hpp>

#include "test_support.h"
#include "webdriver.h"

namespace t = calvorin::testing;
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

using EInvoicingDesktop = t::DesktopTest;

// Reads the first column of a query's rows. The database is opened read-only, because the program
// is still running on it when the test looks inside. A failed open or prepare gives an empty list,
// the same as a query without rows.
std::vector<std::string> column(const fs::path& db, const char* sql) {
  std::vector<std::string> out;
  sqlite3* h = nullptr;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return out;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) == SQLITE_OK)
    while (sqlite3_step(st) == SQLITE_ROW) {
      // Taken as bytes with their length, so a value holding a zero byte is not cut short. SQLite
      // gives a null pointer for NULL and for an empty blob; both become an empty string.
      auto* p = sqlite3_column_blob(st, 0);
      out.emplace_back(p ? static_cast<const char*>(p) : "", sqlite3_column_bytes(st, 0));
    }
  // Finalized before the close, which SQLite refuses while a statement is open. After a failed
  // prepare the statement is null, and finalizing null does nothing.
  sqlite3_finalize(st);
  sqlite3_close(h);
  return out;
}

// The official validators beside the repository (or beside the main checkout of a worktree).
fs::path reference_dir() {
  const fs::path support = CALVORIN_TEST_SUPPORT_DIR;
  std::vector<fs::path> candidates{support / ".." / ".." / ".." / "shared" / "reference"};
  // In a worktree the common git directory is that of the main checkout, which the first candidate
  // does not reach. The trailing newline is cut, then two levels are climbed: "/a/repo/.git" gives
  // "/a/shared/reference".
  auto common = t::run({"git", "-C", support.string(), "rev-parse", "--path-format=absolute", "--git-common-dir"});
  if (common.exit_code == 0) {
    std::string dir = common.out.substr(0, common.out.find_last_not_of("\n") + 1);
    candidates.push_back(fs::path(dir).parent_path().parent_path() / "shared" / "reference");
  }
  // The schema file itself is looked for, not just the folder, so a partial copy is passed over.
  // An empty path means that no candidate has it, and the caller fails on that.
  for (const auto& c : candidates)
    if (fs::exists(c / "facturx" / "facturx-en16931" / "Factur-X_EN16931.xsd")) return c;
  return {};
}

// Copies of the requests received so far with exactly this method and path. The test relies on the
// sizes of these lists to show that something was sent once and not again, so a list must be
// fetched anew after each action.
std::vector<json> requests_to(const t::HttpsStandin& s, const std::string& method, const std::string& path) {
  std::vector<json> out;
  for (auto& r : s.requests())
    if (r["method"] == method && r["path"] == path) out.push_back(r);
  return out;
}

TEST_F(EInvoicingDesktop, ConnectDepositFollowAndDeclareThePayment) {
  t::HttpsStandin standin;
  ASSERT_TRUE(standin.ok());
  // The invoice_id is the id that the deposit route answers with, 4711, so the event belongs to
  // the invoice deposited below.
  const json event_205 = {{"id", 11}, {"invoice_id", 4711}, {"status_code", "fr:205"}, {"created_at", "2026-03-02T09:00:00Z"}};
  // Routes are keyed by method and path. The directory route has two answers in a row: an empty
  // list, behind the "not yet reachable" notice, then an active entry, found after the enrolment.
  // The four e-reporting lists are empty, so the later comparison finds today's sale still to be
  // transmitted.
  standin.set_routes({
      {"GET /oauth2/authorize", {{"authorize", {{"code", "CODE-D"}}}}},
      {"POST /oauth2/token",
       {{"check_pkce", true}, {"json", {{"access_token", "AT-desktop-9"}, {"refresh_token", "RT-desktop-7"}, {"expires_in", 3600}}}}},
      {"GET /v1.beta/companies/me",
       {{"json", {{"id", 7}, {"name", "Atelier Bois"}, {"number", "732829320"}, {"vat_regime", "vat_exemption"}}}}},
      {"GET /v1.beta/directory_entries",
       json::array({{{"json", {{"data", json::array()}}}},
                    {{"json", {{"data", {{{"identifier", "0225:732829320"}, {"status", "active"}}}}}}}})},
      {"POST /v1.beta/companies", {{"json", json::object()}}},
      {"POST /v1.beta/directory_entries", {{"json", json::object()}}},
      {"POST /v1.beta/invoices", {{"json", {{"id", 4711}}}}},
      {"GET /v1.beta/invoice_events", {{"json", {{"data", {event_205}}, {"has_after", false}}}}},
      {"POST /v1.beta/invoice_events",
       {{"json", {{"id", 12}, {"invoice_id", 4711}, {"status_code", "fr:212"}, {"created_at", "2026-03-03T09:00:00Z"}}}}},
      {"GET /v1.beta/b2c_transactions", {{"json", {{"data", json::array()}, {"has_more", false}}}}},
      {"GET /v1.beta/b2c_payments", {{"json", {{"data", json::array()}, {"has_more", false}}}}},
      {"GET /v1.beta/b2bint_invoices", {{"json", {{"data", json::array()}, {"has_more", false}}}}},
      {"GET /v1.beta/b2bint_payments", {{"json", {{"data", json::array()}, {"has_more", false}}}}},
      {"POST /v1.beta/b2c_transactions", {{"json", {{"data", json::array({json::object()})}}}}},
  });
  desktop.browse = true;
  auto env = desktop.env(standin.env());
  env["CALVORIN_PA_CALLBACK_PORT"] = "0";
  {
    t::WebDriverSession wd(env);
    ASSERT_TRUE(wd.ok()) << wd.error();
    ASSERT_TRUE(t::screen_shown(wd, 60s));

    json profils = json::parse(t::kInvoicingProfile);
    profils["all"][0]["pdp_endpoint"] = standin.base_url();
    const json facture = {{"id", "iv-d1"}, {"profile_id", "default"}, {"number", "F-2026-0001"}, {"status", "issued"},
                          {"client", "Studio Nord"}, {"subject", "Site vitrine"}, {"issued_at", "2026-02-01"},
                          {"due_at", "2026-04-01"}, {"total_ht", 500},
                          {"items", {{{"label", "Conception"}, {"qty", 1}, {"unit_price", 500}, {"total", 500}, {"category", "prestation"}}}}};
    // The name matches the invoice's client, and the SIREN stands in this entry alone. Finding it
    // in the deposited XML shows that the invoice was joined to its client.
    const json clients = {{{"id", "c-1"}, {"profile_id", "default"}, {"name", "Studio Nord"}, {"siren", "552100554"}}};
    ASSERT_TRUE(t::reopen_at(wd, "#/facturation-electronique",
                             {{"calvorin.profiles", profils.dump()},
                              {"calvorin.local_invoices", json::array({facture}).dump()},
                              {"calvorin.local_clients", clients.dump()}},
                             "[data-ecran=\"facturation-electronique\"]"));

    // 1. Authorisation in the browser, then the check: not reachable yet; enrolment.
    ASSERT_TRUE(t::press_button(wd, "", "Connecter ma facturation électronique"));
    // The prefix picks the notice, and the whole text is then compared, so a different ending
    // shows up in the failure message.
    EXPECT_EQ(t::notice_starting(wd, "Connexion établie, mais", 90s),
              "Connexion établie, mais vous n'êtes pas encore joignable. Voir le détail.");
    ASSERT_TRUE(t::press_button(wd, "", "M'inscrire à l'annuaire maintenant"));
    EXPECT_EQ(t::notice_starting(wd, "Vous êtes bien joignable", 60s), "Vous êtes bien joignable pour recevoir vos factures.");
    EXPECT_EQ(requests_to(standin, "POST", "/v1.beta/directory_entries").size(), 1u);

    // 2. Deposit from the invoice list: the platform gets the builder's XML.
    wd.execute("location.hash = '#/factures'");
    ASSERT_TRUE(t::element_shown(wd, "tr[data-facture=\"F-2026-0001\"]"));
    ASSERT_TRUE(t::press_button(wd, "tr[data-facture=\"F-2026-0001\"]", "Envoyer au client via ma plateforme agréée"));
    EXPECT_EQ(t::notice_starting(wd, "Facture F-2026-0001 déposée", 60s),
              "Facture F-2026-0001 déposée sur le réseau (suivi n° 4711). La remise au client est ensuite assurée par la plateforme.");
    auto depots = requests_to(standin, "POST", "/v1.beta/invoices");
    ASSERT_EQ(depots.size(), 1u);
    const std::string xml = depots[0]["body"].get<std::string>();
    EXPECT_NE(xml.find("<ram:ID>F-2026-0001</ram:ID>"), std::string::npos);
    EXPECT_NE(xml.find("552100554"), std::string::npos);
    // The bearer is the access token handed out by the token route, so the authorisation's result
    // is what the deposit uses.
    EXPECT_EQ(depots[0]["headers"]["authorization"], "Bearer AT-desktop-9");
    // The deposited XML passes the Factur-X EN 16931 schema.
    const fs::path ref = reference_dir();
    ASSERT_FALSE(ref.empty()) << "validateurs officiels introuvables (../shared/reference)";
    const fs::path depose = desktop.home.home() / "depot.xml";
    t::write_file(depose, xml);
    auto xsd = t::run({"/usr/bin/xmllint", "--noout", "--schema", (ref / "facturx" / "facturx-en16931" / "Factur-X_EN16931.xsd").string(),
                       depose.string()});
    EXPECT_EQ(xsd.exit_code, 0) << xsd.err;

    // 3. The events: "Actualiser" shows the new status on the list's badge.
    wd.execute("location.hash = '#/facturation-electronique'");
    ASSERT_TRUE(t::element_shown(wd, "[data-suivi=\"F-2026-0001\"]"));
    ASSERT_TRUE(t::press_button(wd, "", "Actualiser"));
    EXPECT_EQ(t::notice_starting(wd, "1 nouvel", 60s), "1 nouvel(s) événement(s) de suivi.");
    wd.execute("location.hash = '#/factures'");
    EXPECT_TRUE(t::element_shown(wd, "tr[data-facture=\"F-2026-0001\"] [data-pa-statut=\"fr:205\"]", 30s));

    // 4. The payment, found paid: "Transmettre" sends one "fr:212" and the item leaves.
    auto stockees = t::stored_list(wd, "calvorin.local_invoices");
    // The payment is simulated by editing the stored invoice and reopening the page on it. The
    // list is read back from storage rather than rebuilt from the first JSON, which would drop
    // anything the program has added to the invoice since.
    ASSERT_EQ(stockees.size(), 1u);
    stockees[0]["status"] = "paid";
    stockees[0]["paid_at"] = "2026-03-03";
    ASSERT_TRUE(t::reopen_at(wd, "#/facturation-electronique", {{"calvorin.local_invoices", stockees.dump()}},
                             "[data-encaissement=\"F-2026-0001\"]"));
    ASSERT_TRUE(t::press_button(wd, "[data-encaissement=\"F-2026-0001\"]", "Transmettre"));
    EXPECT_EQ(t::notice_starting(wd, "Encaissement de la facture", 60s),
              "Encaissement de la facture F-2026-0001 transmis à votre plateforme.")
        << t::notices_of_tone(wd, "error").dump() << t::notices_of_tone(wd, "warn").dump()
        << wd.execute("return document.querySelector('[data-encaissement]')?.textContent ?? ''").dump();
    // The item leaves the page some time after the notice, hence the polling.
    EXPECT_TRUE(t::wait_until([&] { return wd.execute("return !document.querySelector('[data-encaissement]')") == true; }, 20s,
                              200ms));
    auto declares = requests_to(standin, "POST", "/v1.beta/invoice_events");
    ASSERT_EQ(declares.size(), 1u);
    auto corps = json::parse(declares[0]["body"].get<std::string>());
    EXPECT_EQ(corps["status_code"], "fr:212");
    // 500 is the invoice's total_ht; it is searched for in the raw text, so the check does not
    // depend on the field that carries the amount.
    EXPECT_NE(declares[0]["body"].get<std::string>().find("500"), std::string::npos) << corps.dump();
  }

  // 5. A restart of the program resends nothing: the sync and the queue run
  // again from what was stored, with the refresh token of the secret store.
  const auto grants = requests_to(standin, "POST", "/oauth2/token").size();
  t::WebDriverSession wd(env);
  ASSERT_TRUE(wd.ok()) << wd.error();
  ASSERT_TRUE(t::screen_shown(wd, 60s));
  wd.execute("location.hash = '#/facturation-electronique'");
  // The events route still answers with "fr:205" alone, so a badge at "fr:212" shows that the
  // declared status was kept across the restart.
  ASSERT_TRUE(t::element_shown(wd, "[data-suivi=\"F-2026-0001\"] [data-pa-statut=\"fr:212\"]", 30s));
  EXPECT_TRUE(t::wait_until([&] { return requests_to(standin, "POST", "/oauth2/token").size() > grants; }, 20s, 200ms))
      << "no sync after the restart";
  t::sleep_ms(1500);
  EXPECT_EQ(requests_to(standin, "POST", "/v1.beta/invoice_events").size(), 1u);

  // 6. E-reporting: today's sale to a private person, compared with the platform, transmitted once.
  {
    // Ten characters such as "2026-03-05" and the closing zero. The date is the local one, and the
    // transmitted line is expected to carry the same day.
    char today[11];
    std::time_t now = std::time(nullptr);
    std::strftime(today, sizeof today, "%Y-%m-%d", std::localtime(&now));
    auto stockees = t::stored_list(wd, "calvorin.local_invoices");
    // Added to the stored list, so the first invoice stays in place. Unlike that one's client,
    // this buyer has no entry among the stored clients and no SIREN.
    stockees.push_back({{"id", "iv-d2"}, {"profile_id", "default"}, {"number", "F-2026-0002"}, {"status", "issued"},
                        {"client", "Mme Durand"}, {"subject", "Atelier"}, {"issued_at", today}, {"total_ht", 120},
                        {"items", {{{"label", "Atelier"}, {"qty", 1}, {"unit_price", 120}, {"total", 120}, {"category", "prestation"}}}}});
    ASSERT_TRUE(t::reopen_at(wd, "#/facturation-electronique", {{"calvorin.local_invoices", stockees.dump()}}, "[data-bande-ereporting]"));
    ASSERT_TRUE(t::press_button(wd, "[data-bande-ereporting]", "Comparer avec la plateforme"));
    // Waits for a button with exactly this label that is also enabled; a press before that could
    // meet a disabled button. The label carries the number of lines, so "Transmettre 1 ligne(s)"
    // also checks that the first invoice is not counted.
    const auto pret = [&](const std::string& nom) {
      return t::wait_until(
          [&] {
            return wd.execute("const b = [...document.querySelectorAll('[data-bande-ereporting] button')]"
                              ".find((x) => x.textContent.trim() === arguments[0]); return !!b && !b.disabled;",
                              json::array({nom})) == true;
          },
          60s, 200ms);
    };
    ASSERT_TRUE(pret("Transmettre 1 ligne(s)"));
    ASSERT_TRUE(t::press_button(wd, "[data-bande-ereporting]", "Transmettre 1 ligne(s)"));
    // The first press sends nothing yet: the button for confirming has to appear and be pressed
    // too.
    ASSERT_TRUE(pret("Confirmer la transmission"));
    ASSERT_TRUE(t::press_button(wd, "[data-bande-ereporting]", "Confirmer la transmission"));
    EXPECT_EQ(t::notice_starting(wd, "1 ligne(s) d'e-reporting", 60s),
              "1 ligne(s) d'e-reporting confiée(s) à la plateforme, qui les transmettra selon votre calendrier.");
    auto envois = requests_to(standin, "POST", "/v1.beta/b2c_transactions");
    ASSERT_EQ(envois.size(), 1u);
    auto lignes = json::parse(envois[0]["body"].get<std::string>())["data"];
    ASSERT_EQ(lignes.size(), 1u);
    EXPECT_EQ(lignes[0]["date"], today);
    // The category "prestation" is sent as "TPS1", and the amount as text with two decimals: 120
    // becomes "120.00".
    EXPECT_EQ(lignes[0]["category_code"], "TPS1");
    EXPECT_EQ(lignes[0]["tax_exclusive_amount"], "120.00");
  }

  // 7. No token in the interface's storage; the secret entries go on "Déconnecter".
  fs::path db = desktop.home.app_dir() / "calvorin.sqlite";
  // Looks through all the stored values rather than one key, so a token tucked inside a larger
  // JSON value is found too.
  for (auto& v : column(db, "SELECT value FROM interface_storage")) {
    EXPECT_EQ(v.find("RT-desktop-7"), std::string::npos);
    EXPECT_EQ(v.find("AT-desktop-9"), std::string::npos);
  }
  auto cles = column(db, "SELECT provider FROM api_key");
  // The entry's name ends with the profile's id, "default". It must be seen before the
  // disconnection, or the last check would also pass had nothing ever been stored.
  EXPECT_NE(std::find(cles.begin(), cles.end(), "pdp_refresh_token:default"), cles.end());
  ASSERT_TRUE(t::press_button(wd, "", "Déconnecter"));
  // The notice is awaited before the table is read again, so the query does not run ahead of the
  // disconnection.
  EXPECT_FALSE(t::notice_starting(wd, "Plateforme déconnectée", 30s).empty());
  // Searching backwards from position 0 can match at the start alone, so this is a prefix test:
  // entries of other kinds may stay, those starting with "pdp_" may not.
  for (auto& c : column(db, "SELECT provider FROM api_key")) EXPECT_EQ(c.rfind("pdp_", 0), std::string::npos) << c;
}

}  // namespace
