// The real program connected with typed credentials ("Connecter et
// vérifier"): the company the platform names is shown and stored on the
// profile with its directory entries.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "test_support.h"
#include "webdriver.h"

namespace t = calvorin::testing;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

using ManualConnectionDesktop = t::DesktopTest;

TEST_F(ManualConnectionDesktop, ShowsAndStoresTheCompany) {
  t::HttpsStandin standin;
  ASSERT_TRUE(standin.ok());
  standin.set_routes({
      {"POST /oauth2/token", {{"json", {{"access_token", "AT-manuel-1"}, {"expires_in", 3600}}}}},
      {"GET /v1.beta/companies/me",
       {{"json",
         {{"id", 7}, {"name", "Atelier Bois"}, {"number", "732829320"}, {"vat_regime", "vat_exemption"},
          {"directory_entries", {"0225:732829320"}}}}}},
      {"GET /v1.beta/directory_entries",
       {{"json", {{"data", {{{"identifier", "0225:732829320"}, {"status", "active"}}}}}}}},
  });
  t::WebDriverSession wd(desktop.env(standin.env()));
  ASSERT_TRUE(wd.ok()) << wd.error();
  ASSERT_TRUE(t::screen_shown(wd, 60s));
  json profils = json::parse(t::kInvoicingProfile);
  profils["all"][0]["pdp_endpoint"] = standin.base_url();
  ASSERT_TRUE(t::reopen_at(wd, "#/facturation-electronique", {{"calvorin.profiles", profils.dump()}},
                           "[data-ecran=\"facturation-electronique\"]"));
  ASSERT_TRUE(t::press_button(wd, "", "Problème ? Saisir mes identifiants à la main"));
  ASSERT_TRUE(t::element_shown(wd, "[data-formulaire-manuel]"));
  // The form is addressed by input type: the identifier is the field that is not a password.
  ASSERT_TRUE(t::type_into(wd, "[data-formulaire-manuel] input:not([type=password])", "app-manuelle"));
  ASSERT_TRUE(t::type_into(wd, "[data-formulaire-manuel] input[type=password]", "secret-manuel"));
  ASSERT_TRUE(t::press_button(wd, "[data-formulaire-manuel]", "Connecter et vérifier"));
  EXPECT_EQ(t::notice_starting(wd, "Connecté", 60s), "Connecté — Atelier Bois.");
  json stored;
  // The notice does not prove that the profile is written, so storage is polled until the
  // directory entries are there. The last value read is kept outside the lambda, to be printed if
  // the 30 seconds run out.
  ASSERT_TRUE(t::wait_until(
      [&] {
        stored = t::stored_list(wd, "calvorin.profiles");
        return stored.is_object() && stored["all"][0].contains("pdp_directory_entries");
      },
      30s, 200ms))
      << stored.dump();
  EXPECT_EQ(stored["all"][0]["pdp_company_name"], "Atelier Bois");
  EXPECT_EQ(stored["all"][0]["pdp_directory_entries"], json::array({"0225:732829320"}));
}

}  // namespace
