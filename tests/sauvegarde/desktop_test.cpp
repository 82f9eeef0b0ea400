// Backups in the real program, one start for the whole flow: the first
// start's daily file, "Sauvegarder maintenant", a folder chosen in the GTK
// dialog, a restore from the list, export then import, the demo data set and
// the full reset.
#include <ctime>
#include <set>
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

// Steers the real program through a WebDriver session and checks backup steps in up to three
// places: the notice on the page, the settings the core returns, and the files on disk. core(),
// setting() and plant() go through the page's script, while native dialogs lie outside the page
// and are handled with xdotool and xprop on the test's own display. File names carry the local
// date from today(), which ties the expected path to the day's backup. The second test is one
// chain, so its steps start from the data and folder the earlier ones left.
std::string today() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char b[16];
  std::strftime(b, sizeof b, "%Y-%m-%d", &tm);
  return b;
}

// WebDriver appends its own callback as the script's last argument. A rejected promise is turned
// into an err member instead of leaving the script to time out, so a refusal comes back as a
// value.
json core(t::WebDriverSession& wd, const std::string& cmd, const json& args) {
  return wd.execute_async(
      "const done = arguments[arguments.length - 1];"
      "window.__CALVORIN__.invoke(arguments[0], arguments[1]).then((v) => done({ ok: v }), (e) => done({ err: String(e) }));",
      json::array({cmd, args}));
}

// A rejected call has no ok member, and operator[] on a missing member gives null, so a refusal
// reads the same as a null setting.
json setting(t::WebDriverSession& wd, const std::string& key) { return core(wd, "settings_get", {{"key", key}})["ok"]; }

// Writes keys through the page's storage layer and waits until the core holds them.
void plant(t::WebDriverSession& wd, const json& keys) {
  // Values go in as raw text, which is why callers pass lists through dump(). Waiting for the
  // pending writes matters because each caller reloads the page next, and a write still on its way
  // could be lost.
  wd.execute_async(
      "const done = arguments[arguments.length - 1]; const s = window.__calvorinStockage;"
      "for (const [k, v] of Object.entries(arguments[0])) s.ecrireBrut(k, v);"
      "s.ecrituresTerminees().then(() => done(true));",
      json::array({keys}));
}

bool reload_at_data(t::WebDriverSession& wd) {
  return t::reload_page(wd, "location.hash = '#/parametres?section=data'",
                        "[data-carte=\"sauvegarde-auto\"] [data-etat-sauvegarde]");
}

// Only standard output comes back and the exit code is dropped: a search that finds no window
// gives empty text, which callers read as no such window.
std::string tool(t::DesktopHome& run, std::vector<std::string> argv) { return t::run(argv, {{"DISPLAY", run.x.display()}}).out; }

// Returns the last match, or an empty string when there is none. With dialog_only, a window counts
// only if its declared type holds DIALOG, which sets a confirmation apart from another window with
// the same title.
std::string find_window(t::DesktopHome& run, const std::string& name, bool dialog_only) {
  std::istringstream ids(tool(run, {"xdotool", "search", "--onlyvisible", "--name", name}));
  std::string id, found;
  while (ids >> id) {
    if (!dialog_only || tool(run, {"xprop", "-id", id, "_NET_WM_WINDOW_TYPE"}).find("DIALOG") != std::string::npos) found = id;
  }
  return found;
}

// Types the folder into the GTK folder dialog's location field.
bool choose_folder(t::DesktopHome& run, const fs::path& folder) {
  std::string dialog;
  if (!t::wait_until([&] { return !(dialog = find_window(run, "^Dossier des sauvegardes", false)).empty(); }, 20s, 200ms))
    return false;
  for (int attempt = 0; attempt < 4; ++attempt) {
    t::sleep_ms(800);
    tool(run, {"xdotool", "windowfocus", "--sync", dialog});
    tool(run, {"xdotool", "key", "--clearmodifiers", "ctrl+l"});
    t::sleep_ms(200);
    // Selecting the field's content first makes a repeated attempt replace the path typed before,
    // not add to it.
    tool(run, {"xdotool", "key", "--clearmodifiers", "ctrl+a"});
    tool(run, {"xdotool", "type", "--delay", "15", folder.string()});
    t::sleep_ms(300);
    tool(run, {"xdotool", "key", "Return"});
    // The keystrokes report nothing back, so the dialog's disappearance is the only sign of
    // success. An attempt costs about 1.3 s of sleeps and up to about 6 s of waiting.
    if (t::wait_until([&] { return find_window(run, "^Dossier des sauvegardes", false).empty(); }, 3s, 200ms)) return true;
    // The dialog may have gone into the folder: its default button then chooses it.
    tool(run, {"xdotool", "key", "Return"});
    if (t::wait_until([&] { return find_window(run, "^Dossier des sauvegardes", false).empty(); }, 3s, 200ms)) return true;
  }
  return false;
}

std::string window_names(t::DesktopHome& run) {
  std::istringstream ids(tool(run, {"xdotool", "search", "--onlyvisible", "--name", "."}));
  std::string id, out;
  while (ids >> id) out += tool(run, {"xdotool", "getwindowname", id});
  return out;
}

// Answers the native confirmation dialog with "Confirmer".
bool confirm_native(t::DesktopHome& run) {
  std::string dialog;
  // The title is matched whole and the window must be a dialog, so Return does not go to another
  // window of that title. True means only that the key was sent; the caller checks the effect on
  // the data.
  if (!t::wait_until([&] { return !(dialog = find_window(run, "^Calvorin$", true)).empty(); }, 20s, 200ms)) return false;
  tool(run, {"xdotool", "windowfocus", "--sync", dialog});
  tool(run, {"xdotool", "key", "Return"});
  return true;
}

std::vector<fs::path> files_in(const fs::path& dir, const std::string& start) {
  std::vector<fs::path> out;
  std::error_code ec;
  // With an error code, a folder that does not exist yet gives an empty list instead of an
  // exception, so callers can poll. The order of the entries is unspecified.
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().filename().string().rfind(start, 0) == 0) out.push_back(e.path());
  return out;
}

std::string journal(t::DesktopHome& run) {
  std::error_code ec;
  const fs::path log = run.home.app_dir() / "calvorin.log";
  return fs::exists(log, ec) ? t::read_file(log) : std::string();
}

constexpr const char* kPutOff = "Sauvegarde automatique reportée : l'assistant de premier démarrage est ouvert.";

}  // namespace

using BackupsDesktop = t::DesktopTest;

// A new computer with only the backup folder copied: neither the first start
// (wizard open) nor the check after the wizard replaces the day's file with
// the empty data set; "Sauvegarder maintenant" asks first.
TEST_F(BackupsDesktop, TheDaysBackupBroughtAlongOutlivesTheFirstStart) {
  const fs::path documents = desktop.home.home() / "Documents";
  const fs::path folder = documents / "Calvorin" / "Sauvegardes";
  fs::create_directories(folder);
  // Today's date in the name makes this the very path the program would write today, so the test
  // can see whether it gets replaced.
  const fs::path daily = folder / ("calvorin-" + today() + ".json");
  // Holds five records, the number the log message below must give: one profile, two clients, one
  // revenue entry and one invoice. Quotes and declarations add none.
  const json brought = {
      {"version", 4}, {"exported_at", "2026-01-05T08:00:00.000Z"}, {"app", "calvorin"},
      {"profiles", {{"current", "p-1"}, {"all", json::array({{{"id", "p-1"}, {"name", "Atelier Bois"}, {"regime", "auto-entrepreneur"}}})}}},
      {"clients", json::array({{{"id", "c-1"}, {"profile_id", "p-1"}, {"name", "Client Alpha"}}, {{"id", "c-2"}, {"profile_id", "p-1"}, {"name", "Client Beta"}}})},
      {"quotes", json::array()}, {"revenue", json::array({{{"id", "r-1"}, {"profile_id", "p-1"}, {"amount", 1200}}})},
      {"declarations", json::array()}, {"invoices", json::array({{{"id", "f-1"}, {"profile_id", "p-1"}}})}};
  const std::string text = brought.dump(2);
  // Kept as exact text, so a rewrite with equal data but other spacing or dates would also fail
  // the comparisons.
  t::write_file(daily, text);
  t::WebDriverSession wd(desktop.env({{"XDG_DOCUMENTS_DIR", documents.string()}}));
  ASSERT_TRUE(wd.ok()) << wd.error();

  // The first check, 15 s after the start, with the wizard open.
  ASSERT_TRUE(t::wait_until([&] { return journal(desktop).find(kPutOff) != std::string::npos; }, 60s, 250ms)) << journal(desktop);
  EXPECT_EQ(t::read_file(daily), text);
  ASSERT_TRUE(t::element_shown(wd, "[data-ecran=\"premier-demarrage\"]", 5s));

  // The wizard done with the fresh "Mon entreprise": the check after it keeps the fuller file.
  ASSERT_TRUE(t::reopen_at(wd, "#/parametres?section=data", json::object(), "[data-carte=\"sauvegarde-auto\"] [data-etat-sauvegarde]"));
  const std::string kept = "Sauvegarde automatique non écrite : « " + daily.filename().string() +
                           " » contient plus d'enregistrements (5) que vos données actuelles (1) : il n'a pas été remplacé.";
  ASSERT_TRUE(t::wait_until([&] { return journal(desktop).find(kept) != std::string::npos; }, 60s, 250ms)) << journal(desktop);
  EXPECT_EQ(t::read_file(daily), text);
  EXPECT_TRUE(setting(wd, "sauvegarde.derniere").is_null());

  // "Sauvegarder maintenant" asks; declining keeps the file, agreeing replaces it.
  ASSERT_TRUE(t::press_button(wd, "[data-carte=\"sauvegarde-auto\"]", "Sauvegarder maintenant"));
  ASSERT_TRUE(t::element_shown(wd, "[data-confirmation-remplacement]", 20s));
  ASSERT_TRUE(t::click_button(wd, "[role=\"dialog\"]", "Annuler"));
  // The notice is awaited before the file is read; reading sooner could pass simply because the
  // program had not acted yet.
  EXPECT_EQ(t::notice_starting(wd, "Sauvegarde annulée"), "Sauvegarde annulée : le fichier du jour est conservé.");
  EXPECT_EQ(t::read_file(daily), text);
  ASSERT_TRUE(t::press_button(wd, "[data-carte=\"sauvegarde-auto\"]", "Sauvegarder maintenant"));
  ASSERT_TRUE(t::element_shown(wd, "[data-confirmation-remplacement]", 20s));
  ASSERT_TRUE(t::click_button(wd, "[role=\"dialog\"]", "Remplacer"));
  EXPECT_EQ(t::notice_starting(wd, "Sauvegarde enregistrée (").rfind("Sauvegarde enregistrée (", 0), 0u);
  // The fresh data set has no client while the file brought along had two, so an empty list proves
  // the replacement.
  EXPECT_EQ(json::parse(t::read_file(daily))["clients"], json::array());
}

TEST_F(BackupsDesktop, DailyFileChosenFolderRestoreExportImportDemoAndReset) {
  if (!t::tool_present("xdotool") || !t::tool_present("xprop")) GTEST_SKIP() << "xdotool absent";
  // The space in the folder name takes such a path through the environment variable, the daily
  // file and the stored setting.
  const fs::path documents = desktop.home.home() / "Mes documents";
  const fs::path folder = documents / "Calvorin" / "Sauvegardes";
  t::WebDriverSession wd(desktop.env({{"XDG_DOCUMENTS_DIR", documents.string()}}));
  ASSERT_TRUE(wd.ok()) << wd.error();

  // First start: the wizard puts the backup off; once it is done, the daily
  // file comes 15 s after the interface starts.
  const fs::path daily = folder / ("calvorin-" + today() + ".json");
  ASSERT_TRUE(t::wait_until([&] { return journal(desktop).find(kPutOff) != std::string::npos; }, 60s, 250ms));
  // Its absence means something only after the log line: the check has run by then and put the
  // backup off.
  EXPECT_FALSE(fs::exists(daily));
  const json clients = json::array({{{"id", "c-1"}, {"profile_id", "default"}, {"code", "CL0001"}, {"name", "Client Alpha"}},
                                    {{"id", "c-2"}, {"profile_id", "default"}, {"code", "CL0002"}, {"name", "Client Beta"}}});
  ASSERT_TRUE(t::reopen_at(wd, "#/parametres?section=data",
                           {{"calvorin.profiles", t::kInvoicingProfile}, {"calvorin.local_clients", clients.dump()}},
                           "[data-carte=\"sauvegarde-auto\"] [data-etat-sauvegarde]"));
  ASSERT_TRUE(t::wait_until([&] { return fs::exists(daily); }, 60s, 250ms)) << "no daily backup after the wizard";
  // Polled on its own, since the file can be on disk before the setting is stored.
  ASSERT_TRUE(t::wait_until([&] { return setting(wd, "sauvegarde.dernier_chemin") == daily.string(); }, 30s, 250ms))
      << setting(wd, "sauvegarde.dernier_chemin").dump();
  EXPECT_TRUE(setting(wd, "sauvegarde.derniere").is_string());
  EXPECT_EQ(setting(wd, "sauvegarde.derniere_erreur"), "");
  EXPECT_EQ(json::parse(t::read_file(daily))["app"], "calvorin");

  // Own data, then "Sauvegarder maintenant".
  plant(wd, {{"calvorin.local_clients", clients.dump()}});
  ASSERT_TRUE(reload_at_data(wd));
  ASSERT_TRUE(t::press_button(wd, "[data-carte=\"sauvegarde-auto\"]", "Sauvegarder maintenant"));
  EXPECT_EQ(t::notice_starting(wd, "Sauvegarde enregistrée (").rfind("Sauvegarde enregistrée (", 0), 0u);
  EXPECT_EQ(json::parse(t::read_file(daily))["clients"], clients);

  // A folder chosen in the dialog gets its first backup at once.
  const fs::path chosen = desktop.home.home() / "Nuage";
  fs::create_directories(chosen);
  ASSERT_TRUE(t::press_button(wd, "[data-carte=\"sauvegarde-auto\"]", "Choisir…"));
  ASSERT_TRUE(choose_folder(desktop, chosen)) << window_names(desktop) << t::wait_for_notices(wd, "", 1s).dump();
  const fs::path chosen_daily = chosen / ("calvorin-" + today() + ".json");
  EXPECT_EQ(t::notice_starting(wd, "Dossier de sauvegarde mis à jour."),
            "Dossier de sauvegarde mis à jour. Première sauvegarde écrite : " + chosen_daily.string());
  EXPECT_EQ(setting(wd, "sauvegarde.dossier"), chosen.string());
  ASSERT_TRUE(fs::exists(chosen_daily));

  // Data changed, then the backup restored from the list.
  plant(wd, {{"calvorin.local_clients", json::array({{{"id", "c-9"}, {"profile_id", "default"}, {"code", "CL0009"}, {"name", "Autre"}}}).dump()}});
  ASSERT_TRUE(reload_at_data(wd));
  const std::string row = "[data-sauvegarde=\"" + chosen_daily.filename().string() + "\"]";
  ASSERT_TRUE(t::element_shown(wd, row, 20s));
  // The row's button opens a dialog; the button of the same name inside it starts the restore.
  ASSERT_TRUE(t::press_button(wd, row, "Restaurer"));
  ASSERT_TRUE(t::click_button(wd, "[role=\"dialog\"]", "Restaurer"));
  const std::string restored = t::notice_starting(wd, "Sauvegarde du ");
  EXPECT_NE(restored.find("restaurée. L'application va se recharger."), std::string::npos) << restored;
  ASSERT_TRUE(t::wait_until([&] { return t::stored_list(wd, "calvorin.local_clients") == clients; }, 30s, 250ms))
      << t::stored_list(wd, "calvorin.local_clients").dump();
  auto safety = files_in(chosen, "calvorin-avant-restauration-");
  ASSERT_EQ(safety.size(), 1u);
  EXPECT_EQ(json::parse(t::read_file(safety[0]))["clients"][0]["id"], "c-9") << "the safety copy holds the data replaced";

  // Export, then import of that very file: the stored lists read back equal.
  ASSERT_TRUE(reload_at_data(wd));
  const json quotes = json::array({{{"id", "q-1"}, {"profile_id", "default"}, {"number", "DEV-2026-0001"}, {"client", "Client Alpha"},
                                    {"items", json::array()}, {"total_ht", 0}, {"status", "draft"}, {"issued_at", "2026-01-05"}}});
  plant(wd, {{"calvorin.local_quotes", quotes.dump()}});
  ASSERT_TRUE(reload_at_data(wd));
  ASSERT_TRUE(t::press_button(wd, "[data-carte=\"export\"]", "Télécharger la sauvegarde"));
  fs::path exported;
  // The lambda keeps the path it found, because the export's full name is chosen by the program
  // and the import needs it.
  ASSERT_TRUE(t::wait_until(
      [&] {
        auto f = files_in(desktop.downloads, "calvorin-");
        if (f.empty()) return false;
        exported = f[0];
        return true;
      },
      20s, 250ms));
  // The name can appear in the downloads folder before the content is complete.
  t::sleep_ms(500);
  // Both lists are emptied so that only the import can bring them back.
  plant(wd, {{"calvorin.local_clients", "[]"}, {"calvorin.local_quotes", "[]"}});
  ASSERT_TRUE(reload_at_data(wd));
  // A script cannot put a path into a file input, so the core reads the bytes and a DataTransfer
  // supplies them as a File. The change event then runs the page's own import handler, without a
  // native file dialog.
  wd.execute_async(
      "const done = arguments[arguments.length - 1];"
      "window.__CALVORIN__.invoke('read_file', { path: arguments[0] }).then((octets) => {"
      "  const f = new File([new Uint8Array(octets)], arguments[1], { type: 'application/json' });"
      "  const dt = new DataTransfer(); dt.items.add(f);"
      "  const champ = document.querySelector('[data-choix-import]'); champ.files = dt.files;"
      "  champ.dispatchEvent(new Event('change', { bubbles: true })); done(true); });",
      json::array({exported.string(), exported.filename().string()}));
  ASSERT_TRUE(t::element_shown(wd, "[data-confirmation-import]", 20s));
  ASSERT_TRUE(t::click_button(wd, "[role=\"dialog\"]", "Remplacer mes données"));
  ASSERT_TRUE(t::wait_until([&] { return t::stored_list(wd, "calvorin.local_quotes") == quotes; }, 30s, 250ms));
  EXPECT_EQ(t::stored_list(wd, "calvorin.local_clients"), clients);
  // One copy dates from the restore from the list, the other from this import, both in the chosen
  // folder.
  EXPECT_EQ(files_in(chosen, "calvorin-avant-restauration-").size(), 2u) << "a safety copy before the import too";

  // The demo data set, loaded then unloaded.
  ASSERT_TRUE(reload_at_data(wd));
  plant(wd, {{"calvorin.mode_developpeur", "1"}});
  ASSERT_TRUE(reload_at_data(wd));
  ASSERT_TRUE(t::press_button(wd, "[data-carte=\"demo\"]", "Charger le jeu de démo"));
  ASSERT_TRUE(confirm_native(desktop));
  // Six is the size of the demo list; the user's own has two, so the count shows the switch.
  ASSERT_TRUE(t::wait_until([&] { return t::stored_list(wd, "calvorin.local_clients").size() == 6; }, 30s, 250ms));
  t::sleep_ms(2000);  // the page reloads itself after the load
  ASSERT_TRUE(t::element_shown(wd, "[data-carte=\"demo\"] button:not([disabled])", 30s));
  ASSERT_TRUE(t::press_button(wd, "[data-carte=\"demo\"]", "Décharger la démo"));
  // Unloading must give back the very list from before the demo, the two clients the import
  // restored.
  ASSERT_TRUE(t::wait_until([&] { return t::stored_list(wd, "calvorin.local_clients") == clients; }, 30s, 250ms))
      << wd.execute("return [localStorage.getItem('calvorin.demo_active'), localStorage.getItem('calvorin.demo_backup'), document.querySelector('[data-carte=\"demo\"]')?.innerText]").dump()
      << t::wait_for_notices(wd, "", 1s).dump();
  // The copy goes once the user's keys are back.
  EXPECT_TRUE(t::wait_until([&] { return wd.execute("return localStorage.getItem('calvorin.demo_backup')").is_null(); }, 10s, 250ms));

  // The full reset keeps the settings table.
  ASSERT_TRUE(reload_at_data(wd));
  ASSERT_TRUE(t::press_button(wd, "[data-carte=\"reinitialiser\"]", "Tout réinitialiser"));
  ASSERT_TRUE(t::type_into(wd, "#mot-reinitialisation", "RÉINITIALISER"));
  ASSERT_TRUE(t::press_button(wd, "[role=\"dialog\"]", "Confirmer la réinitialisation"));
  ASSERT_TRUE(t::element_shown(wd, "[data-ecran=\"premier-demarrage\"]", 30s));
  // localStorage gives null for an absent key, so the key itself is gone and not merely set to an
  // empty list.
  EXPECT_EQ(wd.execute("return localStorage.getItem('calvorin.local_clients')"), nullptr);
  EXPECT_EQ(setting(wd, "sauvegarde.dossier"), chosen.string());
  EXPECT_TRUE(setting(wd, "sauvegarde.derniere").is_string());
}
