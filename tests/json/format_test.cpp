// Number forms, string escapes and the descriptions used in failure texts.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "json/json.h"

namespace json = calvorin::json;

namespace {

struct DoubleCase {
  double value;
  const char* text;
};

TEST(DoubleForm, PositionalBetweenOneE5AndOneE16ElseExponent) {
  // The rows sit on both sides of each limit: 0.00001 is positional and 9.99e-6 is not,
  // 9999999999999998.0 is positional and 1e16 is not. Whole positional values keep a ".0",
  // exponents have no plus sign, and values JSON cannot express become null.
  const DoubleCase cases[] = {
      {1500.0, "1500.0"},
      {0.1, "0.1"},
      {1e16, "1e16"},
      {1.5e-7, "1.5e-7"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {0.00001, "0.00001"},
      {0.000015, "0.000015"},
      {9.99e-6, "9.99e-6"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e15, "1000000000000000.0"},
      {1e300, "1e300"},
      {-1e300, "-1e300"},
      {1.2345e20, "1.2345e20"},
      {12.0, "12.0"},
      {-3.25, "-3.25"},
      {0.212, "0.212"},
      {1.0 / 3, "0.3333333333333333"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {18446744073709551616.0, "1.8446744073709552e19"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::format_double(c.value), c.text) << c.text;
}

// Python's float repr gives the shortest round-trip digits; rebuild our
// positional/exponent layout from them and compare on many random doubles.
TEST(DoubleForm, AgreesWithPythonShortestDigits) {
  // The fixed seed gives the same doubles on each run, so a mismatch can be reproduced.
  std::mt19937_64 rng(20261215);
  std::ostringstream bits;
  std::vector<double> values;
  for (int i = 0; i < 3000; ++i) {
    std::uint64_t b = rng();
    // Random bits mostly give huge or tiny values. One pattern in three therefore keeps its sign
    // and fraction but gets an exponent field of 963 to 1082, that is 2^-60 to 2^59, so that the
    // positional layout is exercised too.
    if (i % 3 == 1) b = (b & 0x800FFFFFFFFFFFFFull) | (std::uint64_t(1023 + int(rng() % 120) - 60) << 52);
    double d;
    std::memcpy(&d, &b, sizeof d);
    // Infinities and NaN are left out of both lists, which keeps line n of the input paired with
    // values[n].
    if (!std::isfinite(d)) continue;
    values.push_back(d);
    bits << b << '\n';
  }
  // Here e is the decimal exponent of the first digit and ds the digits without trailing zeros.
  // For 1500.0, repr gives five digits with exponent −1, so e = 5 − 1 − 1 = 3 and ds = "15",
  // padded with two zeros to "1500.0".
  const char* script =
      "import sys,struct\n"
      "from decimal import Decimal\n"
      "for line in sys.stdin:\n"
      "  d=struct.unpack('<d',struct.pack('<Q',int(line)))[0]\n"
      "  if d==0: print('-0.0' if str(d)[0]=='-' else '0.0'); continue\n"
      "  t=Decimal(repr(d)).as_tuple()\n"
      "  ds=''.join(map(str,t.digits)).rstrip('0') or '0'\n"
      "  e=len(t.digits)+t.exponent-1\n"
      "  s='-' if t.sign else ''\n"
      "  if -5<=e<16:\n"
      "    if e<0: out='0.'+'0'*(-e-1)+ds\n"
      "    elif len(ds)<=e+1: out=ds+'0'*(e+1-len(ds))+'.0'\n"
      "    else: out=ds[:e+1]+'.'+ds[e+1:]\n"
      "  else: out=ds[0]+('.'+ds[1:] if len(ds)>1 else '')+'e'+str(e)\n"
      "  print(s+out)\n";
  // mkstemp writes the final name over the X's, so this must be a writable array and not a literal
  // pointer.
  char in_path[] = "/tmp/calvorin-json-bitsXXXXXX";
  int fd = mkstemp(in_path);
  ASSERT_GE(fd, 0);
  std::string data = bits.str();
  ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  close(fd);
  // The script travels through a quoted here-document into the -c argument, so the shell expands
  // nothing in it and standard input stays free for the numbers.
  std::string cmd = std::string("python3 -c \"$(cat <<'PY'\n") + script + "PY\n)\" < " + in_path;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  // The input file can go only now: pclose has waited for the reader to finish.
  unlink(in_path);
  // Skips only when nothing at all was printed. A script that stops midway goes on to the
  // comparison and fails on the final count.
  if (rc != 0 && out.empty()) GTEST_SKIP() << "python3 is not available";
  std::istringstream lines(out);
  std::string expected;
  std::size_t i = 0, mismatches = 0;
  while (std::getline(lines, expected) && i < values.size()) {
    std::string ours = json::format_double(values[i]);
    // Only the first five mismatches are reported, which is enough to fail the test without
    // flooding its output.
    if (ours != expected && ++mismatches <= 5) ADD_FAILURE() << ours << " vs " << expected;
    // What we write reads back to the same double.
    auto back = json::parse(ours);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->get<double>(), values[i]) << ours;
    ++i;
  }
  // Fewer lines than values would otherwise pass unnoticed, as the loop ends with the shorter of
  // the two.
  EXPECT_EQ(i, values.size());
}

TEST(WriteString, OnlyTheListedEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"Acme", "\"Acme\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {std::string("\0\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
      {"/\x7f", "\"/\x7f\""},
      {"Société € 😀", "\"Société € 😀\""},
      {"", "\"\""},
  };
  for (const auto& [in, out] : cases) {
    std::string s;
    json::write_string(s, in);
    EXPECT_EQ(s, out);
  }
}

TEST(Describe, FoundValues) {
  using V = json::Value;
  EXPECT_EQ(json::describe(V(nullptr)), "null");
  EXPECT_EQ(json::describe(V(true)), "boolean `true`");
  EXPECT_EQ(json::describe(V(false)), "boolean `false`");
  // Signed and unsigned integers read alike, but a whole double such as 8.0 stays a floating
  // point.
  EXPECT_EQ(json::describe(V(std::uint64_t{70000})), "integer `70000`");
  EXPECT_EQ(json::describe(V(std::int64_t{-1})), "integer `-1`");
  EXPECT_EQ(json::describe(V(8.0)), "floating point `8.0`");
  EXPECT_EQ(json::describe(V(1e16)), "floating point `1e16`");
  EXPECT_EQ(json::describe(V("Acme")), "string \"Acme\"");
  EXPECT_EQ(json::describe(V::array()), "sequence");
  EXPECT_EQ(json::describe(V::object()), "map");
  // The length of 12 keeps the final NUL in the string, which a plain literal would lose.
  EXPECT_EQ(json::describe_string(std::string("q\"b\\t\tr\rn\nz\0", 12)),
            "string \"q\\\"b\\\\t\\tr\\rn\\nz\\0\"");
  // Characters that would not show in a message appear as their code point in hexadecimal, without
  // leading zeros; é and € stay readable.
  EXPECT_EQ(json::describe_string("\x01\x7f\u00a0\u200b\ufeffé€"),
            "string \"\\u{1}\\u{7f}\\u{a0}\\u{200b}\\u{feff}é€\"");
}

TEST(WriteValue, KeysInByteOrderAndNumbersKeepTheirKind) {
  auto v = json::parse(R"({"b":1,"a":2,"é":[-3,1.5,1e400e],"B":{"z":null,"y":true}})");
  EXPECT_FALSE(v);  // 1e400e is malformed
  // Byte order puts "B" (0x42) before "a" (0x61), and "é", whose first byte is 0xC3, last. The
  // 12.0 must come back with its decimal part, not as the integer 12.
  v = json::parse(R"({"b":1,"a":2,"é":[-3,1.5,12.0,"\u0001"],"B":{"z":null,"y":true}})");
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(json::to_text(*v), R"({"B":{"y":true,"z":null},"a":2,"b":1,"é":[-3,1.5,12.0,"\u0001"]})");
  json::Value nan = std::nan("");
  EXPECT_EQ(json::to_text(nan), "null");
}

}  // namespace
