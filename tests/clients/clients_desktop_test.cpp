// The clients screen inside the real program: a card created through its
// dialog, edited live in its panel, archived, found by search, and the CSV
// export written into the download folder.
#include <gtest/gtest.h>

#include <ctime>
#include <nlohmann/json.hpp>

#include "test_support.h"
#include "webdriver.h"

namespace t = calvorin::testing;
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Fills the field of `scope` whose label reads `label`, as React sees it.
const char* kFill = R"(
  const [scope, libelle, valeur] = arguments;
  const etiquette = Array.from(document.querySelectorAll(scope + ' .g-field-label')).find((l) => l.textContent.trim() === libelle);
  if (!etiquette) return false;
  const el = etiquette.htmlFor ? document.getElementById(etiquette.htmlFor) : etiquette.closest('label').querySelector('input, select, textarea');
  if (!el) return false;
  const proto = el.tagName === 'SELECT' ? HTMLSelectElement.prototype : el.tagName === 'TEXTAREA' ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, valeur);
  el.dispatchEvent(new Event(el.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));
  return true;
)";


// Reads the list from storage afresh at each call, which is why it can be polled inside
// wait_until.
json stored(t::WebDriverSession& wd) { return t::stored_list(wd, "calvorin.local_clients"); }

// The names in page order. Comparing the result with a list of one name checks both that this card
// is there and that the others are filtered out.
json cards(t::WebDriverSession& wd) {
  return wd.execute("return Array.from(document.querySelectorAll('[data-client] [data-nom]')).map((e) => e.textContent)");
}

// innerText leaves out text hidden by styles, so the text has to be displayed and not merely
// present in the document. The comparison respects case and is repeated for up to 20 s.
bool shows(t::WebDriverSession& wd, const std::string& text) {
  return t::wait_until([&] { return wd.execute("return document.body.innerText.includes(arguments[0])", json::array({text})) == true; },
                       20s, 200ms);
}

// The local date, as the name of the exported file carries it. Ten characters and the terminator
// fit in the 16 bytes.
std::string today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char b[16];
  std::strftime(b, sizeof b, "%Y-%m-%d", &local);
  return b;
}

}  // namespace

using ClientsDesktop = t::DesktopTest;

// One card goes through the whole path in a single session, each step relying on the state left by
// the one before: the search finds the card that was archived, and the export shows the contact
// and status set in the panel.
TEST_F(ClientsDesktop, ACardIsCreatedEditedArchivedFoundAndExportedToTheDownloads) {
  t::WebDriverSession wd(desktop.env());
  ASSERT_TRUE(wd.ok()) << wd.error();
  // A client with code CL0001 is already present, so the next code is known in advance. The outer
  // braces hold the elements of the array; the inner list of key and value pairs becomes one
  // object.
  json planted = json::array({{{"id", "c-sud"}, {"profile_id", "default"}, {"code", "CL0001"}, {"name", "Studio Sud"},
                               {"tag", "actif"}, {"created_at", "2026-01-01T00:00:00.000Z"}}});
  ASSERT_TRUE(t::reopen_at(wd, "#/clients", {{"calvorin.local_clients", planted.dump()}}, "[data-ecran=\"clients\"]"));

  ASSERT_TRUE(t::press_button(wd, "", "Nouveau client"));
  const std::string dialog = "[role=dialog][aria-label=\"Nouveau client\"]";
  // The dialog may still be opening, so the first field is tried until it takes the value. Once
  // that has worked the form is there, and the next field is filled in one attempt.
  ASSERT_TRUE(t::wait_until([&] { return wd.execute(kFill, json::array({dialog, "Nom *", "Atelier Mésange"})) == true; }, 5s));
  ASSERT_EQ(wd.execute(kFill, json::array({dialog, "Ville", "Lyon"})), true);
  ASSERT_TRUE(t::press_button(wd, dialog, "Ajouter"));
  ASSERT_TRUE(shows(wd, "Client « Atelier Mésange » ajouté."));
  json clients = stored(wd);
  ASSERT_EQ(clients.size(), 2u) << clients.dump();
  // The new client stands at the head of the list, before the planted one. The later readings of
  // stored(wd)[0] depend on this order.
  const std::string id = clients[0]["id"];
  EXPECT_EQ(clients[0]["code"], "CL0002");
  EXPECT_EQ(clients[0]["city"], "Lyon");

  wd.execute("document.querySelector(arguments[0]).click()", json::array({"[data-client=\"" + id + "\"]"}));
  const std::string panel = "[data-panneau-client=\"" + id + "\"]";
  ASSERT_TRUE(t::wait_until([&] { return wd.execute(kFill, json::array({panel, "Contact", "Lou Martin"})) == true; }, 5s));
  // No save button is pressed: the panel stores each edit by itself, so storage is polled. value()
  // gives the empty string while the key is absent, where indexing for a string would fail.
  EXPECT_TRUE(t::wait_until([&] { return stored(wd)[0].value("contact", "") == "Lou Martin"; }, 5s)) << stored(wd).dump();
  // This select is found by its aria-label, not by a field label as in kFill, but it is set in the
  // same way: native setter, then a bubbling event, here "change" since it is a select.
  wd.execute("const s = document.querySelector(arguments[0] + ' select[aria-label=Statut]');"
             "Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, 'archivé');"
             "s.dispatchEvent(new Event('change', { bubbles: true }));",
             json::array({panel}));
  EXPECT_TRUE(t::wait_until([&] { return stored(wd)[0].value("tag", "") == "archivé"; }, 5s)) << stored(wd).dump();
  ASSERT_TRUE(t::press_button(wd, panel, "Fermer"));

  ASSERT_TRUE(t::press_button(wd, "[role=tablist]", "Archivés"));
  EXPECT_TRUE(t::wait_until([&] { return cards(wd) == json::array({"Atelier Mésange"}); }, 5s)) << cards(wd).dump();
  ASSERT_TRUE(t::press_button(wd, "[role=tablist]", "Tous"));
  // "lyon" is in the city and not in the name, and in lower case, so the search must cover other
  // fields and ignore case. It runs under "Tous", where the archived card is included.
  t::type_into(wd, "input[aria-label=\"Rechercher un client\"]", "lyon");
  EXPECT_TRUE(t::wait_until([&] { return cards(wd) == json::array({"Atelier Mésange"}); }, 5s)) << cards(wd).dump();
  t::type_into(wd, "input[aria-label=\"Rechercher un client\"]", "zz");
  EXPECT_TRUE(shows(wd, "Aucun client ne correspond."));
  // The search is emptied so that no card is filtered out when the export starts.
  t::type_into(wd, "input[aria-label=\"Rechercher un client\"]", "");

  ASSERT_TRUE(t::press_button(wd, "", "Exporter"));
  EXPECT_TRUE(shows(wd, "2 clients exportés en CSV."));
  const fs::path csv = desktop.downloads / ("calvorin-clients-" + today() + ".csv");
  // The notice can appear before the file is on disk, so the file is awaited separately.
  ASSERT_TRUE(t::wait_until([&] { return fs::exists(csv); }, 30s)) << csv;
  // The whole file is compared: a header with nothing before it, each field in quotes even when
  // empty, rows in storage order with the archived client included, and no line break after the
  // last row.
  EXPECT_EQ(t::read_file(csv),
            "\"Nom\",\"Contact\",\"Email\",\"Téléphone\",\"Adresse\",\"Ville\",\"CP\",\"Pays\",\"SIRET\",\"Tag\"\n"
            "\"Atelier Mésange\",\"Lou Martin\",\"\",\"\",\"\",\"Lyon\",\"\",\"\",\"\",\"archivé\"\n"
            "\"Studio Sud\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"actif\"");
}
