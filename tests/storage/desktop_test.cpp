// The interface's storage in the real program: values written through the
// page's storage layer reach the database, survive a restart byte for byte,
// a refused write is reported and kept in memory, the web view's old storage
// is moved in once, and no frame but our top one reaches it.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <fstream>

#include "test_support.h"
#include "webdriver.h"

namespace t = calvorin::testing;
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

const fs::path kFrontend = fs::path(CALVORIN_SOURCE_DIR) / "frontend";

class StorageDesktop : public t::DesktopTest {
 protected:
  fs::path db() const { return desktop.home.app_dir() / "calvorin.sqlite"; }
};

bool started(t::WebDriverSession& wd) {
  return t::wait_until([&] { return wd.execute("return !!window.__calvorinStockage;") == true; }, 90s, 200ms);
}

// Every row of the interface's table as the sqlite3 tool reads it, bytes unchanged.
std::map<std::string, std::string> stored_rows(const fs::path& db) {
  t::TempDir out;
  auto r = t::run({"sqlite3", db.string(),
                   "SELECT writefile('" + out.path().string() + "/' || hex(key), value) FROM interface_storage;"},
                  {}, 30s);
  std::map<std::string, std::string> rows;
  if (r.exit_code != 0) {
    ADD_FAILURE() << r.err;
    return rows;
  }
  for (const auto& f : fs::directory_iterator(out.path())) {
    std::string hex = f.path().filename().string(), key;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) key += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    rows[key] = t::read_file(f.path());
  }
  return rows;
}

// Stores each value through the page's storage layer: lists and objects as
// the parsed value (the layer writes their JSON text), the rest as text.
// Answers, per key, whether the text the layer stored equals JSON.stringify.
const char* kStore = R"(
  const valeurs = arguments[0];
  const s = window.__calvorinStockage;
  const out = {};
  for (const [cle, texte] of Object.entries(valeurs)) {
    let valeur;
    try { valeur = JSON.parse(texte); } catch { valeur = undefined; }
    const ok = valeur !== null && typeof valeur === 'object' ? s.ecrireJson(cle, valeur) : s.ecrireBrut(cle, texte);
    out[cle] = ok && s.lireBrut(cle) === (typeof valeur === 'object' && valeur !== null ? JSON.stringify(valeur) : texte);
  }
  return out;
)";

// The keys whose value in the page differs from the one given.
const char* kDiffering = R"(
  const attendu = arguments[0];
  return Object.keys(attendu).filter((k) => localStorage.getItem(k) !== attendu[k]);
)";

// Edits of the invoice list through the page's layer (`edits`, given `s`,
// the storage tools), each change noted as sent as a span or whole; answers,
// once the core answered them all, with the notes and the page's text, and
// what `more` adds.
std::string edits_noted(const std::string& edits, const std::string& more = "") {
  return R"(
  const fini = arguments[arguments.length - 1];
  const s = window.__calvorinStockage;
  const b = localStorage;
  const envoyer = b.envoyer;
  const partiels = [];
  b.envoyer = (cle, valeur, partie) => {
    if (cle === 'calvorin.local_invoices') partiels.push(!!partie);
    return envoyer.call(b, cle, valeur, partie);
  };
)" + edits + R"(
  s.ecrituresTerminees().then(() => {
    b.envoyer = envoyer;
    fini({ partiels, texte: s.lireBrut('calvorin.local_invoices'), )" +
         more + R"( });
  });
)";
}

// A few edits of the whole list read back.
const std::string kEdit = edits_noted(R"(
  const liste = JSON.parse(s.lireBrut('calvorin.local_invoices'));
  for (const i of [0, 999, 1999]) {
    liste[i] = { ...liste[i], notes: 'Réglée – \u{1F600} ' + i };
    s.ecrireJson('calvorin.local_invoices', liste);
  }
  liste.splice(500, 1);
  s.ecrireJson('calvorin.local_invoices', liste);
)");

}  // namespace

TEST_F(StorageDesktop, LargeDataSetSurvivesARestartByteForByte) {
  if (!t::tool_present("node") || !t::tool_present("sqlite3")) GTEST_SKIP() << "node ou sqlite3 absent";
  auto data = t::large_data_set(kFrontend);
  ASSERT_GE(data.at("calvorin.local_invoices").size(), 1000000u);
  // A long text that is no JSON, holding what an escape would have to carry.
  const std::string piece("\"guillemets\" \\ \xe2\x80\xa8 \xf0\x9f\x98\x80 \0 fin;", 30);
  std::string odd = "texte : ";
  while (odd.size() < 300000) odd += piece;
  data["calvorin.texte_libre"] = odd;
  {
    t::WebDriverSession wd(desktop.env());
    ASSERT_TRUE(wd.ok()) << wd.error();
    ASSERT_TRUE(started(wd));
    json same = wd.execute(kStore, json::array({data}));
    for (const auto& [k, v] : data) EXPECT_EQ(same.value(k, false), true) << k;
    // Persisted off the page, shortly after.
    EXPECT_TRUE(t::wait_until(
        [&] {
          auto rows = stored_rows(db());
          for (const auto& [k, v] : data)
            if (!rows.count(k) || rows[k] != v) return false;
          return true;
        },
        20s, 250ms));
    // Edits of the large list go as changed spans; the database ends with the page's text.
    json edited = wd.execute_async(kEdit);
    EXPECT_EQ(edited.value("partiels", json()), json::array({true, true, true, true})) << edited.dump().substr(0, 500);
    ASSERT_TRUE(edited.contains("texte") && edited["texte"].is_string());
    data["calvorin.local_invoices"] = edited["texte"].get<std::string>();
    EXPECT_EQ(stored_rows(db())["calvorin.local_invoices"] == data["calvorin.local_invoices"], true);
  }
  auto rows = stored_rows(db());
  for (const auto& [k, v] : data) EXPECT_TRUE(rows[k] == v) << k << " differs in the database";
  {
    t::WebDriverSession wd(desktop.env());
    ASSERT_TRUE(wd.ok()) << wd.error();
    ASSERT_TRUE(started(wd));
    EXPECT_EQ(wd.execute(kDiffering, json::array({data})), json::array());
    EXPECT_EQ(wd.execute("return window.__calvorinStores.useInvoicesStore.getState().items.length"), 1999);
  }
}

// Ten years of books: every key written by the page's layer is in the
// database as the page wrote it, single invoices changed too, and a new
// start gives the page the same texts.
TEST_F(StorageDesktop, TenYearSetSurvivesARestartByteForByte) {
  if (!t::tool_present("node") || !t::tool_present("sqlite3")) GTEST_SKIP() << "node ou sqlite3 absent";
  auto data = t::large_data_set(kFrontend, true);
  ASSERT_GE(data.at("calvorin.local_invoices").size(), 20000000u);
  {
    t::WebDriverSession wd(desktop.env());
    ASSERT_TRUE(wd.ok()) << wd.error();
    ASSERT_TRUE(started(wd));
    for (const auto& [k, v] : data) {
      json same = wd.execute(kStore, json::array({json{{k, v}}}));
      EXPECT_EQ(same.value(k, false), true) << k;
    }
    EXPECT_EQ(wd.execute_async("const fin = arguments[0]; window.__calvorinStockage.ecrituresTerminees().then(() => fin(true));"),
              true);
    // Single invoices changed, then one removed: each goes as a span, and the
    // database (its pieces joined by the view) ends with the page's text.
    json edited = wd.execute_async(kEdit);
    EXPECT_EQ(edited.value("partiels", json()), json::array({true, true, true, true}));
    ASSERT_TRUE(edited.contains("texte") && edited["texte"].is_string());
    data["calvorin.local_invoices"] = edited["texte"].get<std::string>();
  }
  auto rows = stored_rows(db());
  for (const auto& [k, v] : data) EXPECT_TRUE(rows[k] == v) << k << " differs in the database";
  {
    t::WebDriverSession wd(desktop.env());
    ASSERT_TRUE(wd.ok()) << wd.error();
    ASSERT_TRUE(started(wd));
    for (const auto& [k, v] : data) EXPECT_EQ(wd.execute(kDiffering, json::array({json{{k, v}}})), json::array()) << k;
    // Each long list as the page reads it in the background, compressed by
    // the core as it started and decoded piece by piece as it streams in: the
    // same text, its accents and quotes included, and the ends of its
    // elements the core found as it started, where the page's own walk finds
    // them.
    for (const auto& [k, v] : data) {
      if (v.size() < 65536) continue;
      json same = wd.execute_async(R"(
        const [k, v, done] = arguments;
        const s = window.__calvorinStockage;
        fetch('/__stockage-gz/' + encodeURIComponent(k), { cache: 'no-store' })
          .then((r) => r.headers.get('X-Calvorin-Compression') === 'gzip' || 'pas compressé')
          .then((gz) => (gz === true ? s.lireValeurEnFond(k) : Promise.reject(gz)))
          .then(({ texte, fins }) => {
            if (texte !== v) return 'texte différent';
            if (!fins) return 'sans fins';
            return JSON.stringify(Array.from(fins)) === JSON.stringify(s.finsParcourues(texte)) || 'fins différentes';
          })
          .then(done, (e) => done(String(e)));
      )",
                                   json::array({k, v}));
      EXPECT_EQ(same, true) << k;
    }
    EXPECT_EQ(wd.execute("const s = window.__calvorinStores; return [s.useInvoicesStore.getState().items.length, "
                         "s.useClientsStore.getState().items.length, s.useQuotesStore.getState().items.length];"),
              json::array({19999, 5000, 2000}));
  }
  {
    // A change as soon as the list is read in the background, while its
    // records' texts may still be looked for in it: a span, and the same text
    // in the database as in the page.
    t::WebDriverSession wd(desktop.env());
    ASSERT_TRUE(wd.ok()) << wd.error();
    ASSERT_TRUE(started(wd));
    ASSERT_TRUE(t::wait_until(
        [&] { return wd.execute("return window.__calvorinStores.useInvoicesStore.getState().items.length;") == 19999; }, 60s,
        5ms));
    json edited = wd.execute_async(edits_noted(R"(
      const store = window.__calvorinStores.useInvoicesStore;
      const items = store.getState().items.map((r, i) => (i === 2 ? { ...r, notes: 'Vue – \u{1F600} « 2 »' } : r));
      s.ecrireJson('calvorin.local_invoices', items);
      store.setState({ items });
    )", "juste: s.lireBrut('calvorin.local_invoices') === JSON.stringify(window.__calvorinStores.useInvoicesStore.getState().items)"));
    EXPECT_EQ(edited.value("partiels", json()), json::array({true}));
    EXPECT_EQ(edited.value("juste", false), true);
    ASSERT_TRUE(edited.contains("texte") && edited["texte"].is_string());
    data["calvorin.local_invoices"] = edited["texte"].get<std::string>();
    // Changed since the start, the list has no compressed form: the same
    // address gives its plain text, as the page now holds it.
    EXPECT_EQ(wd.execute_async(R"(
      const done = arguments[0];
      const s = window.__calvorinStockage;
      s.ecrituresTerminees()
        .then(() => fetch('/__stockage-gz/calvorin.local_invoices', { cache: 'no-store' }))
        .then((r) => (r.headers.get('X-Calvorin-Compression') === null ? r.text() : 'compressé'))
        .then((t) => done(t === s.lireBrut('calvorin.local_invoices') || t.slice(0, 40)), (e) => done(String(e)));
    )"),
              true);
  }
  auto after = stored_rows(db());
  EXPECT_TRUE(after["calvorin.local_invoices"] == data["calvorin.local_invoices"]) << "the change differs in the database";
}

TEST_F(StorageDesktop, WebViewStorageIsMovedInOnceAndOnlyOurTopFrameReachesTheStorage) {
  if (!t::tool_present("sqlite3")) GTEST_SKIP() << "sqlite3 absent";
  const std::map<std::string, std::string> old_values = {
      {"calvorin.local_clients", R"([{"id":"c-1","name":"Société Mésange « Lyon »"}])"},
      {"calvorin.theme", "sombre"},
      {"autre.cle", "hors préfixe"},
      {"calvorin.vide", ""},
  };
  // The web view's own storage, as an earlier version left it: reached through
  // a frame of our origin, whose storage is the page's own.
  const char* kOldStorage = R"(
    const f = document.createElement('iframe');
    document.body.appendChild(f);
    const ls = f.contentWindow.localStorage;
    if (arguments[0]) for (const [k, v] of Object.entries(arguments[0])) ls.setItem(k, v);
    const out = {};
    for (let i = 0; i < ls.length; i++) out[ls.key(i)] = ls.getItem(ls.key(i));
    f.remove();
    return out;
  )";
  {
    t::WebDriverSession wd(desktop.env());
    ASSERT_TRUE(wd.ok()) << wd.error();
    ASSERT_TRUE(started(wd));
    wd.execute("window.__calvorinStockage.ecrireBrut('calvorin.theme', 'clair');");
    EXPECT_EQ(wd.execute(kOldStorage, json::array({old_values})), json(old_values));

    // A frame inside our page: no values, and its calls are refused, with or
    // without a token of its own.
    json frame = wd.execute_async(R"(
      const done = arguments[arguments.length - 1];
      const f = document.createElement('iframe');
      document.body.appendChild(f);
      const w = f.contentWindow;
      const post = (token) => w.webkit.messageHandlers.calvorin.postMessage(JSON.stringify(
        { cmd: 'stockage_ecrire', token, args: { cle: 'calvorin.intrus', valeur: 'x' } }))
        .then((raw) => JSON.parse(raw), (e) => ({ rejected: String(e) }));
      Promise.all([post(undefined), post('0'.repeat(64))]).then((replies) => done({
        vue: typeof w.__CALVORIN_STOCKAGE__, pont: typeof w.__CALVORIN__, replies }));
    )");
    EXPECT_EQ(frame["vue"], "undefined");
    EXPECT_EQ(frame["pont"], "undefined");
    for (const auto& r : frame["replies"])
      EXPECT_EQ(r, json({{"ok", false}, {"error", "Command stockage_ecrire not allowed by ACL"}})) << frame.dump();
  }
  // The database's value of a key found in both places wins.
  auto expected = old_values;
  expected["calvorin.theme"] = "clair";
  {
    t::WebDriverSession wd(desktop.env());
    ASSERT_TRUE(wd.ok()) << wd.error();
    ASSERT_TRUE(started(wd));
    EXPECT_EQ(wd.execute(kDiffering, json::array({expected})), json::array());
    EXPECT_TRUE(t::wait_until([&] { return wd.execute(kOldStorage, json::array({nullptr})) == json::object(); }, 10s,
                              200ms))
        << "the web view's storage is emptied once the database holds each key";
  }
  auto rows = stored_rows(db());
  for (const auto& [k, v] : expected) EXPECT_EQ(rows[k], v) << k;
  EXPECT_FALSE(rows.count("calvorin.intrus"));
}

// A small file system of our own, filled up while the program runs.
TEST_F(StorageDesktop, AWriteOnAFullDiskIsReportedAndKeptInMemory) {
  if (!t::tool_present("sqlite3")) GTEST_SKIP() << "sqlite3 absent";
  fs::path small = desktop.home.home() / "petit";
  fs::create_directories(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=24m") != 0) GTEST_SKIP() << "tmpfs refusé : " << std::strerror(errno);
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{small};
  auto env = desktop.env({{"XDG_DATA_HOME", (small / "data").string()}});
  const fs::path db = small / "data" / "fr.calvorin.app" / "calvorin.sqlite";

  t::WebDriverSession wd(env);
  ASSERT_TRUE(wd.ok()) << wd.error();
  ASSERT_TRUE(started(wd));
  wd.execute("window.__calvorinStockage.ecrireJson('calvorin.local_clients', [{ id: 'c-1', name: 'Avant' }]);");
  wd.execute("window.__calvorinStockage.ecrireBrut('calvorin.theme', 'sombre');");
  ASSERT_TRUE(t::wait_until([&] { return stored_rows(db).count("calvorin.theme") > 0; }, 10s, 200ms));
  const auto before = stored_rows(db);

  // Whatever space is left goes to a filler file.
  {
    std::ofstream filler(small / "remplissage", std::ios::binary);
    std::string block(1 << 16, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
  }
  json r = wd.execute(R"(
    const grande = Array.from({ length: 4000 }, (_, i) => ({ id: 'c-' + i, name: 'Client ' + i + ' ’ '.repeat(100) }));
    const ok = window.__calvorinStockage.ecrireJson('calvorin.local_clients', grande);
    return { ok, garde: JSON.parse(localStorage.getItem('calvorin.local_clients')).length };
  )");
  EXPECT_EQ(r["ok"], true);  // taken in memory; the refusal comes from the core
  EXPECT_EQ(r["garde"], 4000);
  json notices = t::wait_for_notices(wd, "", 15s);
  EXPECT_NE(notices.dump().find("Espace de stockage plein : votre dernière modification n'a PAS été enregistrée."),
            std::string::npos)
      << notices.dump();
  EXPECT_EQ(wd.execute("return JSON.parse(localStorage.getItem('calvorin.local_clients')).length"), 4000);
  // A removal refused the same way.
  wd.execute("localStorage.removeItem('calvorin.theme');");
  EXPECT_TRUE(t::wait_until([&] { return wd.execute("return localStorage.enAttente().length") == 2; }, 15s, 200ms));
  EXPECT_EQ(stored_rows(db), before) << "what was stored before is kept";

  // Space comes back; the next change stored brings the refused ones with it.
  fs::remove(small / "remplissage");
  wd.execute("window.__calvorinStockage.ecrireBrut('calvorin.apres', 'oui');");
  EXPECT_TRUE(t::wait_until([&] { return wd.execute("return localStorage.enAttente().length") == 0; }, 15s, 200ms));
  const std::string shown = wd.execute("return localStorage.getItem('calvorin.local_clients')").get<std::string>();
  auto after = stored_rows(db);
  EXPECT_EQ(after["calvorin.local_clients"], shown);
  EXPECT_EQ(after["calvorin.apres"], "oui");
  EXPECT_FALSE(after.count("calvorin.theme"));
  EXPECT_TRUE(t::wait_until(
      [&] { return t::notices_of_tone(wd, "error").dump().find("Espace de stockage plein") == std::string::npos; },
      10s, 200ms))
      << "the notice goes once everything is stored";
}

// Then a restart: everything the page showed is there.
TEST_F(StorageDesktop, AfterAFullDiskARestartShowsWhatThePageShowed) {
  if (!t::tool_present("sqlite3")) GTEST_SKIP() << "sqlite3 absent";
  fs::path small = desktop.home.home() / "petit";
  fs::create_directories(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=24m") != 0) GTEST_SKIP() << "tmpfs refusé : " << std::strerror(errno);
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{small};
  auto env = desktop.env({{"XDG_DATA_HOME", (small / "data").string()}});
  json shown;
  {
    t::WebDriverSession wd(env);
    ASSERT_TRUE(wd.ok()) << wd.error();
    ASSERT_TRUE(started(wd));
    wd.execute("window.__calvorinStockage.ecrireBrut('calvorin.theme', 'sombre');");
    ASSERT_TRUE(t::wait_until([&] { return wd.execute("return localStorage.enAttente().length") == 0; }, 10s, 200ms));
    {
      std::ofstream filler(small / "remplissage", std::ios::binary);
      std::string block(1 << 16, 'x');
      while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
      }
    }
    wd.execute(R"(
      const grande = Array.from({ length: 4000 }, (_, i) => ({ id: 'c-' + i, name: 'Client ' + i + ' ’ '.repeat(100) }));
      window.__calvorinStockage.ecrireJson('calvorin.local_clients', grande);
      localStorage.removeItem('calvorin.theme');
    )");
    EXPECT_TRUE(t::wait_until([&] { return wd.execute("return localStorage.enAttente().length") == 2; }, 15s, 200ms));
    fs::remove(small / "remplissage");
    wd.execute("window.__calvorinStockage.ecrireBrut('calvorin.apres', 'oui');");
    EXPECT_TRUE(t::wait_until([&] { return wd.execute("return localStorage.enAttente().length") == 0; }, 15s, 200ms));
    shown = wd.execute("return ['calvorin.local_clients', 'calvorin.theme', 'calvorin.apres'].map((k) => localStorage.getItem(k))");
  }
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(json::parse(shown[0].get<std::string>()).size(), 4000u);
  t::WebDriverSession again(env);
  ASSERT_TRUE(again.ok()) << again.error();
  ASSERT_TRUE(started(again));
  EXPECT_EQ(again.execute("return ['calvorin.local_clients', 'calvorin.theme', 'calvorin.apres'].map((k) => localStorage.getItem(k))"),
            json::array({shown[0], nullptr, "oui"}));
}

// A long text posted beside its header holding a lone surrogate has no UTF-8
// form: the call is refused, nothing of it stored.
TEST_F(StorageDesktop, AJoinedTextWithALoneSurrogateIsRefused) {
  if (!t::tool_present("sqlite3")) GTEST_SKIP() << "sqlite3 absent";
  t::WebDriverSession wd(desktop.env());
  ASSERT_TRUE(wd.ok()) << wd.error();
  ASSERT_TRUE(started(wd));
  wd.execute("window.__calvorinStockage.ecrireBrut('calvorin.texte', 'avant');");
  ASSERT_TRUE(t::wait_until([&] { return stored_rows(db())["calvorin.texte"] == "avant"; }, 10s, 200ms));
  // Our bridge never joins such a text; a page that makes it do so is refused by the shell.
  json r = wd.execute_async(R"(
    const fini = arguments[arguments.length - 1];
    String.prototype.isWellFormed = () => true;
    const texte = 'é'.repeat(70000) + '\uD800' + 'fin';
    window.__CALVORIN__.invoke('stockage_ecrire', { cle: 'calvorin.texte', valeur: texte })
      .then(() => fini({ ok: true }), (e) => fini({ refus: String(e) }));
  )");
  EXPECT_EQ(r, json({{"refus", "Appel mal formé : le texte joint contient un caractère incomplet (demi-paire UTF-16) ; "
                               "rien n'a été enregistré."}}));
  // A well-formed one still goes joined, whole.
  json ok = wd.execute_async(R"(
    const fini = arguments[arguments.length - 1];
    const texte = 'é'.repeat(70000) + '\u{1F600}fin';
    window.__CALVORIN__.invoke('stockage_ecrire', { cle: 'calvorin.autre', valeur: texte })
      .then(() => fini(true), (e) => fini(String(e)));
  )");
  EXPECT_EQ(ok, true);
  auto rows = stored_rows(db());
  EXPECT_EQ(rows["calvorin.texte"], "avant");
  std::string expected;
  for (int i = 0; i < 70000; ++i) expected += "\xC3\xA9";
  EXPECT_EQ(rows["calvorin.autre"], expected + "\xF0\x9F\x98\x80" "fin");
}
