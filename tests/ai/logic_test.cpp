// The rules of the AI area that need no network: credits, JSON extraction,
// base64, the indented writer, the messages and the address guard.
#include <gtest/gtest.h>

#include <span>

#include "ai/ai.h"

namespace calvorin::ai {
namespace {

using nlohmann::json;

// Each member is judged alone and by its JSON type, not its value: 2.0 is a floating-point number
// and gives 0 although it is whole. 9223372036854775807 is the largest std::int64_t and stays; the
// next number up does not fit and gives 0, while `spent` in the same row keeps its value. A reply
// that is no object gives 0 for both.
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
  // The choices come through as they are, even as an object instead of a list, and missing credits
  // count as 0. A null reply still yields an empty array for the choices.
  auto reply = credits_reply(json::parse(R"({"choices":{"a":1}})"));
  EXPECT_EQ(reply.choices, json::parse(R"({"a":1})"));
  EXPECT_EQ(reply.credits.balance, 0);
  EXPECT_EQ(credits_reply(nullptr).choices, json::array());
}

// Accepted replies may have fences or prose around the JSON, Unicode spaces such as U+00A0 and
// U+3000 included, and the value may be an array, a string or a number. A broken first object is
// not skipped for a later good one: `{"a":1,} {"b":2}` fails. Nor does an unclosed object yield
// the complete one nested in it.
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
  // Values are compared once parsed, so spacing inside the extracted text does not matter. The
  // ASSERT lines come before error() or value() is read, and a failing one ends the whole table,
  // leaving later rows unchecked.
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

// size() counts bytes, not letters: an accented letter takes two in UTF-8. Any edit to a prompt
// that changes its length must change the number here as well. Only the extraction prompt ends
// with a newline.
TEST(Prompts, ByteCountsAndShape) {
  EXPECT_EQ(kQuoteExtractionPrompt.size(), 2038u);
  EXPECT_EQ(kProposalPrompt.size(), 1343u);
  EXPECT_EQ(kProposalEditPrompt.size(), 1771u);
  EXPECT_TRUE(kQuoteExtractionPrompt.ends_with("\"prestation\"\n"));
  EXPECT_FALSE(kProposalPrompt.ends_with("\n"));
  EXPECT_FALSE(kProposalEditPrompt.ends_with("\n"));
}

TEST(Messages, VoiceFileProposal) {
  // The dictation goes between the two --- lines untouched, outer spaces included, unlike the
  // extra instruction of the file messages below, which is trimmed.
  auto voice = quote_from_voice_messages("  pose  ");
  EXPECT_EQ(voice[0]["role"], "system");
  EXPECT_EQ(voice[1]["content"], "Voici une dictée. Extrais le devis au format JSON requis.\n\n---\n  pose  \n---");

  auto pdf = quote_from_file_messages("QQ==", "application/pdf", std::string("  en euros "));
  ASSERT_TRUE(pdf.ok());
  // A reference into the result, so `pdf` has to outlive `parts`.
  auto& parts = pdf.value()[1]["content"];
  EXPECT_TRUE(parts[0]["text"].get<std::string>().ends_with(
      "structuré).\n\nInstruction supplémentaire de l'utilisateur :\nen euros"));
  EXPECT_EQ(parts[1], json::parse(R"({"type":"file","file":{"filename":"document.pdf",
                                      "file_data":"data:application/pdf;base64,QQ=="}})"));
  // Three edge cases at once: empty base64 is valid, an instruction of blanks adds nothing to the
  // text, and the MIME type is compared with its case, so APPLICATION/PDF is not taken for a PDF
  // and goes out as an image_url part.
  auto image = quote_from_file_messages("", "APPLICATION/PDF", std::string("   "));
  ASSERT_TRUE(image.ok());
  EXPECT_EQ(image.value()[1]["content"][1],
            json::parse(R"({"type":"image_url","image_url":{"url":"data:APPLICATION/PDF;base64,"}})"));
  EXPECT_TRUE(image.value()[1]["content"][0]["text"].get<std::string>().ends_with("structuré)."));
  // The newline between the two padding signs breaks strict base64, so an error comes back and no
  // messages are built.
  auto bad = quote_from_file_messages("QQ=\n=", "image/png", std::nullopt);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Base64 invalide");

  // An empty brief is no error: its place between the --- lines is just left blank.
  EXPECT_EQ(proposal_from_brief_messages("")[1]["content"],
            "Brief de l'utilisateur pour la proposition à générer :\n---\n\n---\n\nGénère le JSON.");
  auto edit = proposal_edit_messages(json::parse(R"({"title":"T","client":"C"})"), "plus sobre");
  EXPECT_EQ(edit[1]["content"],
            "Proposition actuelle (JSON) :\n```\n{\n  \"client\": \"C\",\n  \"title\": \"T\"\n}\n```\n\n"
            "Instruction de l'utilisateur :\nplus sobre\n\nRenvoie le JSON modifié complet.");
  // The text before the JSON is 34 bytes: 30 for the first line with its newline, 4 for the fence
  // with its own. The next 9 are the quoted word (7), a newline and the first backtick of the
  // closing fence. This shows that a proposal which is a plain string is also written as JSON.
  EXPECT_EQ(proposal_edit_messages(json("texte"), "x")[1]["content"].get<std::string>().substr(34, 9), "\"texte\"\n`");
}

// The bodies are compared as text because the order of the outer members is fixed: task, messages,
// tools, max_tokens, response_format. Inside a message the keys are sorted instead, so content
// precedes role. Tools given as null or as nullopt are left out, but an empty array is written.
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

// Text that does not parse returns false, which alone would read as "not blocked". The EXPECT
// makes a mistyped address fail the test even in the list of public ones.
bool blocked(const char* text) {
  auto ip = parse_ip(text);
  EXPECT_TRUE(ip) << text;
  return ip && is_blocked_address(*ip);
}

// Every IPv4 address below, also in the forms that carry it inside IPv6
// (mapped, NAT64, 6to4, Teredo), gets the same answer.
const char* const kBlocked4[] = {
    "0.0.0.0",         "0.255.255.255",   "10.0.0.0",        "10.255.255.255",  "100.64.0.0",
    "100.127.255.255", "127.0.0.0",       "127.0.0.1",       "127.255.255.255", "169.254.0.0",
    "169.254.255.255", "172.16.0.0",      "172.31.255.255",  "192.0.0.0",       "192.0.0.255",
    "192.0.2.0",       "192.0.2.255",     "192.88.99.0",     "192.88.99.255",   "192.168.0.0",
    "192.168.1.1",     "192.168.255.255", "198.18.0.0",      "198.19.255.255",  "198.51.100.0",
    "198.51.100.255",  "203.0.113.0",     "203.0.113.255",   "224.0.0.0",       "239.255.255.255",
    "240.0.0.0",       "240.0.0.1",       "255.255.255.254", "255.255.255.255",
};
const char* const kPublic4[] = {
    "1.0.0.0",         "9.255.255.255",   "11.0.0.0",        "100.63.255.255",  "100.128.0.0",
    "126.255.255.255", "128.0.0.0",       "169.253.255.255", "169.255.0.0",     "172.15.255.255",
    "172.32.0.0",      "191.255.255.255", "192.0.1.0",       "192.0.3.0",       "192.31.196.1",
    "192.52.193.1",    "192.88.98.255",   "192.88.100.0",    "192.167.255.255", "192.169.0.0",
    "192.175.48.1",    "198.17.255.255",  "198.20.0.0",      "198.51.99.255",   "198.51.101.0",
    "203.0.112.255",   "203.0.114.0",     "223.255.255.255",
};

IpAddress v6_of(std::initializer_list<std::uint8_t> head, const IpAddress& v4, int at, bool invert = false) {
  IpAddress a;
  a.v6 = true;
  std::copy(head.begin(), head.end(), a.bytes.begin());
  for (int i = 0; i < 4; ++i) a.bytes[at + i] = invert ? static_cast<std::uint8_t>(~v4.bytes[i]) : v4.bytes[i];
  return a;
}

TEST(BlockedAddress, EveryIpv4RangeInEveryForm) {
  for (bool expect : {true, false}) {
    // The two arrays differ in length and so in type; wrapping them in spans gives both branches
    // of the conditional one common type.
    for (const char* text : expect ? std::span<const char* const>(kBlocked4) : std::span<const char* const>(kPublic4)) {
      auto v4 = parse_ip(text);
      ASSERT_TRUE(v4) << text;
      // 6to4 puts the IPv4 address right after its two-byte prefix, the other IPv6 forms in the
      // last four bytes. Teredo stores it with every bit flipped, hence the last argument.
      struct Form {
        const char* name;
        IpAddress a;
      } forms[] = {
          {"literal", *v4},
          {"mapped", v6_of({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, *v4, 12)},
          {"NAT64", v6_of({0x00, 0x64, 0xFF, 0x9B}, *v4, 12)},
          {"6to4", v6_of({0x20, 0x02}, *v4, 2)},
          {"Teredo", v6_of({0x20, 0x01, 0, 0, 0x41, 0x36, 0xE3, 0x78, 0x80, 0x00, 0x63, 0xBF}, *v4, 12, true)},
      };
      for (const auto& f : forms) EXPECT_EQ(is_blocked_address(f.a), expect) << text << " " << f.name << " " << ip_text(f.a);
    }
  }
}

TEST(BlockedAddress, EveryIpv6Range) {
  const char* in[] = {
      "::",                 "::1",                 "::2",                "::8.8.8.8",           "::ffff:0:808:808",
      "::1:0:0:1",          "::fffe:127.0.0.1",    "1::127.0.0.1",       "64:ff9b:1::",         "64:ff9b:1:ffff::808:808",
      "100::",              "100::ffff:ffff:ffff:ffff", "1fff:ffff::",  "4000::",              "5f00::1",
      "fbff:ffff::",        "fc00::",              "fdff:ffff::",        "fe00::",              "fe7f:ffff::",
      "fe80::",             "febf:ffff::",         "fec0::",             "fec0::1",             "feff:ffff::",
      "ff00::",             "ff02::1",             "ffff::1",            "2001:db8::",          "2001:db8::1",
      "2001:db8:ffff:ffff::", "2001:1::",          "2001:1::4",          "2001:2::1",           "2001:4::1",
      "2001:10::1",         "2001:1ff:ffff::1",    "3fff::",             "3fff:fff:ffff::1",
  };
  // Many of these are holes in a blocked range: 2001:1::1 to 2001:1::3 pass while 2001:1:: and
  // 2001:1::4 do not. Others lie just past an end, like 2001:200:: or 3fff:1000::.
  const char* out[] = {
      "2000::",         "2001:200::",      "2001:1::1",        "2001:1::2",        "2001:1::3",
      "2001:3::1",      "2001:4:112::1",   "2001:20::1",       "2001:2f:ffff::1",  "2001:30::1",
      "2001:3f:ffff::1", "2001:db7:ffff::1", "2001:db9::",     "2620:4f:8000::1",  "2a00::1",
      "3ffe:ffff::1",   "3fff:1000::",     "2002:808:808::1",  "64:ff9b::808:808", "::ffff:8.8.8.8",
  };
  for (auto t : in) EXPECT_TRUE(blocked(t)) << t;
  for (auto t : out) EXPECT_FALSE(blocked(t)) << t;
}

class Guard : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stands in for name lookup, so the answers are fixed and no query leaves the machine. An
    // empty list and nullopt are different outcomes with different messages: a name without
    // addresses against a name not found.
    set_resolver([this](const std::string& host, long port) -> std::optional<std::vector<IpAddress>> {
      looked_up.push_back(host + ":" + std::to_string(port));
      if (host == "public.example") return std::vector<IpAddress>{*parse_ip("198.20.0.1"), *parse_ip("2a00::1")};
      if (host == "mixed.example") return std::vector<IpAddress>{*parse_ip("198.20.0.1"), *parse_ip("10.0.0.1")};
      if (host == "nat64.example") return std::vector<IpAddress>{*parse_ip("2a00::1"), *parse_ip("64:ff9b::a00:1")};
      if (host == "empty.example") return std::vector<IpAddress>{};
      return std::nullopt;
    });
  }
  // The resolver holds the fixture's `this`, so it must be taken out before the fixture is
  // destroyed.
  void TearDown() override { set_resolver(nullptr); }
  std::vector<std::string> looked_up;
};

// The host is expected as the guard reads it, not as typed: without brackets, decoded and
// lowercased.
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
      {"http://[::ffff:198.20.0.1]/", ""},
      {"http://240.0.0.1/", refusal("240.0.0.1")},
      {"http://198.18.0.1/", refusal("198.18.0.1")},
      {"http://[fec0::1]/", refusal("fec0::1")},
      {"http://[2001:db8::1]/", refusal("2001:db8::1")},
      {"http://[64:ff9b::7f00:1]/", refusal("64:ff9b::7f00:1")},
      {"http://[64:ff9b::c0a8:101]/", refusal("64:ff9b::c0a8:101")},
      {"http://[2002:c0a8:101::1]/", refusal("2002:c0a8:101::1")},
      {"http://[2001:0:4136:e378:8000:63bf:80ff:fffe]/", refusal("2001:0:4136:e378:8000:63bf:80ff:fffe")},
      {"http://[64:ff9b::808:808]/", ""},
      {"http://nat64.example/", refusal("nat64.example")},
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
  // Local names have to be refused by their ending alone, before any lookup; otherwise they would
  // appear in this record.
  for (const auto& name : looked_up) {
    EXPECT_EQ(name.find("local"), std::string::npos) << name;
    EXPECT_EQ(name.find("internal"), std::string::npos) << name;
  }
  // Checks what a passing URL returns: the lowercased host, the default https port and both
  // addresses. back() refers to this call, so no other check may come between.
  auto ok = check_public_url("https://PUBLIC.example/page?q=1");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok.value().url, "https://public.example/page?q=1");
  EXPECT_EQ(ok.value().port, 443);
  EXPECT_EQ(ok.value().addresses.size(), 2u);
  EXPECT_EQ(looked_up.back(), "public.example:443");
}

// The chain holds the addresses visited so far. It grows from one to four entries with the
// redirect still allowed, and is refused at five. A short chain does not exempt the target: it
// goes through the same address check.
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
  // The error must be the guard's own text; a failed connection to port 9 would give another one.
  auto r = fetch_url("http://[::1]:9/");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), refusal("::1"));
}

}  // namespace
}  // namespace calvorin::ai
