// The real program links this computer to the account from Paramètres →
// Abonnement: the browser stand-in follows the account stand-in's login page
// back to the loopback callback; offline, the last known account shows; the
// device is then unlinked.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "test_support.h"
#include "webdriver.h"

namespace t = calvorin::testing;
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

using AccountDesktop = t::DesktopTest;

// Wraps a card name in an attribute selector, so "titre" looks up [data-compte="titre"]. A missing
// element comes back from the script as null and turns into an empty string, so the caller cannot
// tell an absent card from an empty one.
std::string card_text(t::WebDriverSession& wd, const char* what) {
  auto v = wd.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;",
                      json::array({std::string("[data-compte=\"") + what + "\"]"}));
  return v.is_string() ? v.get<std::string>() : "";
}

// Takes a complete selector, for elements that carry no data-compte attribute. It reads the page
// once without waiting, so the element must already be shown.
std::string text_of(t::WebDriverSession& wd, const std::string& selector) {
  auto v = wd.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;",
                      json::array({selector}));
  return v.is_string() ? v.get<std::string>() : "";
}

// Every value of one column of the program's database.
std::vector<std::string> column(const fs::path& db, const char* sql) {
  // Stays empty when the file cannot be opened or the query cannot be prepared, which looks the
  // same as a query with no rows.
  std::vector<std::string> out;
  sqlite3* h = nullptr;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return out;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) == SQLITE_OK)
    while (sqlite3_step(st) == SQLITE_ROW) {
      // Read as a blob with its byte length, so a sealed value containing zero bytes is kept
      // whole. SQLite gives a null pointer for NULL and for empty blobs, and both become an empty
      // string.
      auto* p = sqlite3_column_blob(st, 0);
      out.emplace_back(p ? static_cast<const char*>(p) : "", sqlite3_column_bytes(st, 0));
    }
  // The statement has to be finalized before the close, which would otherwise refuse with
  // SQLITE_BUSY. Finalizing a null statement after a failed prepare does nothing.
  sqlite3_finalize(st);
  sqlite3_close(h);
  return out;
}

TEST_F(AccountDesktop, LinkShowOfflineAndUnlink) {
  // Held by pointer so that it can be destroyed halfway through the test, while the program is
  // still running.
  auto standin = std::make_unique<t::HttpsStandin>();
  ASSERT_TRUE(standin->ok());
  const std::string token = "jeton-appareil-desktop-4f1c";
  standin->set_routes(
      {{"GET /connexion",
        {{"redirect_back", {{"param", "redirect"}, {"keep", {"state"}}, {"add", {{"device_token", token}}}}}}},
       {"GET /api/me.php",
        {{"json",
          {{"email", "lea@exemple.fr"},
           {"subscription", {{"active", true}, {"status", "active"}}},
           {"credits", {{"balance", 12500}}},
           {"device", {{"label", "Poste de Léa"}}}}}}}});
  desktop.browse = true;
  t::WebDriverSession wd(desktop.env(standin->env()));
  ASSERT_TRUE(wd.ok()) << wd.error();
  ASSERT_TRUE(t::screen_shown(wd, 60s));
  // The promise settles into true or the error text, so a refused setting fails the next assertion
  // with its reason. The address must be stored before the login button is pressed.
  auto set = wd.execute_async(
      "const [base, fin] = arguments;"
      "window.__CALVORIN__.invoke('settings_set', { key: 'account_base_url', value: base })"
      ".then(() => fin(true), (e) => fin(String(e)));",
      json::array({standin->base_url()}));
  ASSERT_EQ(set, true) << set.dump();
  ASSERT_TRUE(t::reopen_at(wd, "#/parametres?section=abonnement",
                           {{"calvorin.profiles", t::kInvoicingProfile}}, "[data-compte=\"titre\"]"));
  EXPECT_EQ(card_text(wd, "titre"), "Non connecté");

  ASSERT_TRUE(t::press_button(wd, "", "Se connecter"));
  json others;
  EXPECT_EQ(t::ok_notice(wd, "Appareil connecté", others, 60s), "Appareil connecté à votre compte Calvorin.")
      << others.dump();
  EXPECT_EQ(card_text(wd, "titre"), "lea@exemple.fr");
  EXPECT_EQ(card_text(wd, "appareil"), "Cet appareil : Poste de Léa");
  EXPECT_EQ(text_of(wd, "[data-credits]"), "12\u202f500");
  ASSERT_TRUE(t::wait_until([&] { return fs::exists(desktop.pages); }, 10s));
  EXPECT_NE(t::read_file(desktop.pages).find("Cet appareil est connecté"), std::string::npos);
  // Overwritten by each matching request, so the last call to /api/me.php decides; with no such
  // call it stays false.
  bool bearer = false;
  for (auto& r : standin->requests())
    if (r["path"] == "/api/me.php") bearer = r["headers"]["authorization"] == "Bearer " + token;
  EXPECT_TRUE(bearer);

  // The token lives in the secret store only, sealed.
  fs::path db = desktop.home.app_dir() / "calvorin.sqlite";
  // Exact equality asks for a single row, and also proves that the database can be read before the
  // searches below rely on it.
  EXPECT_EQ(column(db, "SELECT provider FROM api_key"), std::vector<std::string>{"account_device_token"});
  for (auto& v : column(db, "SELECT value FROM settings")) EXPECT_EQ(v.find(token), std::string::npos) << v;
  for (auto& v : column(db, "SELECT encrypted FROM api_key")) EXPECT_EQ(v.find(token), std::string::npos);
  // Joins each entry as key=value, so one search covers both the names and the contents of
  // localStorage.
  auto storage = wd.execute(
      "const out = []; for (let i = 0; i < localStorage.length; i++) { const k = localStorage.key(i);"
      " out.push(k + '=' + localStorage.getItem(k)); } return out.join('\\n');");
  EXPECT_EQ(storage.get<std::string>().find(token), std::string::npos);
  for (auto& v : column(db, "SELECT value FROM interface_storage"))
    EXPECT_EQ(v.find(token), std::string::npos);

  // The service gone: the cached account, with the offline banner.
  standin.reset();
  ASSERT_TRUE(t::press_button(wd, "", "Actualiser"));
  ASSERT_TRUE(t::element_shown(wd, "[data-bandeau=\"attente\"]", 30s));
  EXPECT_EQ(text_of(wd, "[data-bandeau=\"attente\"]"),
            "Service de compte injoignable : serveur injoignable. Vérifiez votre connexion.");
  EXPECT_EQ(card_text(wd, "titre"), "lea@exemple.fr");

  // Unlinked, after the native confirmation.
  ASSERT_TRUE(t::press_button(wd, "", "Se déconnecter"));
  std::string dialog;
  // The title alone can match several windows, so each match is asked for its type and only one
  // marked DIALOG is kept. The search repeats every 200 ms for up to 20 s, since the dialog may
  // open some time after the click.
  ASSERT_TRUE(t::wait_until(
      [&] {
        auto ids = t::run({"xdotool", "search", "--onlyvisible", "--name", "^Calvorin$"}, {{"DISPLAY", desktop.x.display()}});
        std::istringstream in(ids.out);
        for (std::string id; in >> id;) {
          auto type = t::run({"xprop", "-id", id, "_NET_WM_WINDOW_TYPE"}, {{"DISPLAY", desktop.x.display()}});
          if (type.out.find("DIALOG") != std::string::npos) dialog = id;
        }
        return !dialog.empty();
      },
      20s, 200ms));
  // With --sync the command waits until the window has focus; without it the Return key could
  // reach another window.
  t::run({"xdotool", "windowfocus", "--sync", dialog}, {{"DISPLAY", desktop.x.display()}});
  t::run({"xdotool", "key", "Return"}, {{"DISPLAY", desktop.x.display()}});
  EXPECT_EQ(t::ok_notice(wd, "Appareil déconnecté", others, 30s), "Appareil déconnecté.") << others.dump();
  EXPECT_EQ(card_text(wd, "titre"), "Non connecté");
  // Unlinking must delete the stored row, not just change what the card shows.
  EXPECT_TRUE(column(db, "SELECT provider FROM api_key").empty());
}

}  // namespace
