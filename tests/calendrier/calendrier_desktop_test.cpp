// The calendar inside the real program: a personal event survives a restart,
// and an overdue URSSAF declaration heads the upcoming deadlines.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <nlohmann/json.hpp>

#include "test_support.h"
#include "webdriver.h"

namespace t = calvorin::testing;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Month names as the deadline labels spell them, indexed directly by Day::month: 0 gives Janvier
// and 11 gives Décembre. The expected text of the overdue declaration takes its month from here.
const char* kMonths[] = {"Janvier", "Février", "Mars", "Avril", "Mai", "Juin",
                         "Juillet", "Août", "Septembre", "Octobre", "Novembre", "Décembre"};

// A date whose month counts from 0, as in std::tm. The printing helpers add 1 to it, while kMonths
// is indexed with it unchanged, so the two uses must not be mixed.
struct Day {
  int year;
  int month;  // 0 to 11
  int day;
};

// localtime_r applies the machine's time zone, so near midnight this can differ from the UTC date.
// tm_year counts from 1900 and needs the offset; tm_mon already counts from 0, as Day does.
Day today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon, local.tm_mday};
}

// The month `n` months before `d` (n >= 0).
Day months_before(Day d, int n) {
  // Counting in whole months turns the step back over a year into plain division. For February
  // 2026 and n = 6: 2026 * 12 + 1 - 6 = 24307, which is year 2025 and month 7, August. The day of
  // the result is the 1st whatever the day of `d`.
  int index = d.year * 12 + d.month - n;
  return {index / 12, index % 12, 1};
}

// The form shared by the cell's data-jour attribute, the date input, the stored event and the
// profile's start date. {2026, 0, 5} gives 2026-01-05.
std::string iso(Day d) {
  char b[48];
  // Three ints of at most 11 characters, two dashes and the terminator fit in 48 bytes, whatever
  // the values.
  std::snprintf(b, sizeof b, "%04d-%02d-%02d", d.year, d.month + 1, d.day);
  return b;
}

// Day first, as the notice shown after adding an event writes it: {2026, 0, 5} gives 05/01/2026.
std::string french(Day d) {
  char b[48];
  std::snprintf(b, sizeof b, "%02d/%02d/%04d", d.day, d.month + 1, d.year);
  return b;
}

// Fills the field of `scope` whose label reads `label`, as React sees it.
const char* kFill = R"(
  const [scope, libelle, valeur] = arguments;
  const etiquette = Array.from(document.querySelectorAll(scope + ' .g-field-label')).find((l) => l.textContent.trim() === libelle);
  if (!etiquette) return false;
  const el = etiquette.closest('label').querySelector('input, textarea');
  if (!el) return false;
  const proto = el.tagName === 'TEXTAREA' ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, valeur);
  el.dispatchEvent(new Event('input', { bubbles: true }));
  return true;
)";

// The script answers false while the label or its field is absent, so it is tried again every 100
// ms for up to 10 s. It goes through the prototype's value setter and then sends a bubbling input
// event, because React tracks the value on the element itself and would take a plain assignment
// for no change.
bool fill(t::WebDriverSession& wd, const std::string& scope, const std::string& label, const std::string& value) {
  return t::wait_until([&] { return wd.execute(kFill, json::array({scope, label, value})) == true; }, 10s, 100ms);
}

// Reads once, without waiting, the first element that matches. When there is none the result is
// JSON null, on which get<std::string>() throws, so callers wait for the element beforehand.
json text_of(t::WebDriverSession& wd, const std::string& selector) {
  return wd.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", json::array({selector}));
}

}  // namespace

using CalendarDesktop = t::DesktopTest;

// Two sessions run on the same environment. The first checks the overdue deadline, then adds and
// edits an event; the second finds that event in storage, shows it in the grid and deletes it.
TEST_F(CalendarDesktop, AnEventAddedOnADayIsEditedKeptOverARestartThenDeletedAndAnOverduePeriodComesFirst) {
  // The date is read once, so that the cell selector, the dialog's date, the notice and the stored
  // date all speak of the same day.
  const Day now = today();
  const std::string day = iso(now);
  const std::string cell = "[data-jour=\"" + day + "\"]";
  // Monthly declarations from six months ago, none declared: the first
  // declarable month, three months back, is long overdue.
  const Day start = months_before(now, 6);
  // In May 2026, for example, the activity starts on 2025-11-01 and the month expected at the head
  // of the list is Février 2026.
  const Day overdue = months_before(now, 3);
  // Serialized to text because local storage holds strings. "current" names the profile whose id
  // the stored event must carry at the end of the test.
  const std::string profile = json{{"current", "default"},
                                   {"all", json::array({json{{"id", "default"}, {"name", "Studio Lune"}, {"initials", "SL"},
                                                              {"regime", "auto-entrepreneur"}, {"forme_juridique", "ei"},
                                                              {"regime_fiscal", "micro"}, {"categorie_fiscale", "bnc"},
                                                              {"regime_tva", "franchise"}, {"tax_activity", "bnc-liberal"},
                                                              {"cadence", "monthly"}, {"date_debut_activite", iso(start)}}})}}
                                  .dump();
  // `others` is handed to each ok_notice call and printed when the notice is not the expected one.
  // `id` is declared outside the block because the second session needs it.
  json others;
  std::string id;
  {
    // This session is confined to the block, so it is destroyed before the next one is built on
    // the same environment. That is what makes the second half a restart.
    t::WebDriverSession wd(desktop.env());
    ASSERT_TRUE(wd.ok()) << wd.error();
    ASSERT_TRUE(t::reopen_at(wd, "#/calendrier", {{"calvorin.profiles", profile}}, "[data-ecran=\"calendrier\"]"));

    ASSERT_TRUE(t::element_shown(wd, "[data-prochaines] li", 20s));
    // querySelector returns the first match in document order, so this is the deadline at the head
    // of the list, which is the one that matters here.
    const std::string first = text_of(wd, "[data-prochaines] li [data-libelle]").get<std::string>();
    // The number of days late depends on the date of the run, so it is captured rather than
    // computed. The parentheses and the plus sign are part of the label and have to be escaped.
    const std::regex label("Déclaration URSSAF " + std::string(kMonths[overdue.month]) + " " + std::to_string(overdue.year) +
                           " — en retard \\(J\\+(\\d+)\\)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(first, m, label)) << first;
    const std::string detail = text_of(wd, "[data-prochaines] li [data-detail]").get<std::string>();
    // The captured count is used again, so the label and the detail must agree: J+12 in one calls
    // for "12 jours" in the other.
    EXPECT_NE(detail.find("en retard depuis " + m[1].str() + " jours · Échéance dépassée, déclaration non enregistrée"), std::string::npos)
        << detail;

    // A day of the grid opens the dialog on that day.
    ASSERT_TRUE(t::click_element(wd, cell));
    const std::string dialog = "[role=dialog][aria-label=\"Nouvel événement\"]";
    ASSERT_TRUE(t::element_shown(wd, dialog, 10s));
    // The value of a date input is in ISO form whatever the display language, so it compares
    // directly with `day`.
    EXPECT_EQ(wd.execute("return document.querySelector(arguments[0] + ' input[name=date]').value", json::array({dialog})), day);
    ASSERT_TRUE(fill(wd, dialog, "Titre *", "Rendez-vous banque"));
    ASSERT_TRUE(fill(wd, dialog, "Notes (optionnel)", "Prêt matériel"));
    ASSERT_TRUE(t::press_button(wd, dialog, "Enregistrer"));
    EXPECT_EQ(t::ok_notice(wd, "Événement", others), "Événement ajouté le " + french(now) + ".") << others.dump();

    // Its entry in the cell opens it for editing.
    ASSERT_TRUE(t::element_shown(wd, cell + " [data-entree=\"custom\"]", 10s));
    ASSERT_TRUE(t::click_element(wd, cell + " [data-entree=\"custom\"]"));
    // The attribute value stands in double quotes, so the apostrophe of the title needs no escape
    // in the selector.
    const std::string edit = "[role=dialog][aria-label=\"Modifier l'événement\"]";
    ASSERT_TRUE(t::element_shown(wd, edit, 10s));
    ASSERT_TRUE(fill(wd, edit, "Titre *", "Rendez-vous banque et assurance"));
    ASSERT_TRUE(t::press_button(wd, edit, "Enregistrer"));
    EXPECT_EQ(t::ok_notice(wd, "Événement modifié", others), "Événement modifié.") << others.dump();
    json stored = t::stored_list(wd, "calvorin.calendar_events");
    // One creation and one edit must leave one event: the edit replaces the entry instead of
    // adding a second.
    ASSERT_EQ(stored.size(), 1u) << stored.dump();
    id = stored[0]["id"].get<std::string>();
    // Local storage reaches the disk shortly after a write.
    t::sleep_ms(2500);
  }
  // Nothing is planted this time, so what the list holds now was kept from the first session.
  t::WebDriverSession wd(desktop.env());
  ASSERT_TRUE(wd.ok()) << wd.error();
  ASSERT_TRUE(t::screen_shown(wd, 60s));
  json stored = t::stored_list(wd, "calvorin.calendar_events");
  ASSERT_EQ(stored.size(), 1u) << stored.dump();
  EXPECT_EQ(stored[0]["label"], "Rendez-vous banque et assurance");
  EXPECT_EQ(stored[0]["notes"], "Prêt matériel");
  EXPECT_EQ(stored[0]["date"], day);
  EXPECT_EQ(stored[0]["profile_id"], "default");

  // Changing the hash moves to the calendar within the running page, without loading it again.
  wd.execute("location.hash = '#/calendrier';");
  ASSERT_TRUE(t::element_shown(wd, cell + " [data-entree=\"custom\"]"));
  EXPECT_EQ(wd.execute("return document.querySelector(arguments[0]).title", json::array({cell + " [data-entree=\"custom\"]"})),
            "Rendez-vous banque et assurance — cliquez pour modifier");
  // The id read before the restart picks out this event's own block, so the button pressed is the
  // one that belongs to it.
  ASSERT_TRUE(t::press_button(wd, "[data-evenement=\"" + id + "\"]", "Supprimer"));
  // The confirmation is found by its full label, which must quote the edited title.
  const std::string confirm = "[role=dialog][aria-label=\"Supprimer « Rendez-vous banque et assurance » ?\"]";
  ASSERT_TRUE(t::element_shown(wd, confirm, 10s));
  ASSERT_TRUE(t::click_button(wd, confirm, "Supprimer l'événement"));
  EXPECT_EQ(t::ok_notice(wd, "Événement supprimé", others), "Événement supprimé.") << others.dump();
  EXPECT_TRUE(t::stored_list(wd, "calvorin.calendar_events").empty());
  // The grid may redraw a little after the notice, so the entry's disappearance is polled for
  // rather than read once.
  EXPECT_TRUE(t::wait_until([&] { return wd.execute("return document.querySelector(arguments[0]) === null", json::array({cell + " [data-entree=\"custom\"]"})) == true; }, 10s, 100ms));
}
