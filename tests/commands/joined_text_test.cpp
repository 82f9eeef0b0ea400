// A long text argument posted beside the call's header, unescaped: read as
// the very text the same argument gives when it is escaped inside the header,
// and a malformed pair refused with a French sentence.
#include <gtest/gtest.h>

#include "lib/dispatcher.h"
#include "shell/headless.h"
#include "shell/message.h"

namespace l = calvorin::lib;
namespace shell = calvorin::shell;
using nlohmann::json;

namespace {

// "raw" names the argument that the joined text fills, here "valeur"; the text itself travels
// outside this header.
const std::string kHeader =
    R"({"cmd":"stockage_ecrire","token":"t","args":{"cle":"calvorin.local_invoices"},"raw":"valeur"})";

// The outcome of reading one call: args is meant to be used when refusal is empty.
struct Read {
  std::optional<std::string> refusal;
  l::Args args;
};

// Goes from a parsed message to typed arguments the way a call does: the message's fields are
// copied into a Call, then read against the parameters declared for its command.
Read read_call(shell::App& app, const shell::Message& m) {
  shell::Call call;
  call.command = m.cmd;
  call.args_in_message = m.args;
  call.raw_key = m.raw_key;
  call.raw_text = m.raw;
  call.app = &app;
  Read r;
  r.refusal = l::read_args(call, l::command_params(m.cmd), r.args);
  return r;
}

TEST(JoinedText, ReadAsTheEscapedArgumentWouldBe) {
  shell::HeadlessApp app;
  // Builds a JSON array of 20000 objects full of quotation marks, so the escaped form differs a
  // lot from the joined one. Each object ends with a comma, and the final null closes the list
  // correctly.
  std::string large = "[";
  for (int i = 0; i < 20000; ++i) large += R"({"n":"Facture \")" + std::to_string(i) + R"(\" – 1 200,00 €"},)";
  large += "null]";
  const std::string values[] = {
      "",
      "[]",
      R"(il a dit "bonjour")",
      R"(C:\dossier\nouveau \\ \" \u0041)",
      "ligne\xe2\x80\xa8paragraphe\xe2\x80\xa9fin",  // U+2028, U+2029
      "\xf0\x9f\x98\x80 \xf0\x9d\x84\x9e",           // outside the BMP
      std::string("avant\0apr\xc3\xa8s\n\t\x01", 14),
      large,
  };
  // Each value is sent twice, joined and then escaped, and both readings must give the same text.
  for (const auto& value : values) {
    auto framed = shell::read_message(kHeader, value);
    ASSERT_TRUE(framed.message) << framed.error;
    EXPECT_EQ(framed.message->raw_key, "valeur");
    auto joined = read_call(app, *framed.message);
    ASSERT_FALSE(joined.refusal) << *joined.refusal;
    // Positions count from 1 in these checks: 1 is "cle" and 2 is "valeur".
    EXPECT_EQ(joined.args.text(1), "calvorin.local_invoices");
    EXPECT_EQ(joined.args.text(2), value);

    // The same call as one message: dump() escapes the value inside the arguments, and no raw key
    // is given.
    json whole = {{"cmd", "stockage_ecrire"}, {"args", {{"cle", "calvorin.local_invoices"}, {"valeur", value}}}};
    std::string text = whole.dump();
    auto plain = shell::read_message(text);
    ASSERT_TRUE(plain.message);
    auto escaped = read_call(app, *plain.message);
    ASSERT_FALSE(escaped.refusal);
    EXPECT_EQ(escaped.args.text(2), joined.args.text(2));
  }
}

TEST(JoinedText, MalformedPairsAreRefusedInFrench) {
  const std::string unnamed = "Appel mal formé : le texte joint n'est rattaché à aucun argument.";
  const std::string not_object = "Appel mal formé : les arguments d'un appel avec texte joint ne forment pas un objet.";
  const std::string twice = "Appel mal formé : l'argument « valeur » est donné deux fois.";
  const std::string not_utf8 = "Appel mal formé : le texte joint n'est pas de l'UTF-8 valide.";
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {R"({"cmd":"stockage_ecrire","args":{"cle":"k"}})", "v", unnamed},
      {R"({"cmd":"stockage_ecrire","args":{"cle":"k"},"raw":5})", "v", unnamed},
      {R"({"cmd":"stockage_ecrire","args":{"cle":"k"},"raw":""})", "v", unnamed},
      {R"({"cmd":"stockage_ecrire","raw":"valeur","args":{"cle":"k"},"raw":null})", "v", unnamed},
      {R"({"cmd":"stockage_ecrire","args":["k"],"raw":"valeur"})", "v", not_object},
      {R"({"cmd":"stockage_ecrire","args":"k","raw":"valeur"})", "v", not_object},
      {R"({"cmd":"stockage_ecrire","args":{"cle":"k","valeur":"v"},"raw":"valeur"})", "v", twice},
      {R"({"cmd":"stockage_ecrire","args":{"cle":"k","val\u0065ur":"v"},"raw":"valeur"})", "v", twice},
      {kHeader, "\xff", not_utf8},
      {kHeader, "a\xed\xa0\x80", not_utf8},    // a surrogate
      {kHeader, "\xc0\xaf", not_utf8},         // overlong
      {kHeader, "12345678\xe2\x82", not_utf8}, // cut short after an ASCII run
      {kHeader, "\xf4\x90\x80\x80", not_utf8}, // beyond U+10FFFF
      {R"({"args":{},"raw":"valeur"})", "v", "Appel mal formé."},
      {R"({"cmd":"stockage_ecrire","raw":"valeur")", "v", "EOF while parsing an object at line 1 column 39"},
  };
  for (const auto& [header, raw, error] : cases) {
    auto r = shell::read_message(header, raw);
    // A refusal leaves no message at all, so a malformed call cannot go on to read_call.
    EXPECT_FALSE(r.message) << header;
    EXPECT_EQ(r.error, error) << header;
  }
}

TEST(JoinedText, OtherKindsAndKeysReadItAsAText) {
  shell::HeadlessApp app;
  // Null arguments stand for none: the other keys are then missing.
  auto bare = shell::read_message(R"({"cmd":"stockage_ecrire","args":null,"raw":"valeur"})", "v");
  ASSERT_TRUE(bare.message) << bare.error;
  // Both keys could be suspected here, but "valeur" is supplied by the joined text, so "cle" is
  // the one reported.
  EXPECT_EQ(*read_call(app, *bare.message).refusal,
            "invalid args `cle` for command `stockage_ecrire`: command stockage_ecrire missing required key cle");
  // A key no parameter reads is left aside, like any unknown key.
  auto other = shell::read_message(R"({"cmd":"stockage_ecrire","args":{"cle":"k"},"raw":"autre"})", "v");
  ASSERT_TRUE(other.message);
  // The joined text went to "autre", and nothing is put in its place for "valeur".
  EXPECT_EQ(*read_call(app, *other.message).refusal,
            "invalid args `valeur` for command `stockage_ecrire`: command stockage_ecrire missing required key valeur");
  // A parameter of another kind refuses it as the text value it stands for.
  auto flag = shell::read_message(R"({"cmd":"sauvegarde_ecrire","args":{"contenu":"{}"},"raw":"avantRestauration"})",
                                  "oui");
  ASSERT_TRUE(flag.message);
  // The word is not converted: a joined text has the type string, whatever the parameter expects.
  EXPECT_EQ(*read_call(app, *flag.message).refusal,
            "invalid args `avantRestauration` for command `sauvegarde_ecrire`: invalid type: string \"oui\", expected a "
            "boolean");
  auto optional = shell::read_message(R"({"cmd":"sauvegarde_ecrire","args":{"contenu":"{}"},"raw":"dossier"})", "/d");
  ASSERT_TRUE(optional.message);
  // An optional text parameter accepts the joined text just as a required one does.
  auto read = read_call(app, *optional.message);
  ASSERT_FALSE(read.refusal) << *read.refusal;
  EXPECT_EQ(read.args.opt_text(1), "/d");
}

}  // namespace
