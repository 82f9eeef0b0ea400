// Reading JSON text: every syntax failure with its position, nesting limit,
// skipping, UTF-8 checks, and parse acceptance against Python's json module.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "json/json.h"
#include "records/records.h"

namespace json = calvorin::json;
namespace records = calvorin::records;

namespace {

// Feeds JSON texts to two readers: json::parse, which builds a value, and json::from_text, which
// fills a record and passes over keys that are not its fields. Expected failures are compared as
// whole strings, so a change in wording, line or column breaks a test. Fixed tables give the
// expected results of most tests, while the integer array test uses json::parse as the reference
// for skipping, and the last test asks python3 through the shell. The tests keep no state between
// them and can run in any order.
struct Syntax {
  std::string text;
  std::string failure;
};

TEST(TextSyntax, EachFailureAndItsPosition) {
  const Syntax cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"\\", "EOF while parsing a string at line 1 column 2"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"trUe", "expected ident at line 1 column 3"},
      {"fals", "EOF while parsing a value at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"]", "expected value at line 1 column 1"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"[1" + std::string(400, '0') + "]", "number out of range at line 1 column 402"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xc3\x28\"", "invalid unicode code point at line 1 column 4"},
      {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 4"},          // overlong
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},      // surrogate
      {"\"\xf4\x90\x80\x80\"", "invalid unicode code point at line 1 column 6"},  // beyond U+10FFFF
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{,\"a\":1}", "key must be a string at line 1 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[,1]", "expected value at line 1 column 2"},
      {"1 x", "trailing characters at line 1 column 3"},
      {"{}}", "trailing characters at line 1 column 3"},
      {"[]\n\n  ,", "trailing characters at line 3 column 3"},
      {"NaN", "expected value at line 1 column 1"},
      {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto r = json::parse(c.text);
    // A fatal assertion leaves the test, so error() is read only from a failed result; one text
    // accepted by mistake also ends the loop, while a wrong message lets it go on.
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.failure) << c.text;
  }
}

TEST(TextSyntax, AcceptedForms) {
  // Each pair is the input and what to_text writes for it. Integers stay exact from
  // -9223372036854775808 to 18446744073709551615, and one step beyond either end turns them into
  // floating point. A fraction or exponent also makes a float, so 1E2 comes back as 100.0.
  // Underflow gives 0.0, unlike overflow, which fails. Of duplicate keys the last one wins, and a
  // surrogate pair becomes a single character.
  const std::pair<std::string, std::string> cases[] = {
      {" \t\r\n{ \"a\" : [ 1 , -2 , 3.5e1 ] }\n ", R"({"a":[1,-2,35.0]})"},
      {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\"", "\"\\\"\\\\/\\b\\f\\n\\r\\té😀\""},
      {"-0", "0"},
      {"1e-400", "0.0"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"-9223372036854775809", "-9.223372036854776e18"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e19"},
      {"1E2", "100.0"},
      {"{\"a\":1,\"a\":2}", R"({"a":2})"},
  };
  for (const auto& [in, out] : cases) {
    auto r = json::parse(in);
    ASSERT_TRUE(r) << in << ": " << r.error();
    EXPECT_EQ(json::to_text(*r), out) << in;
  }
}

// Repeats open, then inner, then close: depth 2 with brackets gives [[]]. An opener that ends in a
// colon needs an inner value to be valid JSON, and an empty close leaves all the levels open.
std::string nested(int depth, const char* open, const char* close, const char* inner = "") {
  std::string s;
  for (int i = 0; i < depth; ++i) s += open;
  s += inner;
  for (int i = 0; i < depth; ++i) s += close;
  return s;
}

TEST(TextDepth, HundredTwentySevenLevelsAndNoMore) {
  EXPECT_TRUE(json::parse(nested(127, "[", "]")));
  auto r = json::parse(nested(128, "[", "]"));
  // The limit trips on the opening bracket of level 128, before anything inside it is read, so the
  // column equals the depth.
  EXPECT_EQ(r.error(), "recursion limit exceeded at line 1 column 128");
  r = json::parse(nested(128, "{\"a\":", "}", "1"));
  // Each opener is five bytes, so the 128th brace is at 127 * 5 + 1 = 636. Objects and arrays
  // share the same limit.
  EXPECT_EQ(r.error(), "recursion limit exceeded at line 1 column 636");

  // The record itself is the first level: content may add 126 more.
  std::string turn = "{\"role\":\"r\",\"content\":" + nested(126, "[", "]") + "}";
  EXPECT_TRUE(json::from_text<records::AgenticTurn>(turn));
  turn = "{\"role\":\"r\",\"content\":" + nested(127, "[", "]") + "}";
  // The text before the array is 22 bytes, and its 127th bracket is level 128 counting the record,
  // hence 22 + 127 = 149.
  EXPECT_EQ(json::from_text<records::AgenticTurn>(turn).error(),
            "recursion limit exceeded at line 1 column 149");
}

TEST(TextDepth, SkippedValuesAreNotCountedAndDoNotRecurse) {
  // A hostile reply: a million levels under a key that is not a field.
  std::string deep = nested(1000000, "[", "]");
  // The real field comes after the deep value, so the read succeeds only if the skip stops exactly
  // at the matching bracket.
  std::string text = "{\"junk\":" + deep + ",\"access_token\":\"t\"}";
  auto r = json::from_text<records::TokenResponse>(text);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->access_token, "t");

  // Objects take their own path through a skip, with a key and a colon at each level, so they are
  // tried apart from arrays.
  std::string objects = nested(200000, "{\"k\":", "}", "null");
  r = json::from_text<records::TokenResponse>("{\"x\":" + objects + ",\"access_token\":\"u\"}");
  ASSERT_TRUE(r) << r.error();

  // Unclosed: fails cleanly, at the end.
  r = json::from_text<records::TokenResponse>("{\"junk\":" + nested(100000, "[", ""));
  // The prefix is 8 bytes, so the text ends at 8 + 100000. The message names the innermost open
  // container, a list, and not the record around it.
  EXPECT_EQ(r.error(), "EOF while parsing a list at line 1 column 100008");
}

TEST(TextSkipping, SkippedValuesMustBeWellFormed) {
  // Skipping finds the same faults as parsing but words a trailing comma differently: after the
  // comma it simply wants a value or a key, so [1,] gives "expected value" here where json::parse
  // says "trailing comma". Skipped strings still have their escapes and UTF-8 checked.
  const Syntax cases[] = {
      {R"({"x":[1,],"access_token":"a"})", "expected value at line 1 column 9"},
      {R"({"x":{"a":1,},"access_token":"a"})", "key must be a string at line 1 column 13"},
      {R"({"x":[1 2],"access_token":"a"})", "expected `,` or `]` at line 1 column 9"},
      {R"({"x":{"a" 1},"access_token":"a"})", "expected `:` at line 1 column 11"},
      {R"({"x":nulL,"access_token":"a"})", "expected ident at line 1 column 9"},
      {R"({"x":"\q","access_token":"a"})", "invalid escape at line 1 column 8"},
      {"{\"x\":\"\xff\",\"access_token\":\"a\"}", "invalid unicode code point at line 1 column 8"},
      {R"({"x":-,"access_token":"a"})", "invalid number at line 1 column 7"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(json::from_text<records::TokenResponse>(c.text).error(), c.failure) << c.text;
  // A skipped number is not converted, so its range does not matter.
  EXPECT_TRUE(json::from_text<records::TokenResponse>(R"({"x":1e999,"access_token":"a"})"));
}

// Long arrays of small integers are walked eight bytes of text at a time.
// Wherever an element falls in those eight bytes, the walk accepts and
// refuses as the value reader does, with the same failure at the same place.
TEST(TextSkipping, IntegerArraysAtEveryAlignment) {
  // No tail puts a closing bracket right after a comma, because there the two readers word the
  // failure differently and the comparison below would not hold.
  const char* tails[] = {
      "0,255,256,7]", "12345678,123456789012345678901234567890,1]", "-1,-0,2]", "1.5,2]", "3e2,4E+1,5e-0]",
      "1, 2 ,\n3]", "9 ]",
      // Faults: leading zeros, empty or unfinished elements, stray bytes.
      "01]", "1,00]", "12,00]", "12,00,1,2,3,4,5]", "1,,2]", "1,2,,3,4,5,6,7]", "1 2]", "7x]", "1.]", "2e]", "3,-]",
      // The text ends inside the array.
      "1,2", "1,", "0", "255",
  };
  // Elements before the case that shift it by 0 and 2 to 17 bytes.
  for (int shift = 0; shift <= 17; ++shift) {
    // The prefix is built from pieces of 3 and 2 bytes, so a length of 1 cannot be made; it would
    // only repeat shift 3.
    if (shift == 1) continue;
    // An odd shift starts with the three-byte piece and the rest is filled two bytes at a time:
    // shift 7 gives "10,1,1,".
    std::string before = shift % 2 ? "10," : "";
    while (static_cast<int>(before.size()) < shift) before += "1,";
    for (const char* tail : tails) {
      std::string array = "[" + before + tail;
      // The second text stops where the tail stops, so the walk also meets the end of the input
      // with fewer than eight bytes left. It fails even for a good array, as the object stays
      // open.
      for (std::string text : {"{\"x\":" + array + ",\"access_token\":\"a\"}", "{\"x\":" + array}) {
        SCOPED_TRACE(text);
        auto walked = json::from_text<records::TokenResponse>(text);
        auto read = json::parse(text);
        if (read) {
          ASSERT_TRUE(walked) << walked.error();
          EXPECT_EQ(walked->access_token, "a");
        } else {
          ASSERT_FALSE(walked);
          EXPECT_EQ(walked.error(), read.error());
        }
      }
    }
  }
  // The shortest arrays, with no element and with one, which the shifted cases above do not cover
  // in full.
  EXPECT_TRUE(json::from_text<records::TokenResponse>(R"({"x":[],"y":[0],"access_token":"a"})"));
}

// Python's json module as the reference for which texts are JSON, on texts
// where the rules agree (Python also takes NaN, huge exponents and lone
// surrogates, which are left out here).
TEST(TextSyntax, AcceptanceAgreesWithPython) {
  const std::vector<std::string> texts = {
      "{}", "[]", "[1,2]", "[1,]", "{\"a\":1,}", "01", "-01", "1.", ".1", "1.e1", "1e1",
      "1E+1", "1e-1", "-", "+1", "0x10", "\"\\u00e9\"", "\"\\x41\"", "\"\\'\"", "tru", "true",
      "null ", " null", "nulll", "[1 2]", "{\"a\" 1}", "{\"a\":}", "{a:1}", "'a'", "\"a\tb\"",
      "[[[]]]", "{\"a\":{\"b\":[true,false,null]}}", "1 2", "[] []", "\"\\/\"", "-0.0e-0",
      "[-]", "[1.5e]", "\"\\u12\"", "{\"\":\"\"}", "[\"\\u0000\"]", "1.0E-5", "\t[\r\n]",
      "[1e1.5]", "{\"a\":1 \"b\":2}", "[,]", "{,}", "\"abc", "-1.", "2.e-3",
  };
  // Prints one digit and a newline for each text, in order, which the two-byte indexing at the end
  // relies on.
  std::string script = "import json,sys\nfor l in sys.stdin.read().split('\\0'):\n"
                       "  try: json.loads(l); print(1)\n  except Exception: print(0)\n";
  // mkstemp writes the chosen name over the six X characters, so this must be a writable array.
  char path[] = "/tmp/calvorin-json-textsXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string data;
  // The separator is built with an explicit length because a "\0" literal would convert to an
  // empty string. It goes between texts and not after the last, so the split yields exactly
  // texts.size() parts.
  for (std::size_t i = 0; i < texts.size(); ++i) data += (i ? std::string(1, '\0') : "") + texts[i];
  ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  close(fd);
  // The quoted PY marker keeps the shell from expanding the script, and the script's final newline
  // puts the closing PY on its own line. Standard input stays free for the file of texts.
  std::string cmd = "python3 -c \"$(cat <<'PY'\n" + script + "PY\n)\" < " + path;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[1024];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // Waits for the command to end, so the file is removed only after its reader is done.
  pclose(p);
  unlink(path);
  if (out.empty()) GTEST_SKIP() << "python3 is not available";
  // A short count would mean the script stopped partway and the indexes below would run past the
  // output. Text i has its digit at 2 * i: "[1,]" is text 3, so its 0 is at out[6].
  ASSERT_EQ(out.size(), texts.size() * 2);
  for (std::size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(static_cast<bool>(json::parse(texts[i])), out[2 * i] == '1') << texts[i];
}

}  // namespace
