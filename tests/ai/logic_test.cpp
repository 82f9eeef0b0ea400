// The rules of the AI area that need no network: credits, JSON extraction,
// base64, the indented writer, the messages and the address guard.
#include <gtest/gtest.h>

#include "ai/ai.h"

namespace calvorin::ai {
namespace {

using nlohmann::json;

TEST(Credits, OnlyWholeNumbersThatFitCount) {
  struct Case {
    const char* credits;
    std::int64_t spent, balance;
  } cases[] = {
      {R"({"spent":3,"balance":97})", 3, 97},
      {R"({"spent":-2,"balance":0})", -2, 0},
      {R"({"spent":1.5,"balance":"40"})", 0, 0},
      {R"({"spent":9223372036854775807,"balance":9223372036854775808})", 9223372036854775807, 0},
      {R"({"spent":2.0})", 0, 0},
      {R"(null)", 0, 0},
      {R"([1,2])", 0, 0},
  };
  for (const auto& c : cases) {
    auto info = credits_of(json::parse(c.credits));
    EXPECT_EQ(info.spent, c.spent) << c.credits;
    EXPECT_EQ(info.balance, c.balance) << c.credits;
  }
  auto reply = credits_reply(json::parse(R"({"choices":{"a":1}})"));
  EXPECT_EQ(reply.choices, json::parse(R"({"a":1})"));
  EXPECT_EQ(reply.credits.balance, 0);
  EXPECT_EQ(credits_reply(nullptr).choices, json::array());
}

TEST(ExtractJsonReply, Table) {
  struct Case {
    std::string reply;
    std::optional<std::string> value;  // nullopt: fails
  } cases[] = {
      {"{\"a\":1}", "{\"a\":1}"},
      {"  \n{\"a\":1}\n  ", "{\"a\":1}"},
      {"```json\n{\"a\":1}\n```", "{\"a\":1}"},
      {"```JSON\n{\"a\":1}\n```", "{\"a\":1}"},
      {"```\n\n[1,2]``````", "[1,2]"},
      {"Voici : {\"a\":\"}{\\\"\"} et voilà.", "{\"a\":\"}{\\\"\"}"},
      {"{\"a\":1,} {\"b\":2}", std::nullopt},
      {"[1,2]", "[1,2]"},
      {"\"texte\"", "\"texte\""},
      {"42", "42"},
      {"{\"a\":{\"b\":1}", std::nullopt},
      {"", std::nullopt},
      {"rien ici", std::nullopt},
      {"{\"a\":1} ```", "{\"a\":1}"},
      {"\u00a0{\"a\":1}\u3000", "{\"a\":1}"},
  };
  for (const auto& c : cases) {
    auto r = extract_json_reply(c.reply);
    if (!c.value) {
      ASSERT_FALSE(r.ok()) << c.reply;
      EXPECT_EQ(r.error(), kNoJson);
    } else {
      ASSERT_TRUE(r.ok()) << c.reply;
      EXPECT_EQ(r.value(), json::parse(*c.value)) << c.reply;
    }
  }
}

TEST(StrictBase64, Table) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"", true},          {"QQ==", true},       {"QUI=", true},    {"QUJD", true},
      {"QR==", false},     {"QUJ=", false},      {"QQ", false},     {"QQ=", false},
      {"QU JD", false},    {"QUJD\n", false},    {"QUJD\nQUJD", false}, {"QU-_", false},
      {"====", false},     {"Q===", false},      {"QQ==QUJD", false}, {"+/+/", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_strict_base64(c.text), c.ok) << c.text;
}

TEST(IndentedWriter, MembersInByteOrderAnyValue) {
  EXPECT_EQ(write_indented(json::parse(R"({"title":"T","client":"C","b":[1,2.5,{}],"a":[],"z":null})")),
            "{\n  \"a\": [],\n  \"b\": [\n    1,\n    2.5,\n    {}\n  ],\n  \"client\": \"C\",\n  \"title\": \"T\",\n"
            "  \"z\": null\n}");
  EXPECT_EQ(write_indented(json("é\"\n")), "\"é\\\"\\n\"");
  EXPECT_EQ(write_indented(json(12)), "12");
  EXPECT_EQ(write_indented(json::parse(R"({"B":1,"a":{"y":true,"x":-3}})")),
            "{\n  \"B\": 1,\n  \"a\": {\n    \"x\": -3,\n    \"y\": true\n  }\n}");
}

TEST(Prompts, ByteCountsAndShape) {
  EXPECT_EQ(kQuoteExtractionPrompt.size(), 2038u);
  EXPECT_EQ(kProposalPrompt.size(), 1343u);
  EXPECT_EQ(kProposalEditPrompt.size(), 1771u);
  EXPECT_TRUE(kQuoteExtractionPrompt.ends_with("\"prestation\"\n"));
  EXPECT_FALSE(kProposalPrompt.ends_with("\n"));
  EXPECT_FALSE(kProposalEditPrompt.ends_with("\n"));
}

TEST(Messages, VoiceFileProposal) {
  auto voice = quote_from_voice_messages("  pose  ");
  EXPECT_EQ(voice[0]["role"], "system");
  EXPECT_EQ(voice[1]["content"], "Voici une dictée. Extrais le devis au format JSON requis.\n\n---\n  pose  \n---");

  auto pdf = quote_from_file_messages("QQ==", "application/pdf", std::string("  en euros "));
  ASSERT_TRUE(pdf.ok());
  auto& parts = pdf.value()[1]["content"];
  EXPECT_TRUE(parts[0]["text"].get<std::string>().ends_with(
      "structuré).\n\nInstruction supplémentaire de l'utilisateur :\nen euros"));
  EXPECT_EQ(parts[1], json::parse(R"({"type":"file","file":{"filename":"document.pdf",
                                      "file_data":"data:application/pdf;base64,QQ=="}})"));
  auto image = quote_from_file_messages("", "APPLICATION/PDF", std::string("   "));
  ASSERT_TRUE(image.ok());
  EXPECT_EQ(image.value()[1]["content"][1],
            json::parse(R"({"type":"image_url","image_url":{"url":"data:APPLICATION/PDF;base64,"}})"));
  EXPECT_TRUE(image.value()[1]["content"][0]["text"].get<std::string>().ends_with("structuré)."));
  auto bad = quote_from_file_messages("QQ=\n=", "image/png", std::nullopt);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Base64 invalide");

  EXPECT_EQ(proposal_from_brief_messages("")[1]["content"],
            "Brief de l'utilisateur pour la proposition à générer :\n---\n\n---\n\nGénère le JSON.");
  auto edit = proposal_edit_messages(json::parse(R"({"title":"T","client":"C"})"), "plus sobre");
  EXPECT_EQ(edit[1]["content"],
            "Proposition actuelle (JSON) :\n```\n{\n  \"client\": \"C\",\n  \"title\": \"T\"\n}\n```\n\n"
            "Instruction de l'utilisateur :\nplus sobre\n\nRenvoie le JSON modifié complet.");
  EXPECT_EQ(proposal_edit_messages(json("texte"), "x")[1]["content"].get<std::string>().substr(34, 9), "\"texte\"\n`");
}

TEST(ProxyBody, MembersInOrder) {
  auto msgs = json::parse(R"([{"role":"user","content":"x"}])");
  EXPECT_EQ(proxy_request_body("chat", msgs, json(nullptr), std::nullopt, false),
            R"({"task":"chat","messages":[{"content":"x","role":"user"}]})");
  EXPECT_EQ(proxy_request_body("quote", msgs, std::nullopt, 2048, true),
            R"({"task":"quote","messages":[{"content":"x","role":"user"}],"max_tokens":2048,)"
            R"("response_format":{"type":"json_object"}})");
  EXPECT_EQ(proxy_request_body("chat", json::array(), json::array(), 4096, false),
            R"({"task":"chat","messages":[],"tools":[],"max_tokens":4096})");
}

bool blocked(const char* text) {
  auto ip = parse_ip(text);
  EXPECT_TRUE(ip) << text;
  return ip && is_blocked_address(*ip);
}

TEST(BlockedAddress, BothEdgesOfEveryRange) {
  const char* in[] = {
      "0.0.0.0",       "0.255.255.255",   "10.0.0.0",        "10.255.255.255",  "100.64.0.0",
      "100.127.255.255", "127.0.0.0",     "127.255.255.255", "169.254.0.0",     "169.254.255.255",
      "172.16.0.0",    "172.31.255.255",  "192.0.0.0",       "192.0.0.255",     "192.0.2.0",
      "192.0.2.255",   "192.168.0.0",     "192.168.255.255", "198.51.100.0",    "198.51.100.255",
      "203.0.113.0",   "203.0.113.255",   "224.0.0.0",       "239.255.255.255", "255.255.255.255",
      "::",            "::1",             "fe80::",          "febf:ffff::",     "fc00::",
      "fdff:ffff::",   "ff00::",          "ffff::1",         "::ffff:127.0.0.1", "::ffff:192.168.1.10",
      "::10.0.0.1",    "::ffff:0.0.0.0",  "::2",
  };
  const char* out[] = {
      "1.0.0.0",       "9.255.255.255",   "11.0.0.0",        "100.63.255.255",  "100.128.0.0",
      "126.255.255.255", "128.0.0.0",     "169.253.255.255", "169.255.0.0",     "172.15.255.255",
      "172.32.0.0",    "191.255.255.255", "192.0.1.0",       "192.0.3.0",       "192.167.255.255",
      "192.169.0.0",   "198.51.99.255",   "198.51.101.0",    "203.0.112.255",   "203.0.114.0",
      "223.255.255.255", "240.0.0.0",     "255.255.255.254", "198.18.0.1",      "198.19.255.255",
      "::8.8.8.8",     "fe7f:ffff::",     "fec0::",          "fbff:ffff::",     "fe00::",
      "2001:db8::1",   "64:ff9b::7f00:1", "::ffff:198.18.0.1", "::1:0:0:1",      "::fffe:127.0.0.1",
      "1::127.0.0.1",
  };
  for (auto t : in) EXPECT_TRUE(blocked(t)) << t;
  for (auto t : out) EXPECT_FALSE(blocked(t)) << t;
}

class Guard : public ::testing::Test {
 protected:
  void SetUp() override {
    set_resolver([this](const std::string& host, long port) -> std::optional<std::vector<IpAddress>> {
      looked_up.push_back(host + ":" + std::to_string(port));
      if (host == "public.example") return std::vector<IpAddress>{*parse_ip("198.18.0.1"), *parse_ip("2001:db8::1")};
      if (host == "mixed.example") return std::vector<IpAddress>{*parse_ip("198.18.0.1"), *parse_ip("10.0.0.1")};
      if (host == "empty.example") return std::vector<IpAddress>{};
      return std::nullopt;
    });
  }
  void TearDown() override { set_resolver(nullptr); }
  std::vector<std::string> looked_up;
};

std::string refusal(const std::string& host) {
  return "Accès refusé à « " + host +
         " » : Calvorin ne consulte que des sites publics, jamais les services installés sur cet ordinateur ou sur "
         "le réseau local.";
}

TEST_F(Guard, Table) {
  const std::string scheme = "Seules les adresses http:// et https:// peuvent être consultées.";
  struct Case {
    std::string url;
    std::string error;  // empty: passes
  } cases[] = {
      {"http://localhost/", refusal("localhost")},
      {"https://a.b.localhost/x", refusal("a.b.localhost")},
      {"http://imprimante.local/", refusal("imprimante.local")},
      {"http://service.internal/", refusal("service.internal")},
      {"http://routeur.home.arpa/", refusal("routeur.home.arpa")},
      {"http://[::1]/", refusal("::1")},
      {"http://[::ffff:192.168.1.10]/", refusal("::ffff:192.168.1.10")},
      {"http://[::ffff:198.18.0.1]/", ""},
      {"http://100.64.0.1/", refusal("100.64.0.1")},
      {"http://100.128.0.1/", ""},
      {"http://192.0.2.5/", refusal("192.0.2.5")},
      {"http://192.0.3.5/", ""},
      {"http://2130706433/", refusal("127.0.0.1")},
      {"http://0x7f.1/", refusal("127.0.0.1")},
      {"http://%31%32%37.0.0.1/", refusal("127.0.0.1")},
      {"  http://loc\talhost/ ", refusal("localhost")},
      {"http:\\\\localhost\\x", refusal("localhost")},
      {"ftp://public.example/", scheme},
      {"file:///etc/passwd", scheme},
      {"pas une adresse", "Adresse invalide : « pas une adresse »."},
      {"http://", "Adresse sans nom de domaine."},
      {"http://mixed.example/", refusal("mixed.example")},
      {"http://empty.example/", "Le domaine « empty.example » ne répond pas."},
      {"http://nowhere.example/", "Le domaine « nowhere.example » est introuvable."},
      {"https://PUBLIC.example/page?q=1", ""},
  };
  for (const auto& c : cases) {
    auto r = check_public_url(c.url);
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << c.url << " -> " << (r.ok() ? "" : r.error());
    } else {
      ASSERT_FALSE(r.ok()) << c.url;
      EXPECT_EQ(r.error(), c.error) << c.url;
    }
  }
  for (const auto& name : looked_up) {
    EXPECT_EQ(name.find("local"), std::string::npos) << name;
    EXPECT_EQ(name.find("internal"), std::string::npos) << name;
  }
  auto ok = check_public_url("https://PUBLIC.example/page?q=1");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok.value().url, "https://public.example/page?q=1");
  EXPECT_EQ(ok.value().port, 443);
  EXPECT_EQ(ok.value().addresses.size(), 2u);
  EXPECT_EQ(looked_up.back(), "public.example:443");
}

TEST_F(Guard, RedirectCountRule) {
  std::vector<std::string> chain = {"a"};
  for (int n = 1; n <= 4; ++n) {
    EXPECT_TRUE(fetch_redirect_policy(chain, "http://public.example/next")) << n;
    chain.push_back("b");
  }
  EXPECT_FALSE(fetch_redirect_policy(chain, "http://public.example/next"));
  EXPECT_FALSE(fetch_redirect_policy({"a"}, "http://127.0.0.1/"));
  EXPECT_FALSE(fetch_redirect_policy({"a"}, "http://mixed.example/"));
}

TEST_F(Guard, RefusedBeforeAnyConnection) {
  auto r = fetch_url("http://[::1]:9/");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), refusal("::1"));
}

}  // namespace
}  // namespace calvorin::ai
