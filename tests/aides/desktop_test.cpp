// The reading and writing aids in the real program, one start for the whole
// flow: typing correction on a quote's subject while technical fields stay as
// typed, the top bar's help button, a CSV file chosen in the GTK dialog, the
// download folder chosen in the GTK folder dialog, and the recent downloads
// opened through the system (a stub xdg-open on PATH).
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_support.h"
#include "webdriver.h"

namespace t = calvorin::testing;
namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

json core(t::WebDriverSession& wd, const std::string& cmd, const json& args) {
  return wd.execute_async(
      "const done = arguments[arguments.length - 1];"
      "window.__CALVORIN__.invoke(arguments[0], arguments[1]).then((v) => done({ ok: v }), (e) => done({ err: String(e) }));",
      json::array({cmd, args}));
}

std::string tool(t::DesktopHome& run, std::vector<std::string> argv) { return t::run(argv, {{"DISPLAY", run.x.display()}}).out; }

std::string find_window(t::DesktopHome& run, const std::string& name) {
  std::istringstream ids(tool(run, {"xdotool", "search", "--onlyvisible", "--name", name}));
  std::string id, found;
  while (ids >> id) found = id;
  return found;
}

// Types a path into a GTK file dialog's location field.
bool choose_in_dialog(t::DesktopHome& run, const std::string& title, const fs::path& path) {
  std::string dialog;
  if (!t::wait_until([&] { return !(dialog = find_window(run, title)).empty(); }, 20s, 200ms)) return false;
  for (int attempt = 0; attempt < 4; ++attempt) {
    t::sleep_ms(800);
    tool(run, {"xdotool", "windowfocus", "--sync", dialog});
    tool(run, {"xdotool", "key", "--clearmodifiers", "ctrl+l"});
    t::sleep_ms(200);
    tool(run, {"xdotool", "key", "--clearmodifiers", "ctrl+a"});
    tool(run, {"xdotool", "type", "--delay", "15", path.string()});
    t::sleep_ms(300);
    tool(run, {"xdotool", "key", "Return"});
    if (t::wait_until([&] { return find_window(run, title).empty(); }, 3s, 200ms)) return true;
    tool(run, {"xdotool", "key", "Return"});
    if (t::wait_until([&] { return find_window(run, title).empty(); }, 3s, 200ms)) return true;
  }
  return false;
}

// Real key presses into the field, focused first; the value once it reads
// `expected` or has stopped changing (the view takes keys at its own pace).
std::string type_keys(t::WebDriverSession& wd, t::DesktopHome& run, const std::string& selector, const std::string& keys,
                      const std::string& expected) {
  wd.execute("const el = document.querySelector(arguments[0]); el.focus(); el.select?.();", json::array({selector}));
  t::sleep_ms(300);
  tool(run, {"xdotool", "type", "--delay", "60", keys});
  // The field may be drawn again while it is read: absent, it reads as empty.
  auto value = [&] {
    auto v = wd.execute("const el = document.querySelector(arguments[0]); return el ? el.value : null;", json::array({selector}));
    return v.is_string() ? v.get<std::string>() : std::string();
  };
  std::string last;
  t::wait_until([&] { return (last = value()) == expected; }, 10s, 250ms);
  return last;
}

// Clicks `entry` in the recent downloads panel, opening the panel first. The
// frame of a screen's loading stand-in carries the panel too and gives way
// to the screen's own: the panel is opened again if it went with it.
bool open_from_panel(t::WebDriverSession& wd, const std::string& entry) {
  return t::wait_until(
      [&] {
        if (t::click_element(wd, entry)) return true;
        // Opened once: a click on the open panel's button would close it again.
        t::click_element(wd, "[data-telechargements] button[title=\"Téléchargements récents\"][aria-expanded=\"false\"]");
        return false;
      },
      15s, 300ms);
}

}  // namespace

using AidsDesktop = t::DesktopTest;

TEST_F(AidsDesktop, TypingHelpCsvDownloadFolderAndRecentDownloads) {
  if (!t::tool_present("xdotool")) GTEST_SKIP() << "xdotool absent";
  t::WebDriverSession wd(desktop.env());
  ASSERT_TRUE(wd.ok()) << wd.error();
  ASSERT_TRUE(t::reopen_at(wd, "#/devis/nouveau", {{"calvorin.profiles", t::kInvoicingProfile}}, "input[placeholder^=\"Ex. Prestation\"]"));

  // A quote's subject is corrected as typed.
  EXPECT_EQ(type_keys(wd, desktop, "input[placeholder^=\"Ex. Prestation\"]", "Tres bon paiment ", "Très bon paiement "), "Très bon paiement ");

  // The SMTP host stays as typed.
  wd.execute("location.hash = '#/parametres?section=email'");
  ASSERT_TRUE(t::element_shown(wd, "input[placeholder=\"smtp.exemple.fr\"]", 30s));
  EXPECT_EQ(type_keys(wd, desktop, "input[placeholder=\"smtp.exemple.fr\"]", "tres.paiment.fr ", "tres.paiment.fr"), "tres.paiment.fr");
  EXPECT_EQ(wd.execute("return document.querySelectorAll('[data-pastille-orthographe]').length"), 0);

  // The top bar's help button opens the help centre for the profile's form.
  wd.execute("location.hash = '#/'");
  ASSERT_TRUE(t::element_shown(wd, "button[aria-label=\"Ouvrir l'aide\"]", 30s));
  ASSERT_TRUE(t::click_element(wd, "button[aria-label=\"Ouvrir l'aide\"]"));
  ASSERT_TRUE(t::element_shown(wd, "[data-page-aide=\"micro\"]", 30s));
  EXPECT_EQ(wd.execute("return document.querySelectorAll('[data-section-aide]').length"), 12);

  // A CSV file chosen in the GTK dialog opens as a table.
  const fs::path csv = desktop.home.home() / "releve.csv";
  t::write_file(csv, "Date;Libellé;Montant\r\n02/03/2026;Café;3,50\r\n01/03/2026;Loyer;\"1 200,00\"\r\n");
  wd.execute("location.hash = '#/csv'");
  ASSERT_TRUE(t::element_shown(wd, "[data-ecran], .g-page-head", 30s));
  ASSERT_TRUE(t::click_button(wd, "", "Ouvrir un fichier CSV"));
  ASSERT_TRUE(choose_in_dialog(desktop, "^Ouvrir", csv));
  EXPECT_EQ(t::notice_starting(wd, "2 lignes"), "2 lignes chargées.");
  ASSERT_TRUE(t::element_shown(wd, "[data-ligne-csv]", 10s));
  EXPECT_EQ(wd.execute("return document.querySelectorAll('[data-ligne-csv]').length"), 2);

  // "Changer" in the GTK folder chooser, then an export lands there.
  const fs::path chosen = desktop.home.home() / "Exports";
  fs::create_directories(chosen);
  wd.execute("location.hash = '#/parametres?section=data'");
  ASSERT_TRUE(t::element_shown(wd, "[data-dossier-telechargement] [data-chemin]", 30s));
  ASSERT_TRUE(t::press_button(wd, "[data-dossier-telechargement]", "Changer"));
  ASSERT_TRUE(choose_in_dialog(desktop, "^Choisir le dossier de destination", chosen));
  EXPECT_EQ(t::notice_starting(wd, "Dossier de téléchargement"), "Dossier de téléchargement mis à jour.");
  EXPECT_EQ(core(wd, "settings_get", {{"key", "download_dir"}})["ok"], chosen.string());
  ASSERT_TRUE(t::press_button(wd, "[data-carte=\"export\"]", "Télécharger la sauvegarde"));
  fs::path exported;
  ASSERT_TRUE(t::wait_until(
      [&] {
        std::error_code ec;
        // Not the temporary file the export is written to before its rename.
        for (const auto& e : fs::directory_iterator(chosen, ec))
          if (e.path().filename().string().rfind('.', 0) != 0) exported = e.path();
        return !exported.empty();
      },
      20s, 250ms));

  // A panel entry opens through the system; a refused name reads as not found.
  ASSERT_TRUE(open_from_panel(wd, "[data-fichier=\"" + exported.filename().string() + "\"]"));
  ASSERT_TRUE(t::wait_until([&] { return !desktop.opened_paths().empty(); }, 10s, 200ms));
  EXPECT_EQ(desktop.opened_paths().back(), exported.string());
  ASSERT_TRUE(t::reload_page(
      wd,
      "const s = window.__calvorinStockage;"
      "s.ecrireBrut('calvorin.downloads', JSON.stringify([{ id: 'dl-aaaaaaa', filename: '../../etc/passwd', size_kb: 1,"
      " mime: 'text/plain', at: '2026-01-01T00:00:00.000Z' }]))",
      "[data-dossier-telechargement] [data-chemin]", 30s));
  const auto before = desktop.opened_paths().size();
  ASSERT_TRUE(open_from_panel(wd, "[data-fichier=\"../../etc/passwd\"]"));
  EXPECT_EQ(t::notice_starting(wd, "Impossible d'ouvrir"),
            "Impossible d'ouvrir : Ce fichier est introuvable — il a sans doute été déplacé ou supprimé depuis son "
            "téléchargement. Régénérez-le (Aperçu → PDF).");
  EXPECT_EQ(desktop.opened_paths().size(), before);

  // "Par défaut" returns to the XDG folder.
  wd.execute("location.hash = '#/parametres?section=data'");
  ASSERT_TRUE(t::element_shown(wd, "[data-dossier-telechargement] [data-chemin]", 30s));
  ASSERT_TRUE(t::wait_until([&] { return t::press_button(wd, "[data-dossier-telechargement]", "Par défaut"); }, 10s, 250ms));
  EXPECT_EQ(t::notice_starting(wd, "Retour au dossier"), "Retour au dossier Téléchargements par défaut.");
  EXPECT_EQ(core(wd, "settings_get", {{"key", "download_dir"}})["ok"], "");
  ASSERT_TRUE(t::wait_until(
      [&] {
        return wd.execute("return document.querySelector('[data-dossier-telechargement] [data-chemin]').textContent") ==
               desktop.downloads.string();
      },
      10s, 250ms));
}

// The e-invoicing questions open all at once and an official source opens
// through the system; the "Assistant IA" settings section says the AI is on.
TEST_F(AidsDesktop, EInvoicingQuestionsOfficialSourceAndAiSettings) {
  t::WebDriverSession wd(desktop.env());
  ASSERT_TRUE(wd.ok()) << wd.error();
  ASSERT_TRUE(t::reopen_at(wd, "#/facturation-electronique", {{"calvorin.profiles", t::kInvoicingProfile}}, "[data-faq]"));
  EXPECT_EQ(wd.execute("return document.querySelectorAll('[data-faq] details').length"), 12);
  ASSERT_TRUE(t::click_button(wd, "", "Tout déplier"));
  ASSERT_TRUE(t::wait_until(
      [&] { return wd.execute("return [...document.querySelectorAll('[data-faq] details')].every((d) => d.open)") == true; },
      10s, 200ms));
  const auto before = desktop.opened_paths().size();
  ASSERT_TRUE(t::click_element(wd, "[data-sources] a"));
  ASSERT_TRUE(t::wait_until([&] { return desktop.opened_paths().size() > before; }, 10s, 200ms));
  EXPECT_EQ(desktop.opened_paths().back(), "https://www.economie.gouv.fr/cedef/facturation-electronique-entreprises");

  wd.execute("location.hash = '#/parametres?section=ai'");
  ASSERT_TRUE(t::element_shown(wd, "[data-ia-actif]", 30s));
  EXPECT_NE(wd.execute("return document.querySelector('[data-ia-actif]').textContent").get<std::string>().find(
                "L'assistant IA est actif"),
            std::string::npos);
}
