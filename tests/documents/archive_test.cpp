// "Mes documents" inside the real program: a file chosen in the system's file
// dialog is copied into the documents folder, renamed, found by search,
// opened, located and erased with its entry; an entry naming a file elsewhere
// on the disk goes from the list while that file stays; a missing file and a
// documents folder that cannot be made are told as such.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <tuple>

#include "test_support.h"
#include "webdriver.h"

namespace t = calvorin::testing;
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// The system dialog of the program, answered by typing a path into its
// location field; tried again while the dialog stays open (it may still be
// filling its list when the first keys come).
bool choose_file(t::DesktopHome& run, const fs::path& file) {
  auto tool = [&](std::vector<std::string> argv) { return t::run(argv, {{"DISPLAY", run.x.display()}}).out; };
  auto find = [&] {
    std::istringstream ids(tool({"xdotool", "search", "--onlyvisible", "--name", "^Ouvrir$"}));
    std::string id;
    ids >> id;
    return id;
  };
  std::string dialog;
  if (!t::wait_until([&] { return !(dialog = find()).empty(); }, 20s, 200ms)) return false;
  for (int attempt = 0; attempt < 4; ++attempt) {
    t::sleep_ms(800);
    tool({"xdotool", "windowfocus", "--sync", dialog});
    tool({"xdotool", "key", "--clearmodifiers", "ctrl+l"});
    t::sleep_ms(200);
    tool({"xdotool", "key", "--clearmodifiers", "ctrl+a"});
    tool({"xdotool", "type", "--delay", "15", file.string()});
    t::sleep_ms(300);
    tool({"xdotool", "key", "Return"});
    if (t::wait_until([&] { return find().empty(); }, 4s, 200ms)) return true;
  }
  return false;
}

json stored(t::WebDriverSession& wd) { return t::stored_list(wd, "calvorin.documents"); }

json rows(t::WebDriverSession& wd) {
  return wd.execute("return Array.from(document.querySelectorAll('[data-document] [data-titre]')).map((e) => e.textContent)");
}


json notice_texts(t::WebDriverSession& wd) {
  json out = json::array();
  for (auto& n : t::wait_for_notices(wd, "", 20s)) out.push_back(n["text"]);
  return out;
}

bool wait_notice(t::WebDriverSession& wd, const std::string& text) { return t::notice_starting(wd, text) == text; }

}  // namespace

using DocumentsArchiveDesktop = t::DesktopTest;

TEST_F(DocumentsArchiveDesktop, AFileIsCopiedRenamedFoundAndErasedWhileAFileElsewhereStays) {
  const fs::path source = desktop.home.home() / "pieces" / "RIB_Banque.pdf";
  fs::create_directories(source.parent_path());
  t::write_file(source, "%PDF-1.4 relevé d'identité bancaire\n");
  const fs::path elsewhere = desktop.home.home() / "ailleurs" / "contrat.pdf";
  fs::create_directories(elsewhere.parent_path());
  t::write_file(elsewhere, "%PDF-1.4 contrat\n");
  const fs::path folder = desktop.home.app_dir() / "Documents";

  // Without a session bus, locating falls back to opening the folder, which
  // the stub writes down, whatever file manager the machine runs.
  t::WebDriverSession wd(desktop.env({{"DBUS_SESSION_BUS_ADDRESS", ""}}));
  ASSERT_TRUE(wd.ok()) << wd.error();
  auto entry = [](const std::string& id, const std::string& category, const fs::path& path) {
    return json{{"id", id},           {"profile_id", "default"}, {"name", path.filename().string()}, {"category", category},
                {"path", path.string()}, {"size", 17},             {"added_at", "2026-03-05T10:00:00.000Z"}};
  };
  const json lost = entry("doc-perdu", "urssaf", desktop.home.home() / "perdu" / "attestation.pdf");
  json planted = json::array({entry("doc-ailleurs", "contrat", elsewhere), lost});
  ASSERT_TRUE(t::reopen_at(wd, "#/documents", {{"calvorin.documents", planted.dump()}}, "[data-ecran=\"documents\"]"));

  ASSERT_TRUE(t::press_button(wd, "", "Ajouter des fichiers"));
  ASSERT_TRUE(choose_file(desktop, source));
  ASSERT_TRUE(wait_notice(wd, "1 document ajouté.")) << notice_texts(wd).dump();
  json docs = stored(wd);
  ASSERT_EQ(docs.size(), 3u) << docs.dump();
  const std::string id = docs[0]["id"];
  EXPECT_EQ(docs[0]["name"], "RIB_Banque.pdf");
  EXPECT_EQ(docs[0]["category"], "rib");
  EXPECT_EQ(docs[0]["profile_id"], "default");
  const fs::path copy = docs[0]["path"].get<std::string>();
  EXPECT_EQ(copy.parent_path(), folder);
  ASSERT_TRUE(fs::exists(copy));
  EXPECT_EQ(t::read_file(copy), t::read_file(source));
  EXPECT_EQ(docs[0]["size"], fs::file_size(source));

  const std::string row = "[data-document=\"" + id + "\"]";
  ASSERT_TRUE(t::press_button(wd, row, "Renommer (mémo)"));
  ASSERT_TRUE(t::wait_until([&] { return t::type_into(wd, row + " input", "Mon RIB pro"); }, 5s));
  wd.execute("document.querySelector(arguments[0]).dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))",
             json::array({row + " input"}));
  ASSERT_TRUE(t::wait_until([&] { return stored(wd)[0].value("label", "") == "Mon RIB pro"; }, 5s)) << stored(wd).dump();

  t::type_into(wd, "input[aria-label=\"Rechercher un document\"]", "rib pro");
  EXPECT_TRUE(t::wait_until([&] { return rows(wd) == json::array({"Mon RIB pro"}); }, 5s)) << rows(wd).dump();
  t::type_into(wd, "input[aria-label=\"Rechercher un document\"]", "");
  EXPECT_TRUE(t::wait_until([&] { return rows(wd).size() == 3; }, 5s)) << rows(wd).dump();

  // The file, then its folder, then the documents folder, handed to the system
  // one after the other.
  std::vector<std::string> opened;
  for (auto [scope, button, path] : {std::tuple{row, "Ouvrir le document", copy},
                                     std::tuple{row, "Localiser le fichier (ouvrir son dossier)", folder},
                                     std::tuple{std::string(), "Ouvrir le dossier", folder}}) {
    SCOPED_TRACE(button);
    ASSERT_TRUE(t::press_button(wd, scope, button));
    opened.push_back(path.string());
    EXPECT_TRUE(t::wait_until([&] { return desktop.opened_paths().size() >= opened.size(); }, 10s));
  }
  EXPECT_EQ(desktop.opened_paths(), opened);
  // A file gone from the disk: each button says so, nothing is opened.
  const std::string lost_row = "[data-document=\"doc-perdu\"]";
  for (auto [button, text] : {std::pair{"Ouvrir le document",
                                        "Introuvable : Ce fichier est introuvable — il a sans doute été déplacé ou supprimé "
                                        "depuis son téléchargement. Régénérez-le (Aperçu → PDF)."},
                              std::pair{"Localiser le fichier (ouvrir son dossier)",
                                        "Introuvable : Ce fichier est introuvable — il a sans doute été déplacé ou supprimé "
                                        "depuis l'extérieur de Calvorin."}}) {
    ASSERT_TRUE(t::press_button(wd, lost_row, button));
    EXPECT_TRUE(wait_notice(wd, text)) << button << " " << notice_texts(wd).dump();
  }

  ASSERT_TRUE(t::press_button(wd, row, "Retirer ce document…"));
  ASSERT_TRUE(t::wait_until([&] { return t::press_button(wd, "[role=dialog]", "Supprimer aussi le fichier"); }, 5s));
  EXPECT_TRUE(wait_notice(wd, "« Mon RIB pro » retiré et supprimé du disque.")) << notice_texts(wd).dump();
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_TRUE(fs::exists(source));

  ASSERT_TRUE(t::press_button(wd, "[data-document=\"doc-ailleurs\"]", "Retirer ce document…"));
  ASSERT_TRUE(t::wait_until([&] { return t::press_button(wd, "[role=dialog]", "Supprimer aussi le fichier"); }, 5s));
  EXPECT_TRUE(wait_notice(
      wd, "« contrat.pdf » retiré de Calvorin ; son fichier, rangé hors du dossier des documents de Calvorin, est resté sur le disque."))
      << notice_texts(wd).dump();
  EXPECT_EQ(stored(wd), json::array({lost}));
  EXPECT_TRUE(fs::exists(elsewhere));
  EXPECT_EQ(t::read_file(elsewhere), "%PDF-1.4 contrat\n");

  // A file where the documents folder should be: the folder cannot be made.
  fs::remove_all(folder);
  t::write_file(folder, "");
  ASSERT_TRUE(t::press_button(wd, "", "Ouvrir le dossier"));
  const std::string refused = t::notice_starting(wd, "Impossible d'ouvrir le dossier : ");
  EXPECT_GT(refused.size(), std::string("Impossible d'ouvrir le dossier : ").size()) << notice_texts(wd).dump();
  EXPECT_EQ(desktop.opened_paths(), opened);
}
