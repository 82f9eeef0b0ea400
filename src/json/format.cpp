/*
 * Turns values into compact JSON text and builds the wording of type, value, field and length
 * errors. write_value walks a value recursively and hands each leaf to a writer that appends to
 * the caller's string, so one buffer grows through the whole tree. The describe functions reuse
 * the number writers but treat strings differently: they decode code points and show unprintable
 * ones in braces, where the JSON writer copies bytes and escapes only what it must. The message
 * builders join such descriptions with an expectation supplied by the caller.
 */
#include "json/format.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace calvorin::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Characters that a string description shows as \u{...}: controls, format
// characters, separators other than the space, private use.
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 28> kUnprintable{{
    {0x0, 0x1F},         {0x7F, 0xA0},       {0xAD, 0xAD},       {0x600, 0x605},
    {0x61C, 0x61C},      {0x6DD, 0x6DD},     {0x70F, 0x70F},     {0x890, 0x891},
    {0x8E2, 0x8E2},      {0x1680, 0x1680},   {0x180E, 0x180E},   {0x2000, 0x200F},
    {0x2028, 0x202F},    {0x205F, 0x2064},   {0x2066, 0x206F},   {0x3000, 0x3000},
    {0xE000, 0xF8FF},    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD},  {0x13430, 0x13438}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0001, 0xE0001},  {0xE0020, 0xE007F}, {0xF0000, 0xFFFFD}, {0x100000, 0x10FFFD},
}};

// Relies on the ranges being sorted and disjoint: the scan stops at the first one that begins
// above cp. For 'A' (0x41) that is the second range, so common letters cost few comparisons.
bool unprintable(std::uint32_t cp) {
  for (const auto& [lo, hi] : kUnprintable) {
    if (cp < lo) return false;
    if (cp <= hi) return true;
  }
  return false;
}

// Decodes one UTF-8 sequence at s[i]; returns its length, 0 when invalid.
std::size_t decode_utf8(std::string_view s, std::size_t i, std::uint32_t& cp) {
  // The caller must pass an `i` inside `s`. When 0 is returned, cp may hold a partial value and
  // must not be used.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) { cp = b0; return 1; }
  std::size_t len;
  // The smallest code point that needs this length; anything lower is an overlong form. C0 80
  // decodes to 0, below 0x80, and is refused.
  std::uint32_t min;
  if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
  else return 0;
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

void write_double(std::string& out, double d, std::string_view prefix) {
  // JSON has no NaN or infinity, so both become null. Zero keeps its sign.
  if (!std::isfinite(d) || d == 0) {
    out += prefix;
    out += !std::isfinite(d) ? "null" : std::signbit(d) ? "-0.0" : "0.0";
    return;
  }
  const double a = std::fabs(d);
  // Magnitudes in this range are written without an exponent. The prefix limit leaves at least 64
  // bytes for the number, ample for the shortest digits of such a double.
  if (a >= 1e-5 && a < 1e16 && prefix.size() <= 64) {
    char b[128];
    // An empty view may hold a null pointer, which memcpy must never get.
    if (!prefix.empty()) std::memcpy(b, prefix.data(), prefix.size());
    char* start = b + prefix.size();
    std::to_chars_result r;
    if (a < 1e15 && a >= 1 && d == std::trunc(d)) {  // whole amounts and quantities
      // Below 1e15 the cast to a 64-bit integer is exact, so 1250 gives "1250" and then ".0". The
      // two bytes held back from to_chars are for that suffix.
      r = std::to_chars(start, b + sizeof b - 2, static_cast<std::int64_t>(d));
      *r.ptr++ = '.';
      *r.ptr++ = '0';
    } else {
      r = std::to_chars(start, b + sizeof b - 2, d, std::chars_format::fixed);
      // Whole numbers from 1e15 up arrive here without a point; the added ".0" keeps them distinct
      // from integers.
      if (std::memchr(start, '.', static_cast<std::size_t>(r.ptr - start)) == nullptr) {
        *r.ptr++ = '.';
        *r.ptr++ = '0';
      }
    }
    out.append(b, static_cast<std::size_t>(r.ptr - b));
    return;
  }
  out += prefix;
  // Shortest round-trip digits in scientific form: "d[.ddd]e[+-]XX".
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::size_t epos = sci.find('e');
  std::string_view mant = sci.substr(0, epos);
  int exp = 0;
  // from_chars does not accept a leading plus, so it is stepped over; a minus is left for it to
  // read.
  std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+'), sci.data() + sci.size(), exp);
  bool neg = mant[0] == '-';
  if (neg) mant.remove_prefix(1);
  // A double's shortest round-trip form has at most 17 significant digits, so 24 is enough.
  char digits[24];
  std::size_t nd = 0;
  for (char c : mant) if (c != '.') digits[nd++] = c;
  if (neg) out += '-';
  // True only when a prefix over 64 characters skipped the fast path; the layout must therefore
  // match the one produced there.
  if (exp >= -5 && exp < 16) {
    if (exp < 0) {
      out += "0.";
      // 0.0015 has digits "15" and exponent -3: two zeros after "0.", then the digits.
      out.append(static_cast<std::size_t>(-exp - 1), '0');
      out.append(digits, nd);
    } else {
      auto intlen = static_cast<std::size_t>(exp) + 1;
      // 1250 has digits "125" and four integer places, so one zero is added before ".0". 12.5 has
      // the same digits but two places, and is split into "12" and "5".
      if (nd <= intlen) {
        out.append(digits, nd);
        out.append(intlen - nd, '0');
        out += ".0";
      } else {
        out.append(digits, intlen);
        out += '.';
        out.append(digits + intlen, nd - intlen);
      }
    }
  } else {
    // The exponent is written again without plus or padding: 1.5e+20 becomes "1.5e20" and 1e-07
    // becomes "1e-7".
    out += digits[0];
    if (nd > 1) {
      out += '.';
      out.append(digits + 1, nd - 1);
    }
    out += 'e';
    char eb[8];
    auto r = std::to_chars(eb, eb + sizeof eb, exp);
    out.append(eb, r.ptr);
  }
}

std::string format_double(double d) {
  std::string s;
  write_double(s, d);
  return s;
}

void write_u64(std::string& out, std::uint64_t v) {
  // The longest 64-bit values, signed or not, take 20 characters.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void write_i64(std::string& out, std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

namespace {

// Whether any of the eight bytes is below 32, a double quote or a backslash;
// may say yes wrongly after such a byte, never no wrongly.
inline bool needs_escape8(std::uint64_t v) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
  // XOR turns a matching byte into zero, and subtracting 1 from zero sets its top bit. The `& ~`
  // terms drop bytes that already had that bit, so UTF-8 text does not count as a hit.
  std::uint64_t q = v ^ (ones * '"'), b = v ^ (ones * '\\');
  std::uint64_t hit = ((v - ones * 0x20) & ~v) | ((q - ones) & ~q) | ((b - ones) & ~b);
  return (hit & high) != 0;
}

}  // namespace

void write_string(std::string& out, std::string_view s, std::string_view prefix) {
  // Short texts with nothing to escape, the usual case: one append.
  if (s.size() + prefix.size() <= 190) {
    // 190 characters plus the two quotes fill the buffer exactly; raising the limit means
    // enlarging the array as well.
    char b[192];
    const char* q = s.data();
    const char* e = q + s.size();
    if (!prefix.empty()) std::memcpy(b, prefix.data(), prefix.size());
    char* w = b + prefix.size();
    *w++ = '"';
    for (; q != e; ++q) {
      auto c = static_cast<unsigned char>(*q);
      // Nothing has reached `out` yet, so the buffer is simply dropped and the general path below
      // starts again from the first character.
      if (c < 0x20 || c == '"' || c == '\\') break;
      *w++ = *q;
    }
    if (q == e) {
      *w++ = '"';
      out.append(b, static_cast<std::size_t>(w - b));
      return;
    }
  }
  out += prefix;
  out += '"';
  const char* p = s.data();
  const char* end = p + s.size();
  // Start of the bytes scanned but not yet copied. They are appended in one piece when an escape
  // interrupts them or the text ends.
  const char* run = p;
  while (p != end) {
    while (end - p >= 8) {
      std::uint64_t v;
      std::memcpy(&v, p, 8);
      // The test does not say which byte matched, so the code below checks one byte, and the
      // eight-byte test is tried again from the next position.
      if (needs_escape8(v)) break;
      p += 8;
    }
    if (p == end) break;
    auto c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++p;
      continue;
    }
    out.append(run, p);
    ++p;
    run = p;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        char e[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(e, 6);
      }
    }
  }
  out.append(run, end);
  out += '"';
}

// Recurses once per nesting level and adds no whitespace. Members follow the order in which the
// object iterates.
void write_value(std::string& out, const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
    // A discarded value has no JSON form, so null stands in and the surrounding text stays well
    // formed.
    case Value::value_t::discarded: out += "null"; break;
    case Value::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case Value::value_t::number_unsigned: write_u64(out, v.get<std::uint64_t>()); break;
    case Value::value_t::number_integer: write_i64(out, v.get<std::int64_t>()); break;
    case Value::value_t::number_float: write_double(out, v.get<double>()); break;
    case Value::value_t::string: write_string(out, v.get_ref<const std::string&>()); break;
    case Value::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        write_value(out, e);
      }
      out += ']';
      break;
    }
    case Value::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [k, e] : v.items()) {
        if (!first) out += ',';
        first = false;
        write_string(out, k);
        out += ':';
        write_value(out, e);
      }
      out += '}';
      break;
    }
    // Bytes are written as an array of numbers from 0 to 255, because JSON has no binary type.
    case Value::value_t::binary: {
      out += '[';
      bool first = true;
      for (auto b : v.get_binary()) {
        if (!first) out += ',';
        first = false;
        write_u64(out, b);
      }
      out += ']';
      break;
    }
  }
}

std::string to_text(const Value& v) {
  std::string s;
  write_value(s, v);
  return s;
}

std::string describe_string(std::string_view s) {
  std::string out = "string \"";
  std::size_t i = 0;
  while (i < s.size()) {
    std::uint32_t cp = 0;
    std::size_t len = decode_utf8(s, i, cp);
    if (len == 0) {  // not UTF-8: show the byte's value
      cp = static_cast<unsigned char>(s[i]);
      len = 1;
      out += "\\u{";
      char b[8];
      auto r = std::to_chars(b, b + sizeof b, cp, 16);
      out.append(b, r.ptr);
      out += '}';
      i += len;
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (unprintable(cp)) {
          out += "\\u{";
          // The largest code point, 10ffff, needs six hex digits, without padding.
          char b[8];
          auto r = std::to_chars(b, b + sizeof b, cp, 16);
          out.append(b, r.ptr);
          out += '}';
        } else {
          out.append(s.substr(i, len));
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

// Shares the JSON spelling, so 1 reads `1.0` and a NaN reads `null`.
std::string describe_float(double d) { return "floating point `" + format_double(d) + "`"; }

std::string describe_u64(std::uint64_t v) {
  std::string s = "integer `";
  write_u64(s, v);
  s += '`';
  return s;
}

std::string describe_i64(std::int64_t v) {
  std::string s = "integer `";
  write_i64(s, v);
  s += '`';
  return s;
}

// Scalars show their value, while arrays, binary data and objects give only their kind, which
// keeps messages short whatever the content.
std::string describe(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded: return "null";
    case Value::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Value::value_t::number_unsigned: return describe_u64(v.get<std::uint64_t>());
    case Value::value_t::number_integer: return describe_i64(v.get<std::int64_t>());
    case Value::value_t::number_float: return describe_float(v.get<double>());
    case Value::value_t::string: return describe_string(v.get_ref<const std::string&>());
    case Value::value_t::array:
    case Value::value_t::binary: return "sequence";
    case Value::value_t::object: return "map";
  }
  return "null";
}

// An integer 3 where text is wanted gives "invalid type: integer `3`, expected a string", if the
// caller passes describe's result and "a string".
std::string invalid_type(std::string_view found, std::string_view expected) {
  std::string s = "invalid type: ";
  s += found;
  s += ", expected ";
  s += expected;
  return s;
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  std::string s = "invalid value: ";
  s += found;
  s += ", expected ";
  s += expected;
  return s;
}

}  // namespace calvorin::json

#include "json/record.h"

namespace calvorin::json {

// The key goes between the backticks exactly as given, without escaping.
std::string missing_field(std::string_view key) {
  return "missing field `" + std::string(key) + "`";
}

std::string duplicate_field(std::string_view key) {
  return "duplicate field `" + std::string(key) + "`";
}

// `expected` completes the sentence: 2 and "an array of 3" give "invalid length 2, expected an
// array of 3".
std::string short_array(std::size_t present, std::string_view expected) {
  return "invalid length " + std::to_string(present) + ", expected " + std::string(expected);
}

// Takes no expectation, as the ending is fixed; the number printed is the caller's count.
std::string surplus_array(std::size_t present) {
  return "invalid length " + std::to_string(present) + ", expected fewer elements in array";
}

}  // namespace calvorin::json
