// The argument catalogue read for commands whose bodies come later: their
// refusals are fixed already.
#include <gtest/gtest.h>

#include "lib/dispatcher.h"
#include "records/records.h"
#include "shell/headless.h"

namespace l = calvorin::lib;
using nlohmann::json;

namespace {

// When `refusal` is empty the reading succeeded and `args` holds the values by position in the
// parameter list.
struct Read {
  std::optional<std::string> refusal;
  l::Args args;
};

// Reads the arguments as the dispatcher would but runs nothing, so `window` and `respond` stay
// unset. The text is parsed first and passed as a value; json::parse throws on malformed text, so
// the cases must be well-formed JSON.
Read read(calvorin::shell::App& app, const std::string& command, const std::string& args) {
  calvorin::shell::Call call;
  call.command = command;
  call.args = json::parse(args);
  call.app = &app;
  Read r;
  r.refusal = l::read_args(call, l::command_params(command), r.args);
  return r;
}

class Catalogue : public ::testing::Test {
 protected:
  // Commands with a database parameter are refused when no DbState is managed. A default
  // Connection is enough to get past that, since no command body runs.
  void SetUp() override {
    app_.manage(std::make_shared<calvorin::db::DbState>(calvorin::db::Connection()));
  }
  calvorin::shell::HeadlessApp app_;
};

// Goes through the whole command table, so a command added without parameters fails here unless it
// is named among the exceptions.
TEST_F(Catalogue, EveryCommandHasItsParameters) {
  for (size_t i = 0; i < l::command_count(); ++i) {
    auto name = l::command_at(i).name;
    auto params = l::command_params(name);
    // These four take nothing at all, not even the database or the application, so their list is
    // expected to be empty.
    bool needs_nothing = name == "journal_path" || name == "journal_clear" || name == "account_cancel_login" ||
                         name == "pa_oauth_cancel";
    EXPECT_EQ(params.empty(), needs_nothing) << name;
    // A list that opens with db or app is accepted as it is. In the remaining lists, db must not
    // appear at any position.
    if (!params.empty() && (params[0].kind == l::Kind::db || params[0].kind == l::Kind::app)) continue;
    for (auto& p : params) EXPECT_NE(p.kind, l::Kind::db) << name << ": db and app come first";
  }
}

// Where several arguments are wrong, the first in parameter order is the one reported: pa_status
// receives two integers for strings, and the refusal names refreshToken only. The texts are
// compared whole, so their wording is fixed too.
TEST_F(Catalogue, RefusalsInParameterOrder) {
  struct Case {
    const char* command;
    const char* args;
    const char* refusal;
  };
  // The keys are matched exactly, so profile_id does not stand for profileId. 9223372036854775808
  // is 2^63, one more than the largest i64: it is refused as an invalid value, whereas "42" in
  // quotes is refused as an invalid type.
  const Case cases[] = {
      {"quote_list", "{}", "invalid args `profileId` for command `quote_list`: command quote_list missing required key profileId"},
      {"client_list", R"({"profile_id":"p1"})",
       "invalid args `profileId` for command `client_list`: command client_list missing required key profileId"},
      {"quote_list", R"({"profileId":5})",
       "invalid args `profileId` for command `quote_list`: invalid type: integer `5`, expected a string"},
      {"pa_mark_invoice_paid", R"({"clientId":"c","invoiceId":"42","date":"2026-01-01","montants":[]})",
       "invalid args `invoiceId` for command `pa_mark_invoice_paid`: invalid type: string \"42\", expected i64"},
      {"pa_mark_invoice_paid", R"({"clientId":"c","invoiceId":9223372036854775808,"date":"d","montants":[]})",
       "invalid args `invoiceId` for command `pa_mark_invoice_paid`: invalid value: integer `9223372036854775808`, "
       "expected i64"},
      {"pa_mark_invoice_paid", R"({"clientId":"c","invoiceId":1,"date":"d","montants":{}})",
       "invalid args `montants` for command `pa_mark_invoice_paid`: invalid type: map, expected a sequence"},
      {"pa_invoice_events", R"({"clientId":"c","startingAfterId":1.5})",
       "invalid args `startingAfterId` for command `pa_invoice_events`: invalid type: floating point `1.5`, expected "
       "i64"},
      {"pa_set_vat_regime", R"({"clientId":"c","vatRegime":"normal","hasVatOnDebits":"true"})",
       "invalid args `hasVatOnDebits` for command `pa_set_vat_regime`: invalid type: string \"true\", expected a "
       "boolean"},
      {"pa_ereporting_send", R"({"clientId":"c","genre":"g","lignes":null})",
       "invalid args `lignes` for command `pa_ereporting_send`: invalid type: null, expected a sequence"},
      {"pa_status", R"({"clientId":"c","refreshToken":7,"clientSecret":8})",
       "invalid args `refreshToken` for command `pa_status`: invalid type: integer `7`, expected a string"},
      {"profile_upsert", R"({"profile":"p"})",
       "invalid args `profile` for command `profile_upsert`: invalid type: string \"p\", expected struct Profile"},
  };
  for (const auto& c : cases) {
    auto r = read(app_, c.command, c.args);
    ASSERT_TRUE(r.refusal.has_value()) << c.command << " " << c.args;
    EXPECT_EQ(*r.refusal, c.refusal);
  }
}

TEST_F(Catalogue, OptionalsRecordsAndLists) {
  // An explicit null and an absent key must read the same for an optional argument.
  for (auto args : {R"({"id":"d","refNumber":null})", R"({"id":"d"})"}) {
    auto r = read(app_, "declaration_mark_paid", args);
    ASSERT_FALSE(r.refusal) << *r.refusal;
    // Positions also count the parameters that the page does not send: refNumber is the second key
    // here, yet it is at 2, not 1.
    EXPECT_FALSE(r.args.opt_text(2).has_value());
  }
  // Only one key is given; the optional flag and the optional text read as absent instead of
  // causing a refusal.
  auto backup = read(app_, "sauvegarde_ecrire", R"({"contenu":"{}"})");
  ASSERT_FALSE(backup.refusal);
  EXPECT_FALSE(backup.args.opt_boolean(3).has_value());
  EXPECT_FALSE(backup.args.opt_text(1).has_value());

  // A record in a list may come as an object or as an array of its fields in order, and both forms
  // may be mixed. The second element, ["5.5","1"], gives a `taux` of 5.5.
  auto paid = read(app_, "pa_mark_invoice_paid",
                   R"({"clientId":"c","invoiceId":42,"date":"2026-03-01","montants":[{"taux":"20","montant":"10.00"},["5.5","1"]]})");
  ASSERT_FALSE(paid.refusal) << *paid.refusal;
  EXPECT_EQ(paid.args.id(3), 42);
  auto& m = paid.args.record<std::vector<calvorin::records::PaMontantTaux>>(5);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[1].taux, "5.5");

  // The same profile in both forms. The object leaves out its optional fields; the array has to
  // hold a place for them, so it lists 18 values with null where the object has no key.
  const char* object = R"({"profile":{"id":"p","name":"N","regime":"micro","vat_exempt":true,"social_rate":0.212,
    "cfp_rate":0.002,"ir_release_rate":0.022,"ir_release_active":true,"declaration_cadence":"quarterly"}})";
  const char* array = R"({"profile":["p","N",null,"micro",null,null,null,null,null,null,null,null,true,0.212,0.002,
    0.022,true,"quarterly"]})";
  auto a = read(app_, "profile_upsert", object);
  auto b = read(app_, "profile_upsert", array);
  ASSERT_FALSE(a.refusal) << *a.refusal;
  ASSERT_FALSE(b.refusal) << *b.refusal;
  // Equality of the two records shows that a missing key and a null end up as the same value, and
  // that the array follows the field order.
  EXPECT_EQ(a.args.record<calvorin::records::Profile>(1), b.args.record<calvorin::records::Profile>(1));
}

// Outside the fixture on purpose of its setup: the application here has no DbState, and the
// refusal comes although the `key` argument is valid.
TEST(CatalogueState, MissingDatabaseStateIsNamed) {
  calvorin::shell::HeadlessApp bare;
  auto r = read(bare, "settings_get", R"({"key":"k"})");
  ASSERT_TRUE(r.refusal);
  // rfind with position 0 matches only at the start, so this fixes the beginning of the message
  // and leaves the rest free.
  EXPECT_EQ(r.refusal->rfind("state not managed for field `db` on command `settings_get`", 0), 0u);
}

}  // namespace
