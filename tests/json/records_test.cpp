// Every record type: required fields, defaults, presence, array forms and
// the order in which failures are reported, in value and in text mode.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "records/records.h"
#include "tool/registry.h"

namespace json = calvorin::json;
namespace records = calvorin::records;
using calvorin::json_tool::types;

namespace {

// Runs tables of JSON inputs through the registry's function for a record type and compares the
// rewritten record, or the failure text, character for character. Wording, column and the choice
// of the failure reported first are therefore all fixed by the rows. check turns a row's Mode into
// the registry's two switches and works out from the expected text whether success is wanted.
// Later tests call the json functions directly for stored line items, replies and plain field
// types, and round_trip ends the file by writing records and reading them back along several
// paths.
enum Mode { V, T, VL, TL };  // from a value / from text; L: a list of the type

// One row of a table. type is the key looked up in the registry, not a C++ type, so a misspelt
// name shows up when the row runs and not when the test is built.
struct Case {
  const char* type;
  Mode mode;
  std::string input;
  std::string expected;  // written record, or the failure text
};

void check(const Case& c) {
  auto it = types().find(c.type);
  // This ASSERT leaves check but not the calling test: an unknown type name ends its own row, and
  // the caller's loop goes on with the next one. It also has to come before the iterator is used
  // below.
  ASSERT_NE(it, types().end()) << c.type;
  // The first switch asks for text reading, the second for a list. V gives false and false, T true
  // and false, VL false and true, TL true and true.
  auto out = it->second(c.input, c.mode == T || c.mode == TL, c.mode == VL || c.mode == TL);
  // Success is read off the first character: a written record starts with a brace and a list with
  // a bracket, while the failure texts start with a letter. "missing field `id`" thus wants ok to
  // be false. A type that writes as null or as a bare number could not be expected to succeed in
  // these tables, and an empty expected text counts as a wanted failure.
  bool want_ok = !c.expected.empty() && (c.expected[0] == '{' || c.expected[0] == '[');
  EXPECT_EQ(out.ok, want_ok) << c.type << " " << c.input;
  EXPECT_EQ(out.text, c.expected) << c.type << " " << c.input;
}

// Nine keys without the enclosing braces, so that a row can append a key of its own. cfp_rate is
// the integer 0 on purpose of the double rule: kProfileOut has it as 0.0.
const std::string kProfileReq =
    R"("id":"p","name":"N","regime":"micro","vat_exempt":true,"social_rate":0.212,"cfp_rate":0,)"
    R"("ir_release_rate":0.022,"ir_release_active":false,"declaration_cadence":"quarterly")";
// The nine optional fields stand between the given ones as null, in field order and not in input
// order. One row replaces `"sub":null,` by taking this text from offset 32, which is the first
// character after that comma. A longer id or name here, or a field put before regime, moves the
// cut and breaks that row.
const std::string kProfileOut =
    R"({"id":"p","name":"N","sub":null,"regime":"micro","activity_type":null,"siret":null,)"
    R"("siren":null,"ape":null,"address":null,"iban":null,"bic":null,"bank":null,"vat_exempt":true,)"
    R"("social_rate":0.212,"cfp_rate":0.0,"ir_release_rate":0.022,"ir_release_active":false,)"
    R"("declaration_cadence":"quarterly"})";
const std::string kNulls9 = "null,null,null,null,null,null,null,null,null";

// Positions in text mode count the characters consumed so far on the line. In {"port":1e3} the
// number ends at column 11, and in {"total_ht":"x","id":5} the string's closing quote is column
// 15. A list that meets an object is refused before the brace is consumed, hence column 0, whereas
// null is read whole first and gives column 4. Value mode has no position to give, so the same
// failures come without the "at line" part.
TEST(Conventions, CommonRules) {
  const Case cases[] = {
      // Keys are compared byte for byte.
      {"Profile", V, R"({"ID":"x"})", "missing field `id`"},
      {"Profile", V, R"({"id ":"x"})", "missing field `id`"},
      // Extra keys are skipped and not written back; optional fields come out null.
      {"Profile", V, "{" + kProfileReq + R"(,"extra":{"a":[1]},"Name":5})", kProfileOut},
      // A double given an integer reads and writes back with a decimal point.
      {"LineItem", V, R"({"label":"a","qty":12,"unit_price":0,"total":-3})",
       R"({"label":"a","qty":12.0,"unit_price":0.0,"total":-3.0})"},
      {"LineItem", V, R"({"label":"a","qty":"12","unit_price":0,"total":1})",
       "invalid type: string \"12\", expected f64"},
      // Booleans are true or false only.
      {"Client", V, R"({"id":"","profile_id":"p","name":"n","archived":1})",
       "invalid type: integer `1`, expected a boolean"},
      {"Client", V, R"({"id":"","profile_id":"p","name":"n","archived":null})",
       "invalid type: null, expected a boolean"},
      // Integer widths.
      {"EmailInput", V, R"({"port":70000})", "invalid value: integer `70000`, expected u16"},
      {"EmailInput", V, R"({"port":-1})", "invalid value: integer `-1`, expected u16"},
      {"EmailInput", V, R"({"port":587.0})", "invalid type: floating point `587.0`, expected u16"},
      {"EmailInput", T, R"({"port":1e3})", "invalid type: floating point `1000.0`, expected u16 at line 1 column 11"},
      // An optional text: "" is present, null is nothing.
      {"Profile", V, "{" + kProfileReq + R"(,"sub":""})",
       R"({"id":"p","name":"N","sub":"",)" + kProfileOut.substr(32)},
      {"Profile", V, "{" + kProfileReq + R"(,"sub":null})", kProfileOut},
      // Array forms.
      {"LineItem", V, R"(["a",1,2])", "invalid length 3, expected struct LineItem with 4 elements"},
      {"LineItem", V, R"(["a",1,2,3,4])", "invalid length 5, expected fewer elements in array"},
      {"LineItem", V, "[]", "invalid length 0, expected struct LineItem with 4 elements"},
      {"LineItem", T, "[]", "invalid length 0, expected struct LineItem with 4 elements at line 1 column 2"},
      {"LineItem", T, R"(["a",1,2,3,4])", "trailing characters at line 1 column 12"},
      {"LineItem", T, R"(["a",1,2,3,])", "trailing comma at line 1 column 12"},
      {"LineItem", T, R"(["a",1,2,3 4])", "trailing characters at line 1 column 12"},
      {"LineItem", T, R"([1,"x"])", "invalid type: integer `1`, expected a string at line 1 column 2"},
      // Value mode visits keys in byte order; text mode in text order.
      {"Quote", V, R"({"total_ht":"x","id":5})", "invalid type: integer `5`, expected a string"},
      {"Quote", T, R"({"total_ht":"x","id":5})", "invalid type: string \"x\", expected f64 at line 1 column 15"},
      // Duplicates in text; the value after the repeated key is not read.
      {"LineItem", T, R"({"label":"a","qty":1,"label":})", "duplicate field `label` at line 1 column 28"},
      {"LineItem", T, "{\"label\":\"a\",\"label\" \n :1}", "duplicate field `label` at line 2 column 1"},
      // Lists.
      {"LineItem", TL, "[]", "[]"},
      {"LineItem", TL, "null", "invalid type: null, expected a sequence at line 1 column 4"},
      {"LineItem", TL, "[1]", "invalid type: integer `1`, expected struct LineItem at line 1 column 2"},
      {"LineItem", TL, R"({"label":"a"})", "invalid type: map, expected a sequence at line 1 column 0"},
      {"LineItem", VL, "{}", "invalid type: map, expected a sequence"},
      // A JSON value field is held as parsed and written with sorted keys.
      {"AgenticTurn", V, R"({"role":"a","content":{"b":1,"a":2}})", R"({"role":"a","content":{"a":2,"b":1}})"},
      {"AgenticTurn", T, R"({"role":"a","content":{"b":1,"a":[2.50,-0,3]}})",
       R"({"role":"a","content":{"a":[2.5,0,3],"b":1}})"},
      // Missing fields come once every present key was read, at the closing brace.
      {"Profile", T, "{ }", "missing field `id` at line 1 column 3"},
      {"Profile", T, R"({"sub":1})", "invalid type: integer `1`, expected a string at line 1 column 8"},
      // Neither object nor array.
      {"Profile", V, "null", "invalid type: null, expected struct Profile"},
      {"Profile", V, "\"x\"", "invalid type: string \"x\", expected struct Profile"},
      {"Profile", T, "true", "invalid type: boolean `true`, expected struct Profile at line 1 column 4"},
      {"Profile", T, "12.5", "invalid type: floating point `12.5`, expected struct Profile at line 1 column 4"},
  };
  // A mismatch inside check is recorded without ending the loop, so one run shows each broken row,
  // labelled with its type and input.
  for (const auto& c : cases) check(c);
}

// Several rows hold two faults to fix which one is reported. vat_exempt and name are both wrong in
// two rows with the keys swapped, and both name the integer 2, since "name" sorts before
// "vat_exempt". A Client without name but with a bad archived reports archived: the keys present
// are read before the missing ones are looked for.
TEST(Records, ProfileAndClient) {
  // In array form an optional field still needs its place, filled with null: a Profile of 17
  // elements or a Client of 13 is refused although many of the values are optional. An element's
  // type is checked before the length is, so [1,2,3,4,5] complains of the integer 1 and not of
  // being too short. With id, name and regime given, the first field reported missing is
  // vat_exempt, because the optional ones in between come out null.
  const Case cases[] = {
      {"Profile", V, "{}", "missing field `id`"},
      {"Profile", V, R"({"id":"a","name":"b","regime":"c"})", "missing field `vat_exempt`"},
      {"Profile", V, "{" + kProfileReq + "}", kProfileOut},
      {"Profile", T, "{" + kProfileReq + "}", kProfileOut},
      {"Profile", V, R"({"id":null})", "invalid type: null, expected a string"},
      {"Profile", V, R"({"id":"","name":"b","regime":"c","vat_exempt":"true"})",
       "invalid type: string \"true\", expected a boolean"},
      {"Profile", V, R"({"social_rate":"0.212"})", "invalid type: string \"0.212\", expected f64"},
      {"Profile", V, R"({"vat_exempt":1,"name":2})", "invalid type: integer `2`, expected a string"},
      {"Profile", V, R"({"name":2,"vat_exempt":1})", "invalid type: integer `2`, expected a string"},
      {"Profile", V, R"({"sub":1})", "invalid type: integer `1`, expected a string"},
      {"Profile", V, R"(["p","N",null,"micro",null,null,null,null,null,null,null,null,true,0.2,0,0,false])",
       "invalid length 17, expected struct Profile with 18 elements"},
      {"Profile", V, R"(["p","N",null,"micro",null,null,null,null,null,null,null,null,true,0.2,0,0,false,"q",1])",
       "invalid length 19, expected fewer elements in array"},
      {"Profile", V, "[1,2,3,4,5]", "invalid type: integer `1`, expected a string"},
      {"Profile", V, R"(["p","N",null,"micro",null,null,null,null,null,null,null,null,true,0.212,0,0.022,false,"quarterly"])",
       kProfileOut},
      {"Client", V, R"({"id":"","profile_id":"p","name":"n","archived":false,"code":"C1","client_type":1,"created_at":null})",
       R"({"id":"","profile_id":"p","name":"n","contact":null,"email":null,"phone":null,"address":null,"city":null,"postal_code":null,"country":null,"siret":null,"notes":null,"tag":null,"archived":false})"},
      {"Client", V, R"({"id":"","profile_id":"p","name":"n","archived":"1"})", "invalid type: string \"1\", expected a boolean"},
      {"Client", V, R"({"id":"","profile_id":"p","name":"n","archived":false,"postal_code":75001})",
       "invalid type: integer `75001`, expected a string"},
      {"Client", V, R"({"id":"","profile_id":"p","name":null,"archived":false})", "invalid type: null, expected a string"},
      {"Client", V, R"({"id":"","profile_id":"p","name":"n","contact":null,"archived":false})",
       R"({"id":"","profile_id":"p","name":"n","contact":null,"email":null,"phone":null,"address":null,"city":null,"postal_code":null,"country":null,"siret":null,"notes":null,"tag":null,"archived":false})"},
      {"Client", V, R"({"id":"","profile_id":"p","archived":"x"})", "invalid type: string \"x\", expected a boolean"},
      {"Client", V, R"({"id":"","profile_id":"p","name":5,"archived":"x"})", "invalid type: string \"x\", expected a boolean"},
      {"Client", V, R"(["a","p","n",null,null,null,null,null,null,null,null,null,null,true])",
       R"({"id":"a","profile_id":"p","name":"n","contact":null,"email":null,"phone":null,"address":null,"city":null,"postal_code":null,"country":null,"siret":null,"notes":null,"tag":null,"archived":true})"},
      {"Client", V, R"(["a","p","n",null,null,null,null,null,null,null,null,null,null])",
       "invalid length 13, expected struct Client with 14 elements"},
      {"Client", V, R"(["a","p","n",null,null,null,null,null,null,null,null,null,null,false,1])",
       "invalid length 15, expected fewer elements in array"},
  };
  for (const auto& c : cases) check(c);
}

// The written form of one line, used both as an expected result and as a piece of longer ones.
// Inputs giving 2, 50 and 100 as integers, by key or by position, must all come out as this text.
const std::string kLine = R"({"label":"a","qty":2.0,"unit_price":50.0,"total":100.0})";
// items is left out so that each row supplies its own: an empty list, array-form lines, a line
// lacking a field, null or a bare number.
const std::string kQuoteReq =
    R"("id":"q","profile_id":"p","number":"DEV-2026-0001","status":"draft","issued_at":"2026-01-02","total_ht":1200)";
// A row puts a line into this text by replacing the first "[]" it finds. That works as long as
// items is the first field written as an empty list.
const std::string kQuoteOut =
    R"({"id":"q","profile_id":"p","client_id":null,"number":"DEV-2026-0001","subject":null,"status":"draft","issued_at":"2026-01-02","valid_until":null,"notes":null,"conditions":null,"total_ht":1200.0,"items":[],"pdf_path":null})";
// As with the quote, items is left to the rows. total_ht is an integer here and is expected back
// as 1500.0.
const std::string kInvoiceReq =
    R"("id":"f","profile_id":"p","number":"F-2026-0001","status":"issued","issued_at":"2026-01-02","total_ht":1500)";

// A fault inside a line is reported in the line's own terms, without the path to it: a quote whose
// only item lacks total gives "missing field `total`", and an item 7 gives "expected struct
// LineItem". Lines in array form and in object form may be mixed in one list, as the last Invoice
// row does.
TEST(Records, LinesQuotesInvoices) {
  // The reader does no arithmetic: qty 3 at unit_price 50 with total 1 is accepted and kept. An
  // empty client_id stays "" and does not turn into null. Keys the record lacks, such as tva_rate
  // or doc_type, vanish on writing. The Invoice with status 3 and client_id true reports the
  // boolean, as "client_id" sorts first, and Number with a capital leaves number missing.
  const Case cases[] = {
      {"LineItem", V, R"(["a",2,50,100])", kLine},
      {"LineItem", T, R"({"label":"a","qty":2,"unit_price":50,"total":100,"tva_rate":20,"category":"x","ref":"r","unit":"h"})", kLine},
      {"LineItem", V, R"({"label":"a","qty":3,"unit_price":50,"total":1})",
       R"({"label":"a","qty":3.0,"unit_price":50.0,"total":1.0})"},
      {"Quote", V, "{" + kQuoteReq + R"(,"items":[]})", kQuoteOut},
      {"Quote", V, "{" + kQuoteReq + R"(,"items":[["a",2,50,100]]})",
       std::string(kQuoteOut).replace(kQuoteOut.find("[]"), 2, "[" + kLine + "]")},
      {"Quote", V, "{" + kQuoteReq + R"(,"items":[{"label":"a","qty":2,"unit_price":50}]})", "missing field `total`"},
      {"Quote", V, "{" + kQuoteReq + R"(,"items":null})", "invalid type: null, expected a sequence"},
      {"Quote", V, "{" + kQuoteReq + R"(,"items":[7]})", "invalid type: integer `7`, expected struct LineItem"},
      {"Quote", V, R"({"id":"q"})", "missing field `profile_id`"},
      {"Quote", V, R"({"id":"q","profile_id":"p","status":"s","issued_at":"d","total_ht":1,"items":[]})", "missing field `number`"},
      {"Quote", V, R"(["q","p",null,"n",null,"s","d",null,null,null,1,[],null])",
       R"({"id":"q","profile_id":"p","client_id":null,"number":"n","subject":null,"status":"s","issued_at":"d","valid_until":null,"notes":null,"conditions":null,"total_ht":1.0,"items":[],"pdf_path":null})"},
      {"Quote", V, R"(["q","p",null,"n",null,"s","d",null,null,null,1,[]])", "invalid length 12, expected struct Quote with 13 elements"},
      {"Invoice", V, "{" + kInvoiceReq + R"(,"items":[],"doc_type":"avoir","client_code":"CL0001","tva_emission":true,"empreinte_sha256":"ab"})",
       R"({"id":"f","profile_id":"p","client_id":null,"quote_id":null,"number":"F-2026-0001","subject":null,"status":"issued","issued_at":"2026-01-02","due_at":null,"paid_at":null,"notes":null,"total_ht":1500.0,"items":[],"pdf_path":null})"},
      {"Invoice", V, "{" + kInvoiceReq + R"(,"items":null})", "invalid type: null, expected a sequence"},
      {"Invoice", V, R"({"total_ht":"1500"})", "invalid type: string \"1500\", expected f64"},
      {"Invoice", V, "{" + kInvoiceReq + R"(,"items":[],"client_id":""})",
       R"({"id":"f","profile_id":"p","client_id":"","quote_id":null,"number":"F-2026-0001","subject":null,"status":"issued","issued_at":"2026-01-02","due_at":null,"paid_at":null,"notes":null,"total_ht":1500.0,"items":[],"pdf_path":null})"},
      {"Invoice", V, R"({"id":"f","profile_id":"p","Number":"x","status":"s","issued_at":"d","total_ht":1,"items":[]})", "missing field `number`"},
      {"Invoice", V, R"({"status":3,"client_id":true})", "invalid type: boolean `true`, expected a string"},
      {"Invoice", V, R"({"id":"f","total_ht":"x"})", "invalid type: string \"x\", expected f64"},
      {"Invoice", V, R"(["f","p",null,null,"n",null,"s","d",null,null,null,1,[]])", "invalid length 13, expected struct Invoice with 14 elements"},
      {"Invoice", V, R"(["f","p",null,null,"n",null,"s","d",null,null,null,1,[],null,null])", "invalid length 15, expected fewer elements in array"},
      {"Invoice", V, R"(["f","p",null,null,"n",null,"s","d",null,null,null,1,[["a",2,50,100],{"label":"a","qty":2,"unit_price":50,"total":100}],null])",
       R"({"id":"f","profile_id":"p","client_id":null,"quote_id":null,"number":"n","subject":null,"status":"s","issued_at":"d","due_at":null,"paid_at":null,"notes":null,"total_ht":1.0,"items":[)" + kLine + "," + kLine + R"(],"pdf_path":null})"},
  };
  for (const auto& c : cases) check(c);
}

// Line items also travel as a JSON text of their own, through a pair of functions in records. This
// test fixes the exact text written and checks that reading follows the same rules as the text
// mode above.
TEST(Records, StoredItemsJson) {
  // The second label carries both an accented letter and quotation marks: the letter must be
  // written as it is, while the quotes need a backslash. The value 0.1 must come out in its short
  // form and not with the digits of its binary approximation.
  std::vector<records::LineItem> lines = {{"Conseil", 2, 50, 100}, {"Déplacement \"A/R\"", 1, 0.1, 0.1}};
  std::string text = records::write_line_items_json(lines);
  EXPECT_EQ(text, R"([{"label":"Conseil","qty":2.0,"unit_price":50.0,"total":100.0},{"label":"Déplacement \"A/R\"","qty":1.0,"unit_price":0.1,"total":0.1}])");
  auto back = records::read_line_items_json(text);
  // The result must hold a list before the next line looks into it; on failure the reader's own
  // message is printed.
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, lines);
  // No lines are written as an empty list. null is not an alternative spelling of that: the next
  // check has the reader refuse it.
  EXPECT_EQ(records::write_line_items_json({}), "[]");
  EXPECT_EQ(records::read_line_items_json("null").error(),
            "invalid type: null, expected a sequence at line 1 column 4");
  // One element is an array and the other an object with an unknown key x, whose list value has to
  // be skipped whole for the closing brackets to match.
  EXPECT_EQ(records::read_line_items_json(R"([["a",1,2,3],{"label":"b","qty":1,"unit_price":1,"total":1,"x":[]}])")->size(), 2u);
  // The column counts from the start of the whole text, not of the element: the second qty key
  // ends at character 27, and its value 2 plays no part.
  EXPECT_EQ(records::read_line_items_json(R"([{"label":"a","qty":1,"qty":2}])").error(),
            "duplicate field `qty` at line 1 column 27");
  // Both label and unit_price are missing; the first in field order is named. Column 20 is the
  // element's closing brace, not the list's bracket at 21.
  EXPECT_EQ(records::read_line_items_json(R"([{"total":1,"qty":1}])").error(),
            "missing field `label` at line 1 column 20");
}

TEST(Records, RevenueAndDeclaration) {
  // amount_net is negative and occurred_at is a month without a day. Both are accepted, since the
  // reader checks types and neither the sign of an amount nor the form of a date.
  const std::string req = R"("id":"r","profile_id":"p","source":"troc","amount_net":-12,"occurred_at":"2026-03","declarable":true)";
  // A present null and an absent key fail differently: amount_net null is an invalid type, but it
  // is a missing field when no key names it. When source and declarable are both absent, source is
  // reported, being earlier in field order. The row with occurred_at null also lacks amount_net,
  // and the null wins because absence is judged last. Of source 1 and amount_net "x", the latter
  // is reported, in key order.
  const Case cases[] = {
      {"RevenueEntry", V, "{" + req + "}",
       R"({"id":"r","profile_id":"p","source":"troc","source_label":null,"description":null,"amount_net":-12.0,"occurred_at":"2026-03","declarable":true,"invoice_id":null,"notes":null})"},
      {"RevenueEntry", V, R"({"amount_net":"100"})", "invalid type: string \"100\", expected f64"},
      {"RevenueEntry", V, R"({"id":"r","profile_id":"p","source":"s","occurred_at":null})", "invalid type: null, expected a string"},
      {"RevenueEntry", V, R"({"id":"r","profile_id":"p","source":"s","amount_net":null,"occurred_at":"d"})", "invalid type: null, expected f64"},
      {"RevenueEntry", V, R"({"id":"r","profile_id":"p","amount_net":0,"occurred_at":"d"})", "missing field `source`"},
      {"RevenueEntry", V, R"({"source":1,"amount_net":"x"})", "invalid type: string \"x\", expected f64"},
      {"RevenueEntry", V, R"({"declarable":0})", "invalid type: integer `0`, expected a boolean"},
      {"RevenueEntry", V, R"(["r","p","s",null,null,0,"d",false,null])", "invalid length 9, expected struct RevenueEntry with 10 elements"},
      {"RevenueEntry", V, R"(["r","p","s",null,null,0,"d",false,null,null,1])", "invalid length 11, expected fewer elements in array"},
      {"RevenueEntry", V, R"(["r","p","s",null,null,0,"d",false,"f",null])",
       R"({"id":"r","profile_id":"p","source":"s","source_label":null,"description":null,"amount_net":0.0,"occurred_at":"d","declarable":false,"invoice_id":"f","notes":null})"},
      {"Declaration", V, R"({"id":"d","profile_id":"p","period_label":"T3 2025","period_start":"a","period_end":"b","due_at":"c","ca_declared":1000,"amount_due":212.5,"status":"todo"})",
       R"({"id":"d","profile_id":"p","period_label":"T3 2025","period_start":"a","period_end":"b","due_at":"c","ca_declared":1000.0,"amount_due":212.5,"status":"todo","ref_number":null,"declared_at":null,"paid_at":null})"},
      {"Declaration", VL, "[]", "[]"},
  };
  for (const auto& c : cases) check(c);
}

// Which fields accept null follows from their type. messages in AiCreditsInput and content in
// AgenticTurn hold any JSON value, so null is a value like another and is written back. messages
// in ChatInput is a list of records and content in ChatMessage is a text, so null is refused for
// the one and a list for the other. Even a field that takes any value must be present:
// {"task":"chat"} is missing messages.
TEST(Records, CommandInputs) {
  // pass is left out so that one row can add it as "", which is accepted, and another can show
  // that without it the record is refused.
  const std::string mail = R"("host":"h","port":587,"user":"u","from":"f","secure":true,"to":"t","subject":"s","body_text":"b")";
  // AiCreditsInput may be cut short in array form: ["chat",[]] leaves the last three fields null,
  // and a fourth element 7 lands in max_tokens. ["chat"] is too short, and the message still names
  // 5 elements. FileInput has no such tolerance and wants its trailing null. For max_tokens,
  // 4294967296 is one above the u32 range and is an invalid value, whereas 4096.5 is an invalid
  // type. In the first PaMontantTaux row both numbers are wrong, and 120 is reported because
  // "montant" sorts before "taux".
  const Case cases[] = {
      {"EmailInput", V, "{" + mail + R"(,"pass":"","from_name":"Moi","label":1})",
       R"({"host":"h","port":587,"user":"u","pass":"","from":"f","from_name":"Moi","secure":true,"to":"t","subject":"s","body_text":"b","body_html":null,"attachment_path":null,"attachment_name":null})"},
      {"EmailInput", V, "{" + mail + "}", "missing field `pass`"},
      {"EmailInput", V, R"({"port":"587"})", "invalid type: string \"587\", expected u16"},
      {"EmailInput", V, R"({"port":null})", "invalid type: null, expected u16"},
      {"EmailInput", V, R"({"secure":1})", "invalid type: integer `1`, expected a boolean"},
      {"EmailInput", V, R"({"secure":"true"})", "invalid type: string \"true\", expected a boolean"},
      {"EmailInput", V, "[]", "invalid length 0, expected struct EmailInput with 13 elements"},
      {"PdfExportInput", V, R"(["<html/>","/tmp/a.pdf"])", R"({"html":"<html/>","out_path":"/tmp/a.pdf"})"},
      {"PdfExportInput", V, R"(["<html/>"])", "invalid length 1, expected struct PdfExportInput with 2 elements"},
      {"AiCreditsInput", V, R"({"task":"chat","messages":[]})",
       R"({"task":"chat","messages":[],"tools":null,"max_tokens":null,"proxy_url":null})"},
      {"AiCreditsInput", V, R"({"task":"chat","messages":[],"tools":null,"max_tokens":null})",
       R"({"task":"chat","messages":[],"tools":null,"max_tokens":null,"proxy_url":null})"},
      {"AiCreditsInput", V, R"({"task":"chat","messages":[],"max_tokens":4096,"tools":[{"b":1,"a":0}]})",
       R"({"task":"chat","messages":[],"tools":[{"a":0,"b":1}],"max_tokens":4096,"proxy_url":null})"},
      {"AiCreditsInput", V, R"({"max_tokens":4096.5})", "invalid type: floating point `4096.5`, expected u32"},
      {"AiCreditsInput", V, R"({"max_tokens":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {"AiCreditsInput", V, R"(["chat",[]])", R"({"task":"chat","messages":[],"tools":null,"max_tokens":null,"proxy_url":null})"},
      {"AiCreditsInput", T, R"(["chat",[],null,7])", R"({"task":"chat","messages":[],"tools":null,"max_tokens":7,"proxy_url":null})"},
      {"AiCreditsInput", V, R"(["chat"])", "invalid length 1, expected struct AiCreditsInput with 5 elements"},
      {"AiCreditsInput", T, R"(["chat"])", "invalid length 1, expected struct AiCreditsInput with 5 elements at line 1 column 8"},
      {"AiCreditsInput", V, R"(["chat",[],null,null,null,1])", "invalid length 6, expected fewer elements in array"},
      {"AiCreditsInput", V, R"({"task":"chat","messages":null})",
       R"({"task":"chat","messages":null,"tools":null,"max_tokens":null,"proxy_url":null})"},
      {"AiCreditsInput", V, R"({"task":"chat"})", "missing field `messages`"},
      {"ChatInput", V, R"({"provider":"claude","messages":null})", "invalid type: null, expected a sequence"},
      {"ChatInput", V, R"({"provider":"claude","messages":[5]})", "invalid type: integer `5`, expected struct ChatMessage"},
      {"ChatInput", V, R"({"provider":"claude","messages":[]})", R"({"provider":"claude","messages":[],"model":null})"},
      {"ChatMessage", V, R"({"role":"user","content":[{"type":"text"}]})", "invalid type: sequence, expected a string"},
      {"AgenticTurn", V, R"({"role":"user","content":[{"type":"text"}]})", R"({"role":"user","content":[{"type":"text"}]})"},
      {"AgenticTurn", V, R"({"role":"user","content":null})", R"({"role":"user","content":null})"},
      {"AgenticInput", V, R"({"provider":"claude","messages":[]})", "missing field `tools`"},
      {"AgenticInput", V, R"({"provider":"claude","messages":[],"tools":[]})", R"({"provider":"claude","messages":[],"tools":[],"model":null})"},
      {"AgenticInput", V, R"({"provider":"p","messages":[],"tools":[1]})", "invalid type: integer `1`, expected struct ToolDefinition"},
      {"FileInput", V, R"(["b64","image/png",null])", R"({"file_b64":"b64","media_type":"image/png","extra_context":null})"},
      {"FileInput", V, R"(["b64","image/png"])", "invalid length 2, expected struct FileInput with 3 elements"},
      {"PaMontantTaux", VL, R"([{"taux":20,"montant":120}])", "invalid type: integer `120`, expected a string"},
      {"PaMontantTaux", VL, R"([{"taux":"20.00","montant":"120.00"},["5.50","10.55"]])",
       R"([{"taux":"20.00","montant":"120.00"},{"taux":"5.50","montant":"10.55"}])"},
      {"PaMontantTaux", VL, "[]", "[]"},
      {"PaMontantTaux", VL, "[5]", "invalid type: integer `5`, expected struct PaMontantTaux"},
      {"PaMontantTaux", VL, R"({"taux":"1"})", "invalid type: map, expected a sequence"},
      {"ToolDefinition", V, R"({"name":"t","description":"d","input_schema":{"type":"object","properties":{}}})",
       R"({"name":"t","description":"d","input_schema":{"properties":{},"type":"object"}})"},
      {"ToolDefinition", V, R"(["t","d"])", "invalid length 2, expected struct ToolDefinition with 3 elements"},
      {"VoiceInput", V, R"({"Transcript":"x"})", "missing field `transcript`"},
      {"VoiceInput", V, "[]", "invalid length 0, expected struct VoiceInput with 1 element"},
      {"ProposalInput", V, "[]", "invalid length 0, expected struct ProposalInput with 1 element"},
      {"ProposalEditInput", V, R"([null,"plus court"])", R"({"current":null,"instruction":"plus court"})"},
      {"ProposalEditInput", V, "7", "invalid type: integer `7`, expected struct ProposalEditInput"},
  };
  for (const auto& c : cases) check(c);
}

// Replies are read from text, so each failure here carries a position. AccountStatus is the
// lenient one: {}, [] and [true] are all accepted, with false or null for what is absent. Leniency
// covers absence and not null, so {"connected":null} is refused. The Subscription inside it is
// strict again: {} lacks active, and an array needs its 3 elements.
TEST(Records, ServiceReplies) {
  // What follows connected in an AccountStatus with nothing else set, closing brace included. A
  // row puts only the opening brace and connected in front of it.
  const std::string none = R"("email":null,"subscription":null,"credits_balance":null,"device_label":null,"offline":false,"error":null,"from_cache":false,"cached_at":null})";
  // Integers beyond the range fail in two ways. For expires_in, 18446744073709551615 is the
  // largest u64 and is kept exactly; one more no longer fits an integer and is read as the
  // floating point 1.8446744073709552e19, hence an invalid type. For credits_balance,
  // 9223372036854775808 is one too many for i64 but still fits u64, so it stays an integer and is
  // an invalid value. 3600.0 and 3.6e3 are refused for expires_in although they are whole.
  const Case cases[] = {
      {"TokenResponse", T, R"({"access_token":"a","refresh_token":"r","expires_in":3600,"scope":"s"})", R"({"access_token":"a"})"},
      {"TokenResponse", T, R"({"scope":"s"})", "missing field `access_token` at line 1 column 13"},
      {"TokenResponse", T, R"({"access_token":null})", "invalid type: null, expected a string at line 1 column 20"},
      {"TokenResponse", T, R"({"access_token":"a","access_token":"a"})", "duplicate field `access_token` at line 1 column 34"},
      {"TokenResponse", T, R"(["a"])", R"({"access_token":"a"})"},
      {"TokenResponse", T, "[]", "invalid length 0, expected struct TokenResponse with 1 element at line 1 column 2"},
      {"TokenResponse", T, R"(["a","b"])", "trailing characters at line 1 column 6"},
      {"TokenResponse", T, R"(["a",])", "trailing comma at line 1 column 6"},
      {"FullTokenResponse", T, R"({"access_token":"a"})", R"({"access_token":"a","refresh_token":null,"expires_in":null})"},
      {"FullTokenResponse", T, R"({"access_token":"a","refresh_token":null,"expires_in":null})", R"({"access_token":"a","refresh_token":null,"expires_in":null})"},
      {"FullTokenResponse", T, R"({"access_token":"a","refresh_token":"","expires_in":0})", R"({"access_token":"a","refresh_token":"","expires_in":0})"},
      {"FullTokenResponse", T, R"({"access_token":"a","expires_in":18446744073709551615})", R"({"access_token":"a","refresh_token":null,"expires_in":18446744073709551615})"},
      {"FullTokenResponse", T, R"({"access_token":"a","expires_in":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 35"},
      {"FullTokenResponse", T, R"({"access_token":"a","expires_in":3600.0})", "invalid type: floating point `3600.0`, expected u64 at line 1 column 39"},
      {"FullTokenResponse", T, R"({"access_token":"a","expires_in":3.6e3})", "invalid type: floating point `3600.0`, expected u64 at line 1 column 38"},
      {"FullTokenResponse", T, R"({"access_token":"a","expires_in":"3600"})", "invalid type: string \"3600\", expected u64 at line 1 column 39"},
      {"FullTokenResponse", T, R"({"access_token":"a","expires_in":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 53"},
      {"FullTokenResponse", T, R"(["a",null,3600])", R"({"access_token":"a","refresh_token":null,"expires_in":3600})"},
      {"FullTokenResponse", T, R"(["a"])", "invalid length 1, expected struct FullTokenResponse with 3 elements at line 1 column 5"},
      {"FullTokenResponse", T, R"(["a","b"])", "invalid length 2, expected struct FullTokenResponse with 3 elements at line 1 column 9"},
      {"AccountStatus", T, "{}", R"({"connected":false,)" + none},
      {"AccountStatus", T, "[]", R"({"connected":false,)" + none},
      {"AccountStatus", T, "[true]", R"({"connected":true,)" + none},
      {"AccountStatus", T, R"([false,null,null,null,null,false,null,false,null,1])", "trailing characters at line 1 column 50"},
      {"AccountStatus", T, R"({"connected":null})", "invalid type: null, expected a boolean at line 1 column 17"},
      {"AccountStatus", T, R"({"offline":null})", "invalid type: null, expected a boolean at line 1 column 15"},
      {"AccountStatus", T, R"({"connected":true,"extra":[1,{"a":2}]})", R"({"connected":true,)" + none},
      {"AccountStatus", T, R"({"subscription":null})", R"({"connected":false,)" + none},
      {"AccountStatus", T, R"({"subscription":{}})", "missing field `active` at line 1 column 18"},
      {"AccountStatus", T, R"({"subscription":{"active":true}})",
       R"({"connected":false,"email":null,"subscription":{"active":true,"status":null,"expires_at":null},"credits_balance":null,"device_label":null,"offline":false,"error":null,"from_cache":false,"cached_at":null})"},
      {"AccountStatus", T, R"({"subscription":[false,"x","y"]})",
       R"({"connected":false,"email":null,"subscription":{"active":false,"status":"x","expires_at":"y"},"credits_balance":null,"device_label":null,"offline":false,"error":null,"from_cache":false,"cached_at":null})"},
      {"AccountStatus", T, R"({"subscription":[false,"x"]})", "invalid length 2, expected struct Subscription with 3 elements at line 1 column 27"},
      {"AccountStatus", T, R"({"credits_balance":-5})",
       R"({"connected":false,"email":null,"subscription":null,"credits_balance":-5,"device_label":null,"offline":false,"error":null,"from_cache":false,"cached_at":null})"},
      {"AccountStatus", T, R"({"credits_balance":12.5})", "invalid type: floating point `12.5`, expected i64 at line 1 column 23"},
      {"AccountStatus", T, R"({"credits_balance":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 38"},
      {"AccountStatus", T, R"({"credits_balance":"5"})", "invalid type: string \"5\", expected i64 at line 1 column 22"},
      {"AccountStatus", T, "null", "invalid type: null, expected struct AccountStatus at line 1 column 4"},
      {"AccountStatus", T, R"({"email":"a","email":"b"})", "duplicate field `email` at line 1 column 20"},
  };
  for (const auto& c : cases) check(c);
}

TEST(Records, AiReplies) {
  records::AgenticReply turn;
  turn.text = "ok";
  turn.stop_reason = "end_turn";
  // role is set before content below, yet the expected text has content first: a JSON value is
  // written with sorted keys, while the record around it keeps its field order.
  turn.raw_assistant_message = json::Value::object();
  turn.raw_assistant_message["role"] = "assistant";
  turn.raw_assistant_message["content"] = json::Value::array();
  EXPECT_EQ(json::to_text(turn),
            R"({"text":"ok","tool_calls":[],"stop_reason":"end_turn","raw_assistant_message":{"content":[],"role":"assistant"}})");
  // An emptied text must still be written as "", since text is not an optional field that could
  // become null.
  turn.text.clear();
  // A tool call whose input is a null value keeps its input key, written as null, rather than
  // dropping it.
  turn.tool_calls.push_back({"tu_1", "lister_clients", nullptr});
  EXPECT_EQ(json::to_text(turn),
            R"({"text":"","tool_calls":[{"id":"tu_1","name":"lister_clients","input":null}],"stop_reason":"end_turn","raw_assistant_message":{"content":[],"role":"assistant"}})");

  // A reply nobody has filled in must already write choices as a list and credits as an object of
  // zeros, so that whoever reads it finds the same shapes as in a full reply.
  records::AiCreditsReply reply;
  EXPECT_EQ(json::to_text(reply), R"({"choices":[],"credits":{"spent":0,"balance":0}})");
  // The keys are given as message, finish_reason, index and come out sorted. Credits, being a
  // record, keeps spent before balance, although "balance" would sort first.
  reply.choices = *json::parse(R"([{"message":{"role":"assistant","content":"x"},"finish_reason":"stop","index":0}])");
  reply.credits = {2, -3};
  EXPECT_EQ(json::to_text(reply),
            R"({"choices":[{"finish_reason":"stop","index":0,"message":{"content":"x","role":"assistant"}}],"credits":{"spent":2,"balance":-3}})");
}

TEST(Records, NonFiniteDoublesWriteNullAndAreRefusedBack) {
  // qty is not a number and unit_price is infinite; JSON can write neither. total is finite and
  // shows that the rest of the line is unaffected.
  records::LineItem line{"x", std::nan(""), std::numeric_limits<double>::infinity(), 1};
  std::string text = json::to_text(line);
  EXPECT_EQ(text, R"({"label":"x","qty":null,"unit_price":null,"total":1.0})");
  // Writing such a line loses the value for good: null is no f64, so the text does not read back.
  // qty is the first one met, and its null ends at column 23.
  EXPECT_EQ(json::from_text<records::LineItem>(text).error(),
            "invalid type: null, expected f64 at line 1 column 23");
  // Building a value directly has to follow the same rule as writing text, otherwise the two paths
  // would differ on such records.
  auto v = json::to_value(line);
  EXPECT_TRUE(v["qty"].is_null());
}

// Field types read alone, as the command layer reads its plain arguments.
TEST(FieldTypes, ReadAloneFromValues) {
  // Parses and unwraps in one step, so the texts given to it must be valid JSON; the failures
  // under test come from from_value and not from here.
  auto v = [](const char* t) { return *json::parse(t); };
  EXPECT_EQ(json::from_value<std::string>(v("null")).error(), "invalid type: null, expected a string");
  EXPECT_EQ(*json::from_value<std::string>(v("\"\"")), "");
  // Two layers are at work: the outer result must be a success, and has_value asks the optional
  // within it. null succeeds and holds nothing.
  EXPECT_FALSE(json::from_value<std::optional<std::uint64_t>>(v("null"))->has_value());
  // Once the value is not null, an optional behaves as its inner type, and the message names u64
  // without a word on the optional.
  EXPECT_EQ(json::from_value<std::optional<std::uint64_t>>(v("-3")).error(), "invalid value: integer `-3`, expected u64");
  EXPECT_EQ(json::from_value<std::optional<std::uint64_t>>(v("3.0")).error(), "invalid type: floating point `3.0`, expected u64");
  // This is 2 to the 63rd, one above the largest i64. The negative number of the same size, tested
  // next, is the smallest i64 and must be read exactly.
  EXPECT_EQ(json::from_value<std::int64_t>(v("9223372036854775808")).error(),
            "invalid value: integer `9223372036854775808`, expected i64");
  EXPECT_EQ(*json::from_value<std::int64_t>(v("-9223372036854775808")), INT64_MIN);
  // 0 and 255 are the ends of the range and pass; the failure names the third element's value but
  // not its index.
  EXPECT_EQ(json::from_value<std::vector<std::uint8_t>>(v("[0,255,256]")).error(),
            "invalid value: integer `256`, expected u8");
  // Bytes are taken as a list of numbers: a text is refused and not read as characters or as an
  // encoding.
  EXPECT_EQ(json::from_value<std::vector<std::uint8_t>>(v("\"ab\"")).error(),
            "invalid type: string \"ab\", expected a sequence");
  EXPECT_EQ(json::from_value<std::vector<json::Value>>(v("[1,\"a\",null]"))->size(), 3u);
  EXPECT_EQ(json::from_value<bool>(v("0")).error(), "invalid type: integer `0`, expected a boolean");
  // A minus sign alone does not make a number unfit for an unsigned type: -0 is read as 0 in text
  // and in value mode, while -1 below is out of range.
  EXPECT_EQ(*json::from_text<std::uint16_t>("-0"), 0);
  EXPECT_EQ(*json::from_value<std::uint16_t>(v("-0")), 0);
  EXPECT_EQ(json::from_text<std::uint16_t>("-1").error(), "invalid value: integer `-1`, expected u16 at line 1 column 2");
}

TEST(FieldTypes, OptionalRecordAndListsWrite) {
  // An optional that holds nothing is written as null, whatever it would have held. The last check
  // is the counterpart: one that holds an empty text writes "" and so stays distinct from nothing.
  EXPECT_EQ(json::to_text(std::optional<records::Profile>{}), "null");
  EXPECT_EQ(json::to_text(std::vector<records::Declaration>{}), "[]");
  // The counterpart of the byte reading above: each byte becomes a decimal number in a list.
  EXPECT_EQ(json::to_text(std::vector<std::uint8_t>{0, 7, 255}), "[0,7,255]");
  EXPECT_EQ(json::to_text(std::optional<std::string>{""}), "\"\"");
}

// Reading what the writer wrote gives the same record, in both modes.
template <class R>
void round_trip(const R& rec) {
  // The record comes back along three paths: from the text, from the value parsed out of that
  // text, and from the value built without any text. A fault in the writer breaks the first two, a
  // fault in to_value the third alone, so the check that fails tells where to look. An ASSERT here
  // ends this record's checks, and the calling test goes on with the next record.
  std::string text = json::to_text(rec);
  auto from_text = json::from_text<R>(text);
  ASSERT_TRUE(from_text) << text << ": " << from_text.error();
  EXPECT_EQ(*from_text, rec) << text;
  auto value = json::parse(text);
  ASSERT_TRUE(value);
  auto from_value = json::from_value<R>(*value);
  ASSERT_TRUE(from_value) << from_value.error();
  EXPECT_EQ(*from_value, rec) << text;
  auto via_value = json::from_value<R>(json::to_value(rec));
  ASSERT_TRUE(via_value) << via_value.error();
  EXPECT_EQ(*via_value, rec);
  // A list of it, too.
  std::vector<R> list{rec, R{}};
  // The list pairs the record with a default-made R, so a type used here must be default
  // constructible, and its default state must itself write to something that reads back equal. A
  // field whose default writes as null but does not accept null would fail here.
  auto list_back = json::from_text<std::vector<R>>(json::to_text(list));
  ASSERT_TRUE(list_back) << list_back.error();
  EXPECT_EQ(*list_back, list);
}

TEST(Records, WriteThenReadIsTheIdentity) {
  using namespace records;
  // Holds the characters a writer can get wrong: the quote, the backslash, control characters with
  // a short escape, one without (\x01), \x7f, and UTF-8 sequences of two and four bytes. A \x
  // escape in C++ swallows each hex digit that follows, so the character after \x7f must not be
  // one.
  const std::string odd = "«\"\\/\b\f\n\r\t\x01\x7f» é 😀";
  // The initialisers are positional, here and below: a field moved or inserted in the record
  // shifts the values after it, and neighbours of one type would still compile. The rates 1e-7 and
  // 1e16 are of sizes often written with an exponent.
  round_trip(Profile{"p", odd, "", "micro", std::nullopt, "123", std::nullopt, "62.01Z", "1 rue", "FR76", "BIC", "Banque", true, 0.212, 1e-7, 1e16, true, "monthly"});
  round_trip(Client{"", "p", odd, std::nullopt, "a@b.fr", "", "x", "Lyon", "69001", "FR", "1", "n", "t", true});
  // 0.30000000000000004 is what 0.1 + 0.2 gives in doubles and needs 17 digits; a writer stopping
  // at 15 would produce 0.3 and the comparison would fail. -5e-324 is the double nearest to zero
  // on the negative side, and 1e300 lies near the other end of the range.
  round_trip(Quote{"q", "p", "c", "DEV-2026-0001", odd, "sent", "2026-01-01", std::nullopt, "", std::nullopt, -0.0,
                   {{"a", 0.1, 0.2, 0.30000000000000004}, {odd, 1e300, -5e-324, 123456789.125}}, "/tmp/q.pdf"});
  round_trip(Invoice{"i", "p", std::nullopt, "q", "F-1", std::nullopt, "paid", "d", "d2", "d3", odd, 1500, {}, std::nullopt});
  round_trip(RevenueEntry{"r", "p", "service", std::nullopt, odd, -12.5, "2026-02", false, "i", std::nullopt});
  round_trip(Declaration{"d", "p", "T3 2025", "a", "b", "c", 1000, 212.5, "paid", "ref", std::nullopt, "t"});
  round_trip(PdfExportInput{odd, "/tmp/x.pdf"});
  // 65535 is the largest port a u16 holds. The empty pass and the absent from_name must come back
  // as different things.
  round_trip(EmailInput{"smtp", 65535, "u", "", "f", std::nullopt, true, "t", "s", odd, "<p>", "/a", "a.pdf"});
  round_trip(PaMontantTaux{"20.00", "120.00"});
  // tools is an empty list here and absent in the next record; the two must not be merged.
  // max_tokens is the largest u32.
  round_trip(AiCreditsInput{"chat", *json::parse(R"([{"role":"user","content":"x"}])"), json::Value::array(), 4294967295u, " "});
  round_trip(AiCreditsInput{"t", nullptr, std::nullopt, std::nullopt, std::nullopt});
  round_trip(VoiceInput{odd});
  round_trip(FileInput{"QUJD", "application/pdf", std::nullopt});
  round_trip(ProposalInput{""});
  // The value nests each kind JSON has, with a negative integer beside a fraction, and gives its
  // keys out of order. Equality of objects does not depend on that order, so sorting them on
  // writing does no harm.
  round_trip(ProposalEditInput{*json::parse(R"({"z":[1,-2,3.5,"x",null,true,{}],"a":{}})"), "i"});
  round_trip(ChatInput{"claude", {{"user", odd}, {"assistant", ""}}, std::nullopt});
  round_trip(AgenticInput{"openai", {{"user", *json::parse(R"([{"type":"text","text":"x"}])")}},
                          {{"t", "d", *json::parse(R"({"type":"object","properties":{}})")}}, "m"});
  round_trip(TokenResponse{odd});
  // The largest u64 would change if it passed through a double, which has 53 bits of precision.
  round_trip(FullTokenResponse{"a", "", 18446744073709551615u});
  // The smallest i64 is spelt as a subtraction because C++ reads the minus sign apart from the
  // digits, and 9223372036854775808 alone does not fit a signed 64-bit integer. The nested
  // Subscription is present with its last field absent, so both states of an optional occur at two
  // depths.
  round_trip(AccountStatus{true, "a@b.fr", Subscription{true, "active", std::nullopt}, -9223372036854775807 - 1, "PC", true, odd, true, "t"});
  // The two tool calls cover an input that is null and one that is an object, and their order in
  // the list has to survive.
  round_trip(AgenticReply{"", {{"id", "n", nullptr}, {"i2", "n2", *json::parse(R"({"b":1,"a":2})")}}, "tool_use", json::Value::object()});
  round_trip(AiCreditsReply{json::Value::array(), {5, -3}});
}

}  // namespace
