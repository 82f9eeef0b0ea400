// A first start of the real program goes through the first-run wizard to the
// dashboard, and the profile it made is still there after a restart.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "test_support.h"
#include "webdriver.h"

namespace t = calvorin::testing;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Page helpers: React reads typed values through the input event.
const char* kHelpers = R"(
  window.__essai = {
    bouton: (texte) => Array.from(document.querySelectorAll('button')).find((b) => b.textContent.trim().startsWith(texte)),
    cliquer: (texte) => { const b = window.__essai.bouton(texte); if (!b) return false; b.click(); return true; },
    saisir: (label, valeur) => {
      const l = Array.from(document.querySelectorAll('label')).find((x) => x.textContent.trim() === label);
      const champ = l && document.getElementById(l.htmlFor);
      if (!champ) return false;
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(champ, valeur);
      champ.dispatchEvent(new Event('input', { bubbles: true }));
      return true;
    },
  };
  return true;
)";

// Gives an empty string while the page has no such element, so the waiting loops can keep polling
// during loading.
std::string screen(t::WebDriverSession& wd) {
  json e = wd.execute("const e = document.querySelector('[data-ecran]'); return e ? e.getAttribute('data-ecran') : null;");
  return e.is_string() ? e.get<std::string>() : std::string();
}

std::string step(t::WebDriverSession& wd) {
  json e = wd.execute("const e = document.querySelector('[data-etape]'); return e ? e.getAttribute('data-etape') : null;");
  return e.is_string() ? e.get<std::string>() : std::string();
}

// Runs one page action and waits until the wizard shows `next`.
void act(t::WebDriverSession& wd, const std::string& script, const std::string& next) {
  // Installed again before each action, because a page load discards what was set on window.
  ASSERT_EQ(wd.execute(kHelpers), true);
  // The script must be a single expression; the helpers return false when a button or field is
  // missing. A fatal check here leaves only act, and the calling test carries on.
  ASSERT_EQ(wd.execute("return " + script + ";"), true) << script;
  ASSERT_TRUE(t::wait_until([&] { return step(wd) == next; }, 10s, 100ms)) << script << " → étape " << step(wd);
}

}  // namespace

using FirstRun = t::DesktopTest;

TEST_F(FirstRun, TheWizardLeadsToTheDashboardAndTheProfileSurvivesARestart) {
  const auto env = desktop.env();
  // Picks the current profile by its id and returns its fields as an array; the last entry tells
  // whether the page shows the annual ceiling for that activity.
  const std::string stored =
      "const p = JSON.parse(localStorage.getItem('calvorin.profiles')); const c = p.all.find((x) => x.id === p.current);"
      "return [c.name, c.owner, c.regime, c.categorie_fiscale, c.tax_activity, c.siret, c.siren, document.body.innerText.includes("
      "'Plafond annuel · Prestations de services BIC')];";
  // Same order as the array returned by `stored`. The SIRET typed with spaces is stored without
  // them, and the SIREN is its first nine digits.
  const json expected = json::array({"Plomberie Roy", "Léa Roy", "auto-entrepreneur", "bic_services", "bic-services",
                                     "73282932000074", "732829320", true});
  {
    // The session lives in this inner block so that it is destroyed before the second one starts
    // on the same environment.
    t::WebDriverSession wd(env);
    ASSERT_TRUE(wd.ok()) << wd.error();
    ASSERT_TRUE(t::wait_until([&] { return screen(wd) == "premier-demarrage"; }, 60s, 200ms)) << screen(wd);
    ASSERT_EQ(step(wd), "1");
    act(wd, "__essai.cliquer('Commencer')", "2");
    // Filling in fields does not change the step, so the expected step is the current one. The &&
    // makes both fields compulsory.
    act(wd, "__essai.saisir('Vos prénom et nom *', 'Léa Roy') && __essai.saisir(\"Nom de l'activité *\", 'Plomberie Roy')", "2");
    act(wd, "__essai.cliquer('Continuer')", "3");
    act(wd, "__essai.cliquer('Prestations commerciales ou artisanales')", "3");
    act(wd, "__essai.cliquer('Continuer')", "4");
    act(wd, "__essai.saisir('SIRET', '732 829 320 00074')", "4");
    act(wd, "__essai.cliquer('Continuer')", "5");
    act(wd, "__essai.cliquer('Continuer')", "6");
    act(wd, "__essai.cliquer('Continuer')", "7");
    // act is not used for the last click: it waits for a wizard step, and here the screen itself
    // changes.
    ASSERT_EQ(wd.execute(kHelpers), true);
    ASSERT_EQ(wd.execute("return __essai.cliquer('Ouvrir le tableau de bord');"), true);
    ASSERT_TRUE(t::wait_until([&] { return screen(wd) == "tableau-de-bord"; }, 10s, 100ms)) << screen(wd);
    EXPECT_EQ(wd.execute(stored), expected);
    EXPECT_EQ(wd.execute("return localStorage.getItem('calvorin.onboarded');"), "1");
    // Local storage reaches the disk a moment after the write: until the core has answered each one.
    EXPECT_EQ(wd.execute_async("const done = arguments[0]; "
                               "window.__calvorinStockage.ecrituresTerminees().then(() => done(true), (e) => done(String(e)));"),
              true);
  }
  t::WebDriverSession wd(env);
  ASSERT_TRUE(wd.ok()) << wd.error();
  // Waits for any screen, not for the dashboard, so a wizard shown again is reported by name on
  // the next line instead of as a timeout.
  ASSERT_TRUE(t::wait_until([&] { return !screen(wd).empty(); }, 60s, 200ms));
  EXPECT_EQ(screen(wd), "tableau-de-bord");
  // The same query as before the restart, now answered from what was kept on disk.
  EXPECT_EQ(wd.execute(stored), expected);
}
