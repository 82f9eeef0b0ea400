// The record commands against a real database file: called through the
// invoke tool (or in process for the numbering rules) and read back with the
// sqlite3 command.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <regex>
#include <set>

#include "commands/record_store.h"
#include "db/db.h"
#include "test_support.h"

namespace c = calvorin::commands;
namespace db = calvorin::db;
namespace r = calvorin::records;
namespace t = calvorin::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// The third group starts with 4, the version, and the fourth with 8, 9, a or b, the variant;
// capital letters do not match.
const std::regex kUuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
// One sentence serves for a missing profile, client, quote or invoice, since the tests below
// expect it for each of these links.
const std::string kFk = "Un élément lié (client, devis) n'existe plus. Actualisez la page puis recommencez.";
const std::string kDup = "Cet enregistrement est en conflit avec un autre déjà présent (doublon).";

// Default numbers hold the current year, so the expected ones are built from the local date;
// tm_year counts from 1900.
std::string year() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return std::to_string(tm.tm_year + 1900);
}

// Each command runs in a process of its own, so what one call leaves for the next has to pass
// through the database file. The tests check the stored rows separately with sqlite3 and do not
// rely on the replies alone.
class Records : public ::testing::Test {
 protected:
  // This first call also creates the file that sql() opens. If it fails, the test body is not run.
  void SetUp() override {
    // The tool lays out the data folder and the schema as start-up does.
    ASSERT_EQ(invoke("profile_get", "{}").exit_code, 0);
  }

  // Starts a new process with the temporary environment and an explicit data folder, and gives it
  // 30 seconds.
  t::ProcessResult invoke(const std::string& cmd, const std::string& args) {
    return t::run({CALVORIN_INVOKE, "--data-dir", dir().string(), cmd, args}, home_.env(), 30s);
  }
  // The reply without its line end; fails the test when the exit code differs.
  std::string ok(const std::string& cmd, const std::string& args) { return answer(cmd, args, 0); }
  // A refusal ends with exit code 1 and its sentence is read from standard output, like a normal
  // reply.
  std::string refused(const std::string& cmd, const std::string& args) { return answer(cmd, args, 1); }
  // EXPECT is used because ASSERT cannot appear in a function that returns a value; the test goes
  // on with whatever was printed. One line end is removed, so any further one would show in the
  // comparison.
  std::string answer(const std::string& cmd, const std::string& args, int exit) {
    auto res = invoke(cmd, args);
    EXPECT_EQ(res.exit_code, exit) << cmd << " " << args << "\n" << res.out << res.err;
    std::string out = res.out;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // Runs SQL with the sqlite3 command; rows as "a|b" lines.
  std::string sql(const std::string& statement) {
    // With -bail, sqlite3 stops at the first error instead of running the remaining statements.
    auto res = t::run({"sqlite3", "-bail", (dir() / "calvorin.sqlite").string(), statement}, {}, 30s);
    EXPECT_EQ(res.exit_code, 0) << statement << "\n" << res.err;
    std::string out = res.out;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  void add_profile(const std::string& id) {
    ok("profile_upsert", json{{"profile", profile(id)}}.dump());
  }
  // Empty fields are given as explicit nulls so that the reply can be compared whole with what was
  // sent.
  static json profile(const std::string& id) {
    return {{"id", id},           {"name", "Atelier Lune"},  {"sub", nullptr},       {"regime", "micro"},
            {"activity_type", "bnc"}, {"siret", "12345678900011"}, {"siren", nullptr}, {"ape", nullptr},
            {"address", nullptr}, {"iban", nullptr},          {"bic", nullptr},       {"bank", nullptr},
            {"vat_exempt", true}, {"social_rate", 0.246},     {"cfp_rate", 0.002},    {"ir_release_rate", 0.022},
            {"ir_release_active", false}, {"declaration_cadence", "monthly"}};
  }
  // The total of 150.5 differs on purpose from 1.5 × 100 = 150: a store that recomputed it would
  // be noticed. json::array makes the lines a list even though there is only one.
  static json quote(const std::string& id, const std::string& profile_id, const std::string& number) {
    return {{"id", id},
            {"profile_id", profile_id},
            {"number", number},
            {"status", "draft"},
            {"issued_at", "2026-03-02"},
            {"total_ht", 150.5},
            {"items", json::array({{{"label", "Conseil"}, {"qty", 1.5}, {"unit_price", 100}, {"total", 150.5}}})}};
  }
  // Same content as a quote; the status "issued" is what differs.
  static json invoice(const std::string& id, const std::string& profile_id, const std::string& number) {
    json v = quote(id, profile_id, number);
    v["status"] = "issued";
    return v;
  }

  // Passed to the tool as its data folder and used by sql() to find the database, so both work on
  // the same file.
  std::filesystem::path dir() const { return home_.home() / "donnees"; }
  t::TempHome home_;
};

TEST_F(Records, ProfileGetAndUpsert) {
  // No profile yet is a normal answer, null, and not a refusal.
  EXPECT_EQ(ok("profile_get", "{}"), "null");

  // An empty id asks for a new one; everything else must come back as sent.
  json sent = profile("");
  json made = json::parse(ok("profile_upsert", json{{"profile", sent}}.dump()));
  const std::string id = made["id"];
  EXPECT_TRUE(std::regex_match(id, kUuid)) << id;
  sent["id"] = id;
  EXPECT_EQ(made, sent);
  // Every column is written, the schema's defaults included.
  EXPECT_EQ(sql("SELECT name, sub IS NULL, regime, vat_exempt, social_rate, ir_release_active, declaration_cadence "
                "FROM profile"),
            "Atelier Lune|1|micro|1|0.246|0|monthly");
  EXPECT_EQ(json::parse(ok("profile_get", "{}")), sent);

  // Put far in the past because times are stored to the second: an update made within the same
  // second could not be told apart.
  sql("UPDATE profile SET updated_at='2000-01-01 00:00:00'");
  sent["name"] = "Atelier Soleil";
  sent["sub"] = "Studio";
  sent["vat_exempt"] = false;
  EXPECT_EQ(json::parse(ok("profile_upsert", json{{"profile", sent}}.dump())), sent);
  // One row shows that the upsert updated instead of adding. The last column checks the form of
  // the time: datetime() gives back the same text only if it was already written that way.
  EXPECT_EQ(sql("SELECT count(*), name, sub, vat_exempt, updated_at > '2000-01-01 00:00:00', "
                "updated_at = datetime(updated_at) FROM profile"),
            "1|Atelier Soleil|Studio|0|1|1");
}

TEST_F(Records, ClientsStoredAndListed) {
  add_profile("p1");
  add_profile("p2");
  // An unknown profile is refused by the foreign key; nothing is stored.
  json lost = {{"id", ""}, {"profile_id", "absent"}, {"name", "Perdu"}, {"archived", false}};
  EXPECT_EQ(refused("client_upsert", json{{"client", lost}}.dump()), kFk);
  EXPECT_EQ(sql("SELECT count(*) FROM client"), "0");

  // In byte order Z (0x5A) comes before a (0x61), and both before É (0xC3). The listing below is
  // expected in this order, which a French alphabetical sort would not give.
  for (const char* name : {"Zinc", "atelier", "Étoile"}) {
    json k = {{"id", ""}, {"profile_id", "p1"}, {"name", name}, {"email", "a@b.fr"}, {"archived", false}};
    json made = json::parse(ok("client_upsert", json{{"client", k}}.dump()));
    EXPECT_TRUE(std::regex_match(made["id"].get<std::string>(), kUuid));
    EXPECT_EQ(made["country"], nullptr);
  }
  // A missing country is NULL, not the schema's default.
  EXPECT_EQ(sql("SELECT count(*) FROM client WHERE country IS NULL"), "3");

  json list = json::parse(ok("client_list", R"({"profileId":"p1"})"));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["name"], "Zinc");
  EXPECT_EQ(list[1]["name"], "atelier");
  EXPECT_EQ(list[2]["name"], "Étoile");
  EXPECT_EQ(list[0]["email"], "a@b.fr");
  EXPECT_EQ(ok("client_list", R"({"profileId":"p2"})"), "[]");

  // An update of the row from another profile is refused, nothing changed.
  json moved = list[1];
  moved["profile_id"] = "p2";
  moved["country"] = "Belgique";
  moved["archived"] = true;
  EXPECT_EQ(refused("client_upsert", json{{"client", moved}}.dump()),
            "Ce client appartient à un autre profil : sa fiche ne peut pas être modifiée depuis celui-ci. Rien "
            "n'a été enregistré.");
  // None of the three changes got through, not even those that would be allowed from the right
  // profile.
  EXPECT_EQ(sql("SELECT profile_id, country IS NULL, archived FROM client WHERE name='atelier'"), "p1|1|0");
  // The same edit with its own profile passes, which shows that the profile was the sole reason
  // for the refusal.
  moved["profile_id"] = "p1";
  EXPECT_EQ(json::parse(ok("client_upsert", json{{"client", moved}}.dump())), moved);
  EXPECT_EQ(sql("SELECT profile_id, country, archived FROM client WHERE name='atelier'"), "p1|Belgique|1");
  EXPECT_EQ(ok("client_list", R"({"profileId":"p2"})"), "[]");
}

TEST_F(Records, QuoteStoreNumberingAndClashes) {
  add_profile("p1");
  add_profile("p2");
  const std::string prefix = "DEV-" + year() + "-";
  // The reply is JSON, so the number comes between quotation marks.
  EXPECT_EQ(ok("quote_next_number", R"({"profileId":"p1"})"), "\"" + prefix + "0001\"");

  // No id and a blank number: a fresh UUID and the next default number.
  json q = quote("", "p1", " \t\u00a0");
  json made = json::parse(ok("quote_upsert", json{{"quote", q}}.dump()));
  EXPECT_TRUE(std::regex_match(made["id"].get<std::string>(), kUuid));
  EXPECT_EQ(made["number"], prefix + "0001");
  // The lines are stored as compact JSON in a fixed key order, and a price sent as 100 is written
  // as 100.0.
  EXPECT_EQ(sql("SELECT number, items_json, total_ht FROM quote"),
            prefix + R"(0001|[{"label":"Conseil","qty":1.5,"unit_price":100.0,"total":150.5}]|150.5)");

  // An update changes every column but id, profile_id and number, and
  // answers the number kept; from another profile it is refused.
  sql("UPDATE quote SET updated_at='2000-01-01 00:00:00'");
  json edit = made;
  // Both the number and the profile are changed: the profile causes a refusal, while the number is
  // silently ignored once the profile is right.
  edit["number"] = "AUTRE-1";
  edit["profile_id"] = "p2";
  edit["subject"] = "Refonte";
  edit["items"] = json::array();
  EXPECT_EQ(refused("quote_upsert", json{{"quote", edit}}.dump()),
            "Ce devis appartient à un autre profil : il ne peut pas être modifié depuis celui-ci. Rien n'a été "
            "enregistré.");
  // The old time is still there, so the refused call did not touch the row.
  EXPECT_EQ(sql("SELECT updated_at FROM quote"), "2000-01-01 00:00:00");
  edit["profile_id"] = "p1";
  // The expected reply is the edit with its first number, since the caller has to learn which
  // number was really kept.
  json kept = edit;
  kept["number"] = prefix + "0001";
  EXPECT_EQ(json::parse(ok("quote_upsert", json{{"quote", edit}}.dump())), kept);
  EXPECT_EQ(sql("SELECT profile_id, number, subject, items_json, updated_at > '2000' FROM quote"),
            "p1|" + prefix + "0001|Refonte|[]|1");

  // A new quote whose number is taken goes to the next free one of its prefix.
  for (const char* n : {"DEV-2026-0003", "DEV-2026-0008"}) ok("quote_upsert", json{{"quote", quote("", "p1", n)}}.dump());
  // Taken before the clashes below and compared after them, to show that the row holding the
  // number was not altered.
  const std::string holder = sql("SELECT id, subject IS NULL, status, updated_at FROM quote WHERE number='DEV-2026-0003'");
  // The highest number under this prefix is 0008, so the answer is 0009; the gap at 0004 is not
  // filled.
  json moved = json::parse(ok("quote_upsert", json{{"quote", quote("", "p1", "DEV-2026-0003")}}.dump()));
  EXPECT_EQ(moved["number"], "DEV-2026-0009");
  // With the caller's id it is refused, and no row is added.
  EXPECT_EQ(refused("quote_upsert", json{{"quote", quote("q-given", "p1", "DEV-2026-0003")}}.dump()),
            "Le numéro « DEV-2026-0003 » est déjà utilisé par un autre devis. Choisissez-en un autre.");
  // Subject and status differ from those of the holder, so an update reaching the wrong row would
  // show in the comparison with holder.
  json clash = quote("q-given", "p1", "DEV-2026-0003");
  clash["subject"] = "Ne doit pas arriver";
  clash["status"] = "accepted";
  EXPECT_EQ(refused("quote_upsert", json{{"quote", clash}}.dump()),
            "Le numéro « DEV-2026-0003 » est déjà utilisé par un autre devis. Choisissez-en un autre.");
  // The four rows are the first quote, 0003, 0008 and the renumbered 0009. The sum counts the rows
  // bearing the refused id.
  EXPECT_EQ(sql("SELECT count(*), sum(id='q-given') FROM quote"), "4|0");
  // Only a clash on the id turns the insert into an update: the holder of
  // the number is left as it was.
  EXPECT_EQ(sql("SELECT id, subject IS NULL, status, updated_at FROM quote WHERE number='DEV-2026-0003'"), holder);
  // The same number in another profile is free.
  EXPECT_EQ(json::parse(ok("quote_upsert", json{{"quote", quote("q-p2", "p2", "DEV-2026-0003")}}.dump()))["number"],
            "DEV-2026-0003");
  // A quote of an unknown profile, or naming an unknown client.
  EXPECT_EQ(refused("quote_upsert", json{{"quote", quote("", "absent", "X-1")}}.dump()), kFk);
  // The profile is valid here and the client is not, so the other foreign key is the one tested.
  json orphan = quote("", "p1", "X-2");
  orphan["client_id"] = "absent";
  EXPECT_EQ(refused("quote_upsert", json{{"quote", orphan}}.dump()), kFk);
  // The four quotes of p1 and the one of p2: the refused ones left nothing.
  EXPECT_EQ(sql("SELECT count(*) FROM quote"), "5");

  // Listed by issue date, then number, latest first.
  sql("UPDATE quote SET issued_at='2026-04-01' WHERE number='DEV-2026-0003'");
  // Together with the line above, this gives three dates. 0003 is latest, 0009 and 0008 share the
  // default 2026-03-02 and are ordered by number, and the first quote comes last.
  sql("UPDATE quote SET issued_at='2026-01-01' WHERE number='" + prefix + "0001'");
  json list = json::parse(ok("quote_list", R"({"profileId":"p1"})"));
  std::vector<std::string> numbers;
  for (auto& e : list) numbers.push_back(e["number"]);
  EXPECT_EQ(numbers, (std::vector<std::string>{"DEV-2026-0003", "DEV-2026-0009", "DEV-2026-0008", prefix + "0001"}));
  EXPECT_EQ(list[1]["items"], quote("", "", "")["items"]);
}

TEST_F(Records, InvoiceStoreAndList) {
  add_profile("p1");
  // An invoice number starts directly with the year, without the letters that quotes have.
  EXPECT_EQ(ok("invoice_next_number", R"({"profileId":"p1"})"), "\"" + year() + "-0001\"");
  // The client and the quote are stored first because the invoice below refers to both through
  // foreign keys.
  ok("client_upsert", R"({"client":{"id":"c1","profile_id":"p1","name":"Zinc","archived":false}})");
  ok("quote_upsert", json{{"quote", quote("q1", "p1", "DEV-2026-0001")}}.dump());

  // A blank number and a blank id: both are assigned by the store and then copied into v for the
  // comparison.
  json v = invoice("", "p1", "");
  v["client_id"] = "c1";
  v["quote_id"] = "q1";
  v["due_at"] = "2026-04-01";
  v["total_ht"] = 1234.56;
  json made = json::parse(ok("invoice_upsert", json{{"invoice", v}}.dump()));
  EXPECT_EQ(made["number"], year() + "-0001");
  v["id"] = made["id"];
  v["number"] = made["number"];
  // Fields left out of the request are listed as null, so they are added to the expected object.
  for (const char* k : {"subject", "paid_at", "notes", "pdf_path"}) v[k] = nullptr;
  // total_ht is the last column of the listing.
  EXPECT_EQ(json::parse(ok("invoice_list", R"({"profileId":"p1"})")), json::array({v}));

  // The caller chose the id, so the clash is refused; the next call gives no id and is moved to
  // the following number instead.
  EXPECT_EQ(refused("invoice_upsert", json{{"invoice", invoice("f-given", "p1", year() + "-0001")}}.dump()),
            "Le numéro « " + year() + "-0001 » est déjà utilisé par une autre facture. Choisissez-en un autre.");
  EXPECT_EQ(json::parse(ok("invoice_upsert", json{{"invoice", invoice("", "p1", year() + "-0001")}}.dump()))["number"],
            year() + "-0002");
  json orphan = invoice("", "p1", "F-9");
  orphan["quote_id"] = "absent";
  EXPECT_EQ(refused("invoice_upsert", json{{"invoice", orphan}}.dump()), kFk);
  // The first invoice and the renumbered one; the two refused calls added no row.
  EXPECT_EQ(sql("SELECT count(*) FROM invoice"), "2");
}

// The id of another profile's invoice never reaches its row; an issued
// invoice keeps its legal elements, as in the interface's store.
TEST_F(Records, InvoiceUpsertKeepsOtherProfilesAndIssuedInvoices) {
  add_profile("p1");
  add_profile("p2");
  json v = invoice("f-1", "p1", "2026-0001");
  v["status"] = "sent";
  v["total_ht"] = 100;
  ok("invoice_upsert", json{{"invoice", v}}.dump());
  // Holds the fields that the refused edits try to change, to be compared after all of them.
  const std::string before = sql("SELECT profile_id, number, status, total_ht, items_json FROM invoice");

  // Same id, other profile. The number is free in p2, so a clash on the number cannot be the cause
  // of the refusal.
  json other = v;
  other["profile_id"] = "p2";
  other["number"] = "2026-0042";
  other["total_ht"] = 1;
  EXPECT_EQ(refused("invoice_upsert", json{{"invoice", other}}.dump()),
            "Cette facture appartient à un autre profil : elle ne peut pas être modifiée depuis celui-ci. Rien "
            "n'a été enregistré.");

  const std::string tail = ") ne peuvent plus être modifiés. Pour la corriger, émettez un avoir qui l'annule, puis un nouveau document.";
  // One forbidden edit: what names the case in a failure, change is merged over the stored
  // invoice, and labels is the text expected between the parentheses.
  struct Lock {
    const char* what;
    json change;
    std::string labels;
  };
  // The second case changes two things at once and both are named, the date first although the
  // lines come first in the change. Going back to draft is refused too, since it would otherwise
  // unlock the rest.
  const Lock locks[] = {
      {"amount", {{"total_ht", 1}}, "montant"},
      {"lines and date", {{"items", json::array()}, {"issued_at", "2026-01-02"}}, "date d'émission, lignes"},
      {"number", {{"number", "2026-0099"}}, "numéro"},
      {"back to draft", {{"status", "draft"}}, "statut brouillon"},
  };
  for (const auto& l : locks) {
    SCOPED_TRACE(l.what);
    // Starts again from the stored invoice, so each case carries its own change and none from the
    // case before.
    json edit = v;
    edit.update(l.change);
    EXPECT_EQ(refused("invoice_upsert", json{{"invoice", edit}}.dump()),
              "La facture 2026-0001 est déjà émise : ses éléments légaux (" + l.labels + tail);
  }
  EXPECT_EQ(sql("SELECT profile_id, number, status, total_ht, items_json FROM invoice"), before);

  // What may still change goes through; a blank number keeps the stored one.
  json paid = v;
  paid["status"] = "paid";
  paid["paid_at"] = "2026-02-01";
  paid["number"] = "";
  json stored = json::parse(ok("invoice_upsert", json{{"invoice", paid}}.dump()));
  EXPECT_EQ(stored["number"], "2026-0001");
  // The total was sent as the integer 100 and reads back as 100.0, because the column holds real
  // numbers.
  EXPECT_EQ(sql("SELECT status, paid_at, total_ht FROM invoice"), "paid|2026-02-01|100.0");
}

TEST_F(Records, UnreadableStoredLinesFailTheWholeList) {
  add_profile("p1");
  // Two quotes, of which one is damaged below: the readable one must not be listed alone, as the
  // user could take the other for lost.
  for (const char* n : {"DEV-2026-0001", "DEV-2026-0002"}) ok("quote_upsert", json{{"quote", quote("", "p1", n)}}.dump());
  ok("invoice_upsert", json{{"invoice", invoice("", "p1", "2026-0007")}}.dump());
  const std::string tail =
      "). Le document n'a PAS été chargé, pour éviter que vous l'enregistriez vidé de son contenu. Restaurez une "
      "sauvegarde (Paramètres → Sauvegarde & données) avant toute modification.";
  // The table name also gives the command to call, by adding "_list", so it has to match both.
  struct Case {
    const char* table;
    const char* number;
    const char* items_json;
    std::string message;
  };
  // The columns point into the stored text: the first one closes its object at column 37 without a
  // total, and the last one ends after its single character. The second is valid JSON but not a
  // list.
  const Case cases[] = {
      {"quote", "DEV-2026-0002", R"([{"label":"a","qty":1,"unit_price":2}])",
       "Les lignes du devis DEV-2026-0002 sont illisibles dans la base (missing field `total` at line 1 column 37" +
           tail},
      {"quote", "DEV-2026-0002", "{}",
       "Les lignes du devis DEV-2026-0002 sont illisibles dans la base (invalid type: map, expected a sequence at "
       "line 1 column 0" + tail},
      {"invoice", "2026-0007", "[",
       "Les lignes de la facture 2026-0007 sont illisibles dans la base (EOF while parsing a list at line 1 column 1" +
           tail},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.items_json);
    const std::string table = k.table;
    // The JSON goes straight between single quotes, so a case's text must not contain one.
    sql("UPDATE " + table + " SET items_json='" + k.items_json + "' WHERE number='" + k.number + "'");
    EXPECT_EQ(refused(table + "_list", R"({"profileId":"p1"})"), k.message);
    // Nothing is repaired: the stored text stays as it was.
    EXPECT_EQ(sql("SELECT items_json FROM " + table + " WHERE number='" + k.number + "'"), k.items_json);
    // Makes the lines readable again, so that the next case fails for its own reason.
    sql("UPDATE " + table + " SET items_json='[]'");
  }
}

TEST_F(Records, RenumberingStopsAfterThreeAttempts) {
  add_profile("p1");
  // Every insert meets a taken number.
  sql("CREATE TRIGGER always_taken BEFORE INSERT ON quote BEGIN "
      "SELECT RAISE(ABORT, 'UNIQUE constraint failed: quote.profile_id, quote.number'); END");
  // The trigger's message has the form of SQLite's own for a duplicate pair of these columns, so
  // each insert looks like a taken number. Without an id the quote would be renumbered, but no
  // attempt can succeed, and the final sentence therefore names no number.
  EXPECT_EQ(refused("quote_upsert", json{{"quote", quote("", "p1", "DEV-2026-0001")}}.dump()),
            "Ce numéro de devis est déjà utilisé. Modifiez-le, ou créez le devis depuis l'écran Devis pour qu'un "
            "numéro libre soit attribué automatiquement.");
  EXPECT_EQ(sql("SELECT count(*) FROM quote"), "0");
}

TEST_F(Records, RevenueAddedAndListed) {
  add_profile("p1");
  // Each field is given, nulls included, so the reply can be compared whole once the id is filled
  // in.
  json e = {{"id", ""},           {"profile_id", "p1"},        {"source", "service"},
            {"source_label", nullptr}, {"description", "Mission"}, {"amount_net", 980.25},
            {"occurred_at", "2026-02-10"}, {"declarable", false}, {"invoice_id", nullptr},
            {"notes", nullptr}};
  json made = json::parse(ok("revenue_add", json{{"entry", e}}.dump()));
  EXPECT_TRUE(std::regex_match(made["id"].get<std::string>(), kUuid));
  e["id"] = made["id"];
  EXPECT_EQ(made, e);
  EXPECT_EQ(sql("SELECT source, source_label IS NULL, amount_net, declarable FROM revenue_entry"), "service|1|980.25|0");

  // A later date and a chosen id: this entry must come first in the list although it was added
  // second.
  json later = e;
  later["id"] = "r2";
  later["occurred_at"] = "2026-05-01";
  later["declarable"] = true;
  ok("revenue_add", json{{"entry", later}}.dump());
  // The same id again is a duplicate; the first row is unchanged.
  json again = later;
  // The amount differs, so an entry that was overwritten instead of refused would show. Unlike the
  // upserts above, adding never updates.
  again["amount_net"] = 1;
  EXPECT_EQ(refused("revenue_add", json{{"entry", again}}.dump()), kDup);
  EXPECT_EQ(sql("SELECT amount_net, declarable FROM revenue_entry WHERE id='r2'"), "980.25|1");
  json unknown_invoice = e;
  unknown_invoice["id"] = "r3";
  // The id is new, which leaves the missing invoice as the only reason for the refusal.
  unknown_invoice["invoice_id"] = "absent";
  EXPECT_EQ(refused("revenue_add", json{{"entry", unknown_invoice}}.dump()), kFk);

  EXPECT_EQ(json::parse(ok("revenue_list", R"({"profileId":"p1"})")), json::array({later, e}));
  // This test creates no profile p2: listing for an unknown profile gives an empty list, not an
  // error.
  EXPECT_EQ(ok("revenue_list", R"({"profileId":"p2"})"), "[]");

  // A row that no longer reads fails the whole list.
  sql("UPDATE revenue_entry SET amount_net='douze' WHERE id='r2'");
  // SQLite keeps a text in a numeric column when it cannot convert it. The index counts from zero,
  // so amount_net is the sixth column read.
  EXPECT_EQ(refused("revenue_list", R"({"profileId":"p1"})"),
            "Erreur de base de données : Invalid column type Text at index: 5, name: amount_net");
}

TEST_F(Records, DeclarationsListedAndMarkedPaid) {
  add_profile("p1");
  // The rows are inserted with SQL because the commands used here list declarations and mark them
  // paid, but do not create any.
  sql("INSERT INTO declaration (id, profile_id, period_label, period_start, period_end, due_at, ca_declared, "
      "amount_due, status, ref_number) VALUES "
      "('d1', 'p1', 'T1 2026', '2026-01-01', '2026-03-31', '2026-04-30', 1000, 246, 'declared', 'REF-1'), "
      "('d2', 'p1', 'T2 2026', '2026-04-01', '2026-06-30', '2026-07-31', 2000.5, 492.12, 'todo', NULL)");
  json list = json::parse(ok("declaration_list", R"({"profileId":"p1"})"));
  ASSERT_EQ(list.size(), 2u);
  // d2 comes first although it was inserted second, since its period is the later one. The whole
  // object is compared, so a missing or extra field fails.
  EXPECT_EQ(list[0], (json{{"id", "d2"}, {"profile_id", "p1"}, {"period_label", "T2 2026"},
                           {"period_start", "2026-04-01"}, {"period_end", "2026-06-30"}, {"due_at", "2026-07-31"},
                           {"ca_declared", 2000.5}, {"amount_due", 492.12}, {"status", "todo"},
                           {"ref_number", nullptr}, {"declared_at", nullptr}, {"paid_at", nullptr}}));
  EXPECT_EQ(list[1]["id"], "d1");

  // A null reference keeps the stored one; a given one replaces it.
  EXPECT_EQ(ok("declaration_mark_paid", R"({"id":"d1","refNumber":null})"), "null");
  // This declaration had no reference, while d1 above already had one to keep.
  EXPECT_EQ(ok("declaration_mark_paid", R"({"id":"d2","refNumber":"URS-77"})"), "null");
  // The fourth column checks the form of the time. The last one accepts a gap below 120 seconds
  // from now, because the calls run in other processes and take a while.
  EXPECT_EQ(sql("SELECT id, status, ref_number, paid_at = datetime(paid_at), "
                "abs(strftime('%s', paid_at) - strftime('%s', 'now')) < 120 FROM declaration ORDER BY id"),
            "d1|paid|REF-1|1|1\nd2|paid|URS-77|1|1");
  // Marked again: paid_at moves.
  sql("UPDATE declaration SET paid_at='2000-01-01 00:00:00' WHERE id='d1'");
  // Leaving out refNumber is accepted, like the null above. The old time set just before makes the
  // new one visible.
  ok("declaration_mark_paid", R"({"id":"d1"})");
  EXPECT_EQ(sql("SELECT paid_at > '2000-01-01 00:00:00' FROM declaration WHERE id='d1'"), "1");

  // All columns are taken, so a change anywhere in either row would be noticed.
  const std::string before = sql("SELECT * FROM declaration ORDER BY id");
  EXPECT_EQ(refused("declaration_mark_paid", R"({"id":"absent","refNumber":"X"})"),
            "Cette déclaration n'existe plus dans la base : rien n'a été enregistré. Actualisez l'écran "
            "Déclarations.");
  EXPECT_EQ(sql("SELECT * FROM declaration ORDER BY id"), before);
}

// ---- numbering rules, in process over a real file ----

class Numbering : public ::testing::Test {
 protected:
  // Opens a real file and lays out the schema without going through the tool. open_database
  // answers with either a connection or something else, hence the check before it is moved out;
  // init_schema answers with a value only on failure. The two profiles are needed by the foreign
  // keys.
  void SetUp() override {
    auto opened = db::open_database((dir_.path() / "calvorin.sqlite").string());
    ASSERT_TRUE(std::holds_alternative<db::Connection>(opened));
    conn_ = std::move(std::get<db::Connection>(opened));
    ASSERT_FALSE(db::init_schema(conn_).has_value());
    exec("INSERT INTO profile (id, name, regime) VALUES ('p1', 'A', 'micro'), ('p2', 'B', 'micro')");
  }
  // The ASSERT leaves this helper but not the test that called it, so a failed statement is
  // reported while the test continues.
  void exec(const std::string& statement) {
    auto res = db::execute_batch(conn_, statement);
    ASSERT_TRUE(res.ok()) << res.error().describe();
  }
  // Declared before the connection so that it is destroyed after it: the file is closed before its
  // folder goes away.
  t::TempDir dir_;
  db::Connection conn_;
};

TEST_F(Numbering, NextNumberUnderAPrefix) {
  // stored is what p1 already has in table, and next is the number expected under prefix.
  struct Case {
    c::DocTable table;
    std::vector<std::string> stored;  // numbers of p1
    std::string prefix;
    std::string next;
  };
  // The next number is the largest one found plus one, written with at least four digits. What
  // follows the prefix must be digits alone, so "0007-bis" and "x9" are ignored. The limit is
  // 4294967295: it still counts and gives 4294967296, but a stored 4294967296 is ignored and
  // counting restarts at 0001. Leading zeros do not matter, so the long run ending in 12 gives
  // 0013.
  const Case cases[] = {
      {c::DocTable::quote, {}, "DEV-2026-", "DEV-2026-0001"},
      {c::DocTable::quote, {"DEV-2026-0009", "DEV-2026-0010", "DEV-2026-0007-bis"}, "DEV-2026-", "DEV-2026-0011"},
      {c::DocTable::quote, {"DEV-2026-12345"}, "DEV-2026-", "DEV-2026-12346"},
      // Other letter case and a bare prefix do not count.
      {c::DocTable::quote, {"dev-2026-0050", "DEV-2026-", "DEV-2026-x9"}, "DEV-2026-", "DEV-2026-0001"},
      // Runs beyond 32 bits are ignored; the largest one that fits still counts.
      {c::DocTable::quote, {"DEV-2026-99999999999", "DEV-2026-0004"}, "DEV-2026-", "DEV-2026-0005"},
      {c::DocTable::quote, {"DEV-2026-4294967295"}, "DEV-2026-", "DEV-2026-4294967296"},
      {c::DocTable::quote, {"DEV-2026-4294967296"}, "DEV-2026-", "DEV-2026-0001"},
      {c::DocTable::quote, {"DEV-2026-000000000000000000012"}, "DEV-2026-", "DEV-2026-0013"},
      // LIKE wildcards and the escape character are taken literally.
      {c::DocTable::quote, {"AxB-0007", "A_B-0002"}, "A_B-", "A_B-0003"},
      {c::DocTable::quote, {"50x-0009", "50%-0001"}, "50%-", "50%-0002"},
      {c::DocTable::quote, {"C\\-0003", "C-0008"}, "C\\-", "C\\-0004"},
      {c::DocTable::invoice, {"2026-0041", "2025-0099", "F-2026-0050"}, "2026-", "2026-0042"},
      {c::DocTable::invoice, {"2026-0041/A"}, "2026-0041/", "2026-0041/0001"},
  };
  int n = 0;
  for (const auto& k : cases) {
    const char* table = k.table == c::DocTable::quote ? "quote" : "invoice";
    SCOPED_TRACE(std::string(table) + " " + k.prefix + " case " + std::to_string(n));
    // Each case starts from an empty table, otherwise numbers stored for an earlier one would
    // count.
    exec(std::string("DELETE FROM ") + table);
    for (const auto& num : k.stored) {
      // The values are bound and not pasted into the SQL, so the backslash and the wildcards reach
      // the table unchanged.
      db::Statement st = std::move(db::Statement::prepare(conn_, std::string("INSERT INTO ") + table +
                                                                     " (id, profile_id, number, issued_at) "
                                                                     "VALUES (?1, 'p1', ?2, '2026-01-01')")
                                       .value());
      ASSERT_TRUE(st.bind_text(1, "id-" + num).ok());
      ASSERT_TRUE(st.bind_text(2, num).ok());
      ASSERT_TRUE(st.execute().ok());
    }
    // The other profile's numbers never count.
    exec(std::string("INSERT INTO ") + table + " (id, profile_id, number, issued_at) VALUES ('o', 'p2', '" +
         k.prefix + "0900', '2026-01-01')");
    // The row of p2 just inserted has the same prefix and ends in 0900; if it counted, the answer
    // would be 0901 in nearly every case.
    auto next = c::next_document_number(conn_, k.table, "p1", k.prefix);
    ASSERT_TRUE(next.ok()) << next.error().describe();
    EXPECT_EQ(next.value(), k.next);
    ++n;
  }
}

TEST(NumberPrefix, UpToTheLastNonDigit) {
  // The prefix is what remains once the digits at the end are removed. A number ending in a letter
  // is therefore its own prefix, and one made of digits alone, or empty, has none.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"DEV-2026-0007", "DEV-2026-"}, {"F-2026-0007-B", "F-2026-0007-B"}, {"X1", "X"},
      {"", std::nullopt},             {"0042", std::nullopt},             {"N°12", "N°"},
  };
  for (const auto& [number, prefix] : cases) EXPECT_EQ(c::number_prefix(number), prefix) << number;
  EXPECT_EQ(c::default_prefix(c::DocTable::quote, 2026), "DEV-2026-");
  EXPECT_EQ(c::default_prefix(c::DocTable::invoice, 2026), "2026-");
}

TEST_F(Numbering, LinesThatCannotBeWrittenChangeNothing) {
  // The connection moves into the shared state, so conn_ must not be used from here on; the count
  // at the end goes through the lock instead.
  auto state = std::make_shared<db::DbState>(std::move(conn_));
  r::Quote q;
  q.profile_id = "p1";
  q.number = "DEV-2026-0001";
  q.status = "draft";
  q.issued_at = "2026-01-01";
  // JSON has no way to write infinity or NaN, so such a line cannot be stored. The bad one is
  // second and the message says "ligne 2", which shows that lines are counted from 1 and that one
  // good line does not save the rest.
  q.items = {{"ok", 1, 2, 2}, {"trop", std::numeric_limits<double>::infinity(), 2, 2}};
  auto res = c::quote_upsert(*state, q);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error(),
            "Les lignes du devis n'ont pas pu être enregistrées (la ligne 2 contient un nombre hors limites). Rien "
            "n'a été modifié.");
  r::Invoice v;
  v.profile_id = "p1";
  v.number = "2026-0001";
  v.status = "issued";
  v.issued_at = "2026-01-01";
  // This time the unit price is not a number, and the line is the first one.
  v.items = {{"nan", 1, std::nan(""), 2}};
  auto inv = c::invoice_upsert(*state, v);
  ASSERT_FALSE(inv.ok());
  EXPECT_EQ(inv.error(),
            "Les lignes de la facture n'ont pas pu être enregistrées (la ligne 1 contient un nombre hors limites). "
            "Rien n'a été modifié.");
  // The guard has to live as long as its connection is in use. One query adds up both tables, so
  // zero means that neither document was stored.
  auto guard = state->lock();
  EXPECT_EQ(db::query_row_int(guard.connection(), "SELECT (SELECT count(*) FROM quote) + (SELECT count(*) FROM invoice)")
                .value(),
            0);
}

TEST(Uuid, VersionFourForm) {
  // A set drops duplicates, so its size equals the number of turns only if all the ids differ.
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    std::string id = c::new_uuid_v4();
    EXPECT_TRUE(std::regex_match(id, kUuid)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
