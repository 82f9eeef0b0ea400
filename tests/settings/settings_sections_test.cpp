// The settings screen of the real program beyond the first-run wizard: the
// profile, invoicing, theme and SMTP sections keep what was typed across a
// restart, and the SMTP password lands in the secret store only; in developer
// mode the test profiles come and go around the real one.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>
#include <tuple>

#include "test_support.h"
#include "webdriver.h"

namespace t = calvorin::testing;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

const std::string kPassword = "Mdp-secret-4217";

// Page helpers: a field found by its label's exact text (or a selector),
// typed into through the input event, left through focusout as React hears it.
const char* kHelpers = R"(
  const champ = (c) => c.startsWith('#') ? document.querySelector(c)
    : (() => { const l = Array.from(document.querySelectorAll('label')).find((x) => x.textContent.trim() === c);
               return l && document.getElementById(l.htmlFor); })();
  window.__essai = {
    saisir: (c, valeur) => {
      const e = champ(c);
      if (!e) return false;
      const proto = e instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(proto, 'value').set.call(e, valeur);
      e.dispatchEvent(new Event(e instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
      return true;
    },
    quitter: (c) => { const e = champ(c); if (!e) return false; e.dispatchEvent(new FocusEvent('focusout', { bubbles: true })); return true; },
    section: (id) => { const b = document.querySelector('[data-section="' + id + '"]'); if (!b) return false; b.click(); return true; },
    bouton: (texte) => { const b = Array.from(document.querySelectorAll('button')).find((x) => x.textContent.trim() === texte);
                         if (!b) return false; b.click(); return true; },
  };
  return true;
)";

// What the screens and stores hold, read back the same way before and after the restart.
const char* kState = R"(
  const done = arguments[arguments.length - 1];
  const { useProfilesStore, useThemeStore } = window.__calvorinStores;
  const p = useProfilesStore.getState().current;
  window.__CALVORIN__.invoke('api_key_list', {}).then((secrets) => done({
    owner: p.owner, siret: p.siret, address: p.address, iban: p.iban,
    penalty_rate: p.penalty_rate, mediateur_nom: p.mediateur_nom, invoice_prefix: p.invoice_prefix,
    smtp: { host: p.smtp.host, port: p.smtp.port, user: p.smtp.user, pass: p.smtp.pass, pass_set: p.smtp.pass_set },
    theme: useThemeStore.getState().mode, applied: document.documentElement.getAttribute('data-theme'),
    secrets,
  }), (e) => done({ error: String(e) }));
)";

std::string shown_section(t::WebDriverSession& wd) {
  json s = wd.execute("const e = document.querySelector('[data-section-affichee]'); return e ? e.getAttribute('data-section-affichee') : null;");
  return s.is_string() ? s.get<std::string>() : std::string();
}

void open_section(t::WebDriverSession& wd, const std::string& id) {
  ASSERT_EQ(wd.execute(kHelpers), true);
  ASSERT_EQ(wd.execute("return __essai.section(arguments[0]);", json::array({id})), true) << id;
  ASSERT_TRUE(t::wait_until([&] { return shown_section(wd) == id; }, 10s, 100ms)) << id << " → " << shown_section(wd);
}

// Each step is one page call that must find its field.
void steps(t::WebDriverSession& wd, const std::vector<std::string>& calls) {
  for (const auto& c : calls) ASSERT_EQ(wd.execute("return " + c + ";"), true) << c;
}

bool page_shows(t::WebDriverSession& wd, const std::string& selector, const std::string& text) {
  return wd.execute("return Array.from(document.querySelectorAll(arguments[0])).some((e) => e.textContent.includes(arguments[1]));",
                    json::array({selector, text})) == true;
}

bool ready(t::WebDriverSession& wd) {
  return t::wait_until([&] { return wd.execute("return !!window.__calvorinStores && !!document.querySelector('aside');") == true; },
                       60s, 200ms);
}

// Every file under `dir` that holds `needle`, as UTF-8 or as UTF-16 (the engine's storage).
std::vector<std::string> files_holding(const t::fs::path& dir, const std::string& needle) {
  std::string wide;
  for (char c : needle) wide += std::string{c, '\0'};
  std::vector<std::string> found;
  for (const auto& e : t::fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const std::string body = t::read_file(e.path());
    if (body.find(needle) != std::string::npos || body.find(wide) != std::string::npos) found.push_back(e.path().string());
  }
  return found;
}

}  // namespace

using SettingsScreen = t::DesktopTest;

TEST_F(SettingsScreen, SectionsKeepTheirValuesAcrossARestartAndThePasswordGoesToTheSecretStore) {
  const auto env = desktop.env();
  const json expected = {
      {"owner", "Léa Roy"}, {"siret", "73282932000074"}, {"address", "12 rue des Lilas, 44000 Nantes"},
      {"iban", "FR7630006000011234567890189"}, {"penalty_rate", 12.5}, {"mediateur_nom", "CM2C"}, {"invoice_prefix", "FA-"},
      {"smtp", {{"host", "smtp.exemple.fr"}, {"port", 465}, {"user", "lea@exemple.fr"}, {"pass", ""}, {"pass_set", true}}},
      {"theme", "dark"}, {"applied", "dark"}, {"secrets", json::array({"smtp:lea@exemple.fr"})}};
  {
    t::WebDriverSession wd(env);
    ASSERT_TRUE(wd.ok()) << wd.error();
    ASSERT_TRUE(t::wait_until([&] { return wd.execute("return !!window.__calvorinStores;") == true; }, 60s, 200ms));
    // A finished first run, then the settings screen.
    wd.execute(R"(
      localStorage.setItem('calvorin.onboarded', '1');
      localStorage.setItem('calvorin.profiles', JSON.stringify({ current: 'p-roy', all: [{ id: 'p-roy', name: 'Plomberie Roy',
        initials: 'PR', owner: '', sub: '', regime: 'auto-entrepreneur', ir_release: false, cadence: 'quarterly', client_prefix: 'CL' }] }));
      location.hash = '#/parametres?section=legal';
      location.reload();
    )");
    ASSERT_TRUE(ready(wd));
    ASSERT_TRUE(t::wait_until([&] { return shown_section(wd) == "legal"; }, 10s, 100ms)) << shown_section(wd);

    ASSERT_EQ(wd.execute(kHelpers), true);
    steps(wd, {"__essai.saisir(\"Prénom et nom de l'entrepreneur\", 'Léa Roy')",
               "__essai.saisir('Adresse professionnelle', '12 rue des Lilas, 44000 Nantes')",
               "__essai.saisir('IBAN', 'FR7630006000011234567890189')",
               "__essai.saisir('#siret-recherche', '73282932000075')"});
    // Typed without leaving the field: checked in place, nothing asked of the directory.
    ASSERT_TRUE(t::wait_until([&] { return page_shows(wd, "[data-champ=\"siret\"]", "Le SIRET ne passe pas la vérification Luhn."); },
                              5s, 100ms));
    steps(wd, {"__essai.saisir('#siret-recherche', '73282932000074')"});
    ASSERT_TRUE(t::wait_until([&] { return !page_shows(wd, "[data-champ=\"siret\"]", "Le SIRET"); }, 5s, 100ms));

    open_section(wd, "invoicing");
    steps(wd, {"__essai.saisir('Pénalités de retard (%/an)', '12,5')", "__essai.quitter('Pénalités de retard (%/an)')",
               "__essai.saisir('Nom du médiateur', 'CM2C')", "__essai.saisir('Préfixe facture', 'FA-')"});

    open_section(wd, "theme");
    steps(wd, {"__essai.bouton('Sombre')"});
    ASSERT_TRUE(t::wait_until([&] { return wd.execute("return document.documentElement.getAttribute('data-theme');") == "dark"; },
                              5s, 100ms));

    open_section(wd, "email");
    steps(wd, {"__essai.saisir('Serveur SMTP (hôte)', ' smtp.exemple.fr ')", "__essai.saisir('Port', '465')",
               "__essai.quitter('Port')", "__essai.saisir('Utilisateur (login)', 'lea@exemple.fr')",
               "__essai.saisir('Mot de passe', '" + kPassword + "')", "__essai.quitter('Mot de passe')"});
    ASSERT_EQ(t::notice_starting(wd, "Mot de passe SMTP enregistré (chiffré).", 10s), "Mot de passe SMTP enregistré (chiffré).")
        << t::wait_for_notices(wd, "", 1s).dump();
    EXPECT_TRUE(t::wait_until(
        [&] { return wd.execute("return document.querySelector('input[type=\"password\"]').value;") == ""; }, 5s, 100ms));

    json state = wd.execute_async(kState);
    EXPECT_EQ(state, expected);
    // Local storage reaches the disk a moment after the write.
    std::this_thread::sleep_for(2s);
  }
  EXPECT_EQ(files_holding(desktop.home.home(), kPassword), std::vector<std::string>{});

  t::WebDriverSession wd(env);
  ASSERT_TRUE(wd.ok()) << wd.error();
  ASSERT_TRUE(ready(wd)) << wd.execute("return location.href + ' ' + document.body.innerText.slice(0, 400);").dump();
  EXPECT_EQ(wd.execute_async(kState), expected);
  ASSERT_EQ(wd.execute("location.hash = '#/parametres?section=email'; return true;"), true);
  ASSERT_TRUE(t::wait_until([&] { return shown_section(wd) == "email"; }, 10s, 100ms)) << shown_section(wd);
  EXPECT_EQ(wd.execute("return document.querySelector('input[type=\"password\"]').placeholder;"), "•••••••• (enregistré)");

  // Developer mode: the card installs the six test profiles, updates them,
  // removes them, each time reloading the page; the real profile stays current.
  wd.execute("localStorage.setItem('calvorin.mode_developpeur', '1'); location.hash = '#/parametres?section=profiles'; location.reload();");
  ASSERT_TRUE(ready(wd));
  ASSERT_TRUE(t::wait_until([&] { return page_shows(wd, "body", "🧪 Profils de test (un par cas EI)"); }, 20s, 200ms));
  for (auto [button, notice, count] :
       {std::tuple{"Créer / mettre à jour les profils de test", "6 profils ajoutés · 6 profils de test prêts.", "7"},
        std::tuple{"Créer / mettre à jour les profils de test", "6 profils de test mis à jour.", "7"},
        std::tuple{"Supprimer les profils de test", "6 profils de test supprimés.", "1"}}) {
    SCOPED_TRACE(notice);
    wd.execute("window.__avantRechargement = true;");
    ASSERT_EQ(wd.execute(kHelpers), true);
    ASSERT_EQ(wd.execute("return __essai.bouton(arguments[0]);", json::array({button})), true);
    EXPECT_EQ(t::notice_starting(wd, notice, 10s), notice)
        << t::wait_for_notices(wd, "", 1s).dump();
    ASSERT_TRUE(t::wait_until([&] { return wd.execute("return window.__avantRechargement === undefined;") == true; }, 20s,
                              200ms));
    ASSERT_TRUE(ready(wd));
    EXPECT_TRUE(t::wait_until([&] { return page_shows(wd, "body", std::string("Profils enregistrés (") + count + ")"); }, 20s,
                              200ms));
    EXPECT_EQ(wd.execute("return JSON.parse(localStorage.getItem('calvorin.profiles')).current;"), "p-roy");
  }
  EXPECT_EQ(wd.execute("return JSON.parse(localStorage.getItem('calvorin.profiles')).all.map((p) => p.id);"),
            json::array({"p-roy"}));
  EXPECT_EQ(t::stored_list(wd, "calvorin.local_clients"), json::array());
  EXPECT_EQ(wd.execute_async(kState), expected);
}

// The start date typed with real key presses (WebDriver's typing into a
// WebKitGTK date field is not a keyboard's): a half-typed or impossible date
// changes nothing stored, a real one is written, a field emptied removes it.
TEST_F(SettingsScreen, TheStartDateTypedKeyByKey) {
  if (!t::tool_present("xdotool")) GTEST_SKIP() << "xdotool absent";
  t::WebDriverSession wd(desktop.env());
  ASSERT_TRUE(wd.ok()) << wd.error();
  json profiles = {{"current", "default"},
                   {"all", json::array({{{"id", "default"}, {"name", "Atelier"}, {"regime", "auto-entrepreneur"},
                                         {"date_debut_activite", "2024-02-29"}}})}};
  ASSERT_TRUE(t::reopen_at(wd, "#/parametres?section=legal", {{"calvorin.profiles", profiles.dump()}},
                           "[data-champ=\"date-debut-activite\"]"));
  const std::map<std::string, std::string> x = {{"DISPLAY", desktop.x.display()}};
  std::string window;
  ASSERT_TRUE(t::wait_until(
      [&] {
        window = t::run({"xdotool", "search", "--onlyvisible", "--name", "^Calvorin$"}, x).out;
        return !window.empty();
      },
      20s));
  window = window.substr(0, window.find('\n'));
  auto keys = [&](std::vector<std::string> args) {
    // Focus goes to the field's first segment each time.
    wd.execute("const d = document.querySelector('[data-champ=\"date-debut-activite\"]'); d.blur(); d.focus();");
    t::run({"xdotool", "windowfocus", "--sync", window}, x);
    // Back to the first segment whatever the engine's last one was.
    args.insert(args.begin(), {"xdotool", "key", "--delay", "60", "Left", "Left", "Left"});
    auto r = t::run(args, x);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    t::sleep_ms(300);
  };
  auto stored = [&] {
    json p = wd.execute("return window.__calvorinStores.useProfilesStore.getState().current.date_debut_activite ?? null");
    return p.is_string() ? p.get<std::string>() : std::string("(aucune)");
  };
  auto shown = [&] { return wd.execute("return document.querySelector('[data-champ=\"date-debut-activite\"]').value").get<std::string>(); };

  // The year typed over 29/02/2024, key by key: never a real date on the way.
  keys({"Right", "Right", "2", "0", "2", "6"});
  EXPECT_EQ(shown(), "");
  EXPECT_EQ(stored(), "2024-02-29");
  // A real date (its segments in the field's own order, found by a first key).
  keys({"1", "3"});
  const bool day_first = shown() == "2026-02-13";
  // Segments are left with the arrow key: this engine does not move on by itself.
  keys(day_first ? std::vector<std::string>{"1", "5", "Right", "0", "3", "Right", "2", "0", "2", "6"}
                 : std::vector<std::string>{"0", "3", "Right", "1", "5", "Right", "2", "0", "2", "6"});
  EXPECT_EQ(stored(), "2026-03-15");
  // One segment cleared: the date stays; every segment cleared: it goes.
  keys({"BackSpace"});
  EXPECT_EQ(shown(), "");
  EXPECT_EQ(stored(), "2026-03-15");
  keys({"BackSpace", "Right", "BackSpace", "Right", "BackSpace"});
  wd.execute("document.querySelector('[data-champ=\"date-debut-activite\"]').blur();");
  EXPECT_TRUE(t::wait_until([&] { return stored() == "(aucune)"; }, 5s, 100ms)) << stored();
}
