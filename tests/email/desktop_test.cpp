// The real program sends a quote from its list: the quote's PDF is made by
// the core's export and reaches the test mail server attached to the
// message, with the password read from the secret store.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "servers.h"
#include "test_support.h"
#include "webdriver.h"

namespace t = calvorin::testing;
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

using EmailDesktop = t::DesktopTest;

// The profile, quote and client are seeded first, then the page is driven as a user would, and
// last the message is read back from the server. The steps depend on each other, so most of them
// are ASSERTs.
TEST_F(EmailDesktop, AQuoteReachesTheMailServerWithItsPdf) {
  t::Servers servers;
  ASSERT_TRUE(servers.ok()) << "les serveurs de test n'ont pas démarré";
  // The program checks the server's certificate against this bundle, so it needs the test
  // authority in its environment from the start.
  t::WebDriverSession wd(desktop.env({{"SSL_CERT_FILE", servers.ca()}}));
  ASSERT_TRUE(wd.ok()) << wd.error();
  ASSERT_TRUE(t::screen_shown(wd, 60s));
  const fs::path& downloads = desktop.downloads;

  // The password is left empty with pass_set true, so it has to come from the secret store, under
  // the name "smtp:" plus the user. secure is false because the port is the STARTTLS one.
  json profile = {{"id", "p-mail"}, {"name", "Atelier Bois"}, {"initials", "AB"}, {"owner", "Jeanne Martin"},
                  {"regime", "auto-entrepreneur"}, {"quote_prefix", "DEV-"}, {"invoice_prefix", "F-"},
                  {"client_prefix", "CL"},
                  {"smtp", {{"host", "127.0.0.1"}, {"port", servers.port("starttls")}, {"user", servers.user()},
                            {"pass", ""}, {"pass_set", true}, {"from", "moi@exemple.fr"}, {"from_name", ""},
                            {"secure", false}}}};
  json quote = {{"id", "q-1"}, {"profile_id", "p-mail"}, {"number", "DEV-2026-0007"}, {"status", "sent"},
                {"client", "SARL Dupont"}, {"subject", "Site vitrine"}, {"issued_at", "2026-12-01"},
                {"items", {{{"label", "Maquettes"}, {"qty", 2}, {"unit_price", 450}, {"total", 900}}}},
                {"total_ht", 900}};
  json client = {{"id", "c-1"}, {"profile_id", "p-mail"}, {"code", "CL0001"}, {"name", "SARL Dupont"},
                 {"email", "compta@dupont.fr"}, {"tag", ""}, {"created_at", "2026-01-01"}};
  // The last argument of an async script is its completion callback, here fin. It is called after
  // the password is stored, with true or with the error text, so the test cannot go on to send too
  // early.
  json stored = wd.execute_async(R"(
    const [profil, devis, client, nom, mdp, fin] = arguments;
    localStorage.setItem('calvorin.onboarded', '1');
    localStorage.setItem('calvorin.profiles', JSON.stringify({ current: profil.id, all: [profil] }));
    localStorage.setItem('calvorin.local_quotes', JSON.stringify([devis]));
    localStorage.setItem('calvorin.local_clients', JSON.stringify([client]));
    window.__CALVORIN__.invoke('api_key_set', { provider: nom, value: mdp }).then(() => fin(true), (e) => fin(String(e)));
  )",
                                 json::array({profile, quote, client, "smtp:" + servers.user(), servers.password()}));
  ASSERT_EQ(stored, true) << stored.dump();
  const char* send = "tr[data-devis=\"DEV-2026-0007\"] [title=\"Envoyer par email\"]";
  // The records were written while the page was already running, so it is reloaded to start from
  // them.
  ASSERT_TRUE(t::reload_page(wd, "location.hash = '#/devis'", send));
  ASSERT_TRUE(t::click_element(wd, send));
  // The dialog takes time to appear. Each poll clicks the button if it is there and returns
  // whether it was, so polling ends with the first click and one message is sent.
  ASSERT_TRUE(t::wait_until(
      [&] {
        return wd.execute(R"(
          const b = Array.from(document.querySelectorAll('[role=dialog] button')).find((x) => x.textContent.includes('Envoyer auto'));
          if (b) b.click();
          return !!b;
        )") == true;
      },
      20s, 200ms));
  json notices = t::wait_for_notices(wd, "", 200s);
  ASSERT_FALSE(notices.empty());
  ASSERT_EQ(notices[0]["text"], "Email envoyé à compta@dupont.fr.") << notices.dump();

  // These servers were started for this test alone, so the count begins at zero and 1 means the
  // click sent a single message.
  ASSERT_EQ(servers.received(), 1);
  json m = servers.last();
  EXPECT_EQ(m["login"], servers.user());
  EXPECT_EQ(m["rcpt_tos"], json::array({"compta@dupont.fr"}));
  EXPECT_EQ(m["subject"], "Devis DEV-2026-0007 — Atelier Bois");
  // from_name is empty in the profile, so the sender shown is the profile's own name.
  EXPECT_EQ(m["from_name"], "Atelier Bois");
  ASSERT_EQ(m["body"]["type"], "multipart/mixed");
  EXPECT_EQ(m["body"]["parts"][0]["type"], "text/plain");
  EXPECT_NE(m["body"]["parts"][0]["text"].get<std::string>().find("Veuillez trouver ci-joint devis DEV-2026-0007."),
            std::string::npos);
  const json& pdf = m["body"]["parts"][1];
  EXPECT_EQ(pdf["type"], "application/pdf");
  // The attachment's name is also the name of the exported file in the download folder. Comparing
  // the sizes ties what was sent to what was exported.
  const std::string name = pdf["filename"];
  ASSERT_TRUE(fs::exists(downloads / name)) << name;
  EXPECT_EQ(pdf["size"], fs::file_size(downloads / name));
  EXPECT_EQ(t::read_file(downloads / name).rfind("%PDF-", 0), 0u);
}
