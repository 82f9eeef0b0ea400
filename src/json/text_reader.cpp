/*
 * Reads JSON text in one forward pass with the cursor p_ and turns the first problem into a
 * message with line and column. One scanner for strings and one for numbers either store the
 * result or, given a null target, check syntax alone. The next_element and next_key steps handle
 * punctuation between values; the caller eats the opening bracket before them and the closing one
 * after they return 0. Runs of plain integers in arrays have a faster path over eight-byte words,
 * which leaves the cursor where the ordinary steps can resume.
 */
#include "json/text_reader.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <limits>

namespace calvorin::json {

namespace {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Outside the range of a digit, so hex4 can test the sign.
  return -1;
}

// Length of the valid UTF-8 sequence at p, 0 when the bytes there are not one.
inline std::size_t utf8_length(const unsigned char* p, const unsigned char* end) {
  // p must be before end, since the first byte is read unconditionally; the others are read after
  // avail has been checked.
  unsigned char b0 = p[0];
  std::size_t avail = static_cast<std::size_t>(end - p);
  // Two-byte forms start at C2 because C0 and C1 could only encode values that fit in one byte.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    return (avail >= 2 && (p[1] & 0xC0) == 0x80) ? 2 : 0;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (avail < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 0;
    if (b0 == 0xE0 && p[1] < 0xA0) return 0;   // overlong
    if (b0 == 0xED && p[1] >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (avail < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80)
      return 0;
    if (b0 == 0xF0 && p[1] < 0x90) return 0;   // overlong
    if (b0 == 0xF4 && p[1] >= 0x90) return 0;  // beyond U+10FFFF
    return 4;
  }
  // Reached by a stray continuation byte (80 to BF), by C0 and C1, and by F5 to FF.
  return 0;
}

}  // namespace

bool valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p != end) {
    // Runs of ASCII are checked eight bytes at a time.
    while (end - p >= 8) {
      // Copied with memcpy because p need not be aligned for a 64-bit read.
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      // The mask picks the top bit of each byte, which is clear in ASCII. Byte order does not
      // matter for this test.
      if (w & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p == end) break;
    if (*p < 0x80) {
      ++p;
      continue;
    }
    std::size_t n = utf8_length(p, end);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

namespace {

// Whether a number that the double conversion found out of range is too
// large (rather than too small): the sign of its decimal magnitude.
bool too_large(const char* p, const char* end) {
  // Expects a number scan_number has already accepted, so the layout is not checked again. e10
  // becomes the power of ten of the first nonzero digit: 2 for 123, and -3 for 0.001.
  if (*p == '-') ++p;
  long long e10 = 0;
  bool seen = false;
  long long int_digits = 0;
  while (p != end && is_digit(*p)) {
    if (*p != '0') seen = true;
    if (seen) ++int_digits;
    ++p;
  }
  if (seen) e10 = int_digits - 1;
  if (p != end && *p == '.') {
    ++p;
    long long zeros = 0;
    while (p != end && is_digit(*p)) {
      if (!seen) {
        if (*p == '0') ++zeros;
        else { seen = true; e10 = -(zeros + 1); }
      }
      ++p;
    }
  }
  // With nothing but zeros the value is zero whatever the exponent says.
  if (!seen) return false;
  long long exp = 0;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool neg = false;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    while (p != end && is_digit(*p)) {
      // Digits past this bound are read but not added, so a very long exponent cannot overflow;
      // exp stays below 10^10, still far beyond what a double can hold.
      if (exp < 1000000000) exp = exp * 10 + (*p - '0');
      ++p;
    }
    if (neg) exp = -exp;
  }
  // 123e400 gives 2 + 400, so too large; 0.001e-400 gives -3 - 400, so too small.
  return e10 + exp > 0;
}

}  // namespace

void append_utf8(std::string& out, std::uint32_t cp) {
  // Does not check cp: it must be at most 0x10FFFF and no surrogate, which scan_string ensures by
  // joining pairs first. For example, 0x20AC takes the three-byte branch and gives E2 82 AC.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Number::describe() const {
  switch (kind) {
    case kUnsigned: return describe_u64(u);
    case kNegative: return describe_i64(i);
    default: return describe_float(d);
  }
}

bool TextReader::fail_at(const char* at, std::string_view text) {
  // The first failure wins; a later one met while returning does not replace it. The result is
  // false in both cases, so callers can return it directly.
  if (!error_.empty()) return false;
  // Lines are counted here, from the start of the text, so that successful reading pays nothing
  // for positions.
  std::size_t line = 1;
  const char* line_start = begin_;
  for (const char* q = begin_; q != at; ++q) {
    if (*q == '\n') {
      ++line;
      line_start = q + 1;
    }
  }
  error_.assign(text);
  error_ += " at line ";
  write_u64(error_, line);
  error_ += " column ";
  // Counts bytes, not characters, from the line start up to at. This is the 1-based column of the
  // byte just before at.
  write_u64(error_, static_cast<std::uint64_t>(at - line_start));
  return false;
}

// For a problem in what has been read: the position is that of the last byte consumed.
bool TextReader::fail(std::string_view text) { return fail_at(p_, text); }

// For a problem with the next, unread byte: the position is moved over it, though p_ itself stays.
// At the end of the text there is no such byte.
bool TextReader::fail_peek(std::string_view text) { return fail_at(p_ == end_ ? p_ : p_ + 1, text); }

bool TextReader::hex4(std::uint32_t& v) {
  if (end_ - p_ < 4) {
    // Moves to the end so that the position named is where the text stops.
    p_ = end_;
    return fail("EOF while parsing a string");
  }
  v = 0;
  for (int k = 0; k < 4; ++k) {
    int h = hex_value(*p_++);
    if (h < 0) return fail("invalid escape");
    // Each digit shifts in four bits: 00e9 goes 0, 0, 14, 233.
    v = (v << 4) | static_cast<std::uint32_t>(h);
  }
  return true;
}

bool TextReader::scan_string(std::string* out) {
  // Remembered and reported at the closing quote, so an earlier end of text, control character or
  // bad escape in the same string takes precedence.
  bool bad_utf8 = false;
  for (;;) {
    // Plain bytes are collected as a run and appended together, not one by one.
    const char* run = p_;
    while (p_ != end_) {
      auto c = static_cast<unsigned char>(*p_);
      if (c < 0x80) {
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++p_;
        continue;
      }
      std::size_t len = utf8_length(reinterpret_cast<const unsigned char*>(p_),
                                    reinterpret_cast<const unsigned char*>(end_));
      if (len == 0) {
        bad_utf8 = true;
        // Steps over one bad byte so that scanning can go on to find the closing quote.
        len = 1;
      }
      p_ += len;
    }
    if (out) out->append(run, p_);
    if (p_ == end_) return fail("EOF while parsing a string");
    // The loop above stopped at a quote, a backslash or a control character, and this takes it.
    char c = *p_++;
    if (c == '"') {
      if (bad_utf8) return fail("invalid unicode code point");
      return true;
    }
    if (c != '\\') return fail("control character (\\u0000-\\u001F) found while parsing a string");
    if (p_ == end_) return fail("EOF while parsing a string");
    char e = *p_++;
    char plain;
    switch (e) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': {
        std::uint32_t n;
        if (!hex4(n)) return false;
        // The second half of a pair cannot come first.
        if (n >= 0xDC00 && n <= 0xDFFF) return fail("lone leading surrogate in hex escape");
        if (n >= 0xD800 && n <= 0xDBFF) {
          if (p_ == end_) return fail("EOF while parsing a string");
          if (*p_++ != '\\') return fail("unexpected end of hex escape");
          if (p_ == end_) return fail("EOF while parsing a string");
          if (*p_++ != 'u') return fail("unexpected end of hex escape");
          std::uint32_t n2;
          if (!hex4(n2)) return false;
          if (n2 < 0xDC00 || n2 > 0xDFFF) return fail("lone leading surrogate in hex escape");
          // Each half carries ten bits. D83D and DE00 give 3D shifted left by ten, or 200, which
          // is F600; adding 10000 gives 1F600, all in hex.
          n = (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
        }
        if (out) append_utf8(*out, n);
        // Goes on with the outer loop, past the append of plain, which this case has not set.
        continue;
      }
      default: return fail("invalid escape");
    }
    if (out) *out += plain;
  }
}

bool TextReader::read_string(std::string& out) { return scan_string(&out); }

bool TextReader::read_string_view(std::string_view& view, std::string& scratch) {
  // A separate cursor, so that p_ is still at the start of the string if the short way fails and
  // scan_string has to begin again.
  const char* q = p_;
  while (q != end_) {
    auto c = static_cast<unsigned char>(*q);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
    ++q;
  }
  if (q != end_ && *q == '"') {
    // Plain ASCII without escapes needs no copy: the view points into the text. Otherwise it
    // points into scratch and lasts until scratch changes.
    view = std::string_view(p_, static_cast<std::size_t>(q - p_));
    p_ = q + 1;
    return true;
  }
  scratch.clear();
  if (!scan_string(&scratch)) return false;
  view = scratch;
  return true;
}

bool TextReader::read_ident(const char* rest) {
  // The caller has eaten the first letter. What follows the word is not looked at, so the x in
  // nullx is left for the next step to refuse.
  for (; *rest; ++rest) {
    if (p_ == end_) return fail("EOF while parsing a value");
    if (*p_++ != *rest) return fail("expected ident");
  }
  return true;
}

bool TextReader::scan_number(Number* n) {
  const char* start = p_;
  bool neg = false;
  // Needs at least one byte left; callers have already seen a minus or a digit here.
  if (*p_ == '-') {
    neg = true;
    ++p_;
  }
  if (p_ == end_) return fail("EOF while parsing a value");
  char c = *p_++;
  std::uint64_t sig = 0;
  bool fraction = false;
  if (c == '0') {
    // JSON forbids leading zeros, so 01 fails at the 1.
    if (p_ != end_ && is_digit(*p_)) return fail_peek("invalid number");
  } else if (c >= '1' && c <= '9') {
    sig = static_cast<std::uint64_t>(c - '0');
    while (p_ != end_ && is_digit(*p_)) {
      auto d = static_cast<std::uint64_t>(*p_ - '0');
      if (!fraction) {
        // Tests whether sig * 10 + d would overflow before computing it. For 18446744073709551616,
        // sig is 1844674407370955161 and d is 6; the limit is one less than sig, so the number is
        // marked to be read as a double.
        if (sig > (std::numeric_limits<std::uint64_t>::max() - d) / 10) fraction = true;  // beyond 64 bits
        else sig = sig * 10 + d;
      }
      ++p_;
    }
  } else {
    return fail("invalid number");
  }
  if (p_ != end_ && *p_ == '.') {
    ++p_;
    const char* digits = p_;
    while (p_ != end_ && is_digit(*p_)) ++p_;
    // A point needs at least one digit after it, so 1. is refused.
    if (p_ == digits) return fail_peek(p_ == end_ ? "EOF while parsing a value" : "invalid number");
    fraction = true;
  }
  if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_) return fail("EOF while parsing a value");
    if (!is_digit(*p_++)) return fail("invalid number");
    while (p_ != end_ && is_digit(*p_)) ++p_;
    // From here on the number is a double even when its value is whole, as in 1e2.
    fraction = true;
  }
  // Syntax is all that was asked. The range is not checked, so a skipped 1e999 passes.
  if (!n) return true;
  if (!fraction) {
    if (!neg) {
      n->kind = Number::kUnsigned;
      n->u = sig;
      return true;
    }
    // A minus sign gives kNegative even for -0. Magnitudes above 2^63 fall through and become
    // doubles.
    if (sig <= (std::uint64_t{1} << 63)) {
      n->kind = Number::kNegative;
      // 2^63 does not fit a positive int64, so it cannot be cast and then negated like the others.
      n->i = sig == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                             : -static_cast<std::int64_t>(sig);
      return true;
    }
  }
  double d = 0;
  // Parses the whole token again from its start, sign included, for a correctly rounded result
  // that does not depend on the locale.
  auto res = std::from_chars(start, p_, d);
  if (res.ec == std::errc::result_out_of_range) {
    if (too_large(start, p_)) return fail("number out of range");
    // Too small to represent: it becomes zero and keeps its sign.
    d = neg ? -0.0 : 0.0;
  }
  n->kind = Number::kDouble;
  n->d = d;
  return true;
}

bool TextReader::read_number(Number& n) { return scan_number(&n); }

namespace {

// Eight bytes of text at a time, each byte's answer in its top bit.
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHigh = kOnes * 0x80;
constexpr std::uint64_t kLow7 = kOnes * 0x7F;

// The first byte in the lowest bits; bytes past the end read as 0, which is
// neither a digit nor a comma.
inline std::uint64_t load8(const char* p, std::size_t avail) {
  std::uint64_t w = 0;
  // Copies no more than avail bytes, so nothing past the end of the text is read.
  std::memcpy(&w, p, avail < 8 ? avail : 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}
// Sets the top bit of the bytes that are zero. Adding 7F to the low seven bits cannot carry into
// the next byte: 00 gives 7F, whose top bit stays clear, while 01 gives 80. The final inversion
// turns this round.
inline std::uint64_t zero_bytes(std::uint64_t v) { return ~(((v & kLow7) + kLow7) | v | kLow7); }
// With x the bytes minus '0' (xor): those that are not 0..9.
inline std::uint64_t non_digits(std::uint64_t x) { return (((x & kLow7) + kOnes * (0x80 - 10)) | x) & kHigh; }
// Marks sit at bits 7, 15, 23 and so on. A lowest mark at bit 15 gives 15 >> 3, byte 1.
inline std::size_t byte_index(std::uint64_t mask) { return static_cast<std::size_t>(std::countr_zero(mask)) >> 3; }

// The value of the `len` (1 to 3) digits at byte `at` of x.
inline unsigned small_value(std::uint64_t x, std::size_t at, std::size_t len) {
  // Aligns the last digit with the third byte, so that missing leading digits read as zero. 42
  // becomes 0, 4, 2 and then 0 * 100 + 4 * 10 + 2.
  std::uint64_t y = ((x >> (8 * at)) << (8 * (3 - len))) & 0xFFFFFF;
  return static_cast<unsigned>((y & 0xFF) * 100 + ((y >> 8) & 0xFF) * 10 + (y >> 16));
}

}  // namespace

// The common case first, without a branch that depends on the digits: two
// elements of one to three digits, each ended by a comma, from eight bytes.
// Returns the next element's start; anything else is left to the caller.
const char* TextReader::byte_pairs(const char* q, std::uint8_t* out, std::size_t room, std::size_t& count) {
  // Locals: a byte written through `out` could otherwise be taken to change them.
  const char* const end = end_;
  const char* const from = q;
  std::size_t n = count;
  while (end - q >= 8 && room - n >= 2) {
    const std::uint64_t w = load8(q, 8);
    const std::uint64_t x = w ^ (kOnes * '0');
    const std::uint64_t non_digit = non_digits(x);
    const std::uint64_t other = non_digit & ~zero_bytes(w ^ (kOnes * ','));
    // Clearing the lowest mark leaves the second one lowest. If none is left, the window does not
    // hold two ended elements.
    const std::uint64_t second = non_digit & (non_digit - 1);
    if (second == 0) break;
    const std::size_t a = byte_index(non_digit), b = byte_index(second);
    // In 12,200,7 the marks are at bytes 2 and 6, so a is 2 and len2 is 3. The values are 12 and
    // 200, and q moves on by 7 to the last digit.
    const std::size_t len2 = b - a - 1;
    // Both ends are commas, both lengths 1 to 3, no leading zero.
    // (Bitwise: every test is cheaper than a branch on it.)
    const bool ok = ((other & ((second & (0 - second)) * 2 - 1)) == 0) & (a - 1 < 3) & (len2 - 1 < 3) &
                    !((a > 1) & ((x & 0xFF) == 0)) & !((len2 > 1) & (((x >> (8 * (a + 1))) & 0xFF) == 0));
    // Lengths are unsigned, so an empty element wraps round in the subtraction and fails the
    // less-than-3 tests.
    if (!ok) break;
    const unsigned v1 = small_value(x, 0, a), v2 = small_value(x, a + 1, len2);
    // Both values are below 1000, and their OR exceeds 255 exactly when one of them does.
    if ((v1 | v2) > 255) break;
    out[n] = static_cast<std::uint8_t>(v1);
    out[n + 1] = static_cast<std::uint8_t>(v2);
    n += 2;
    q += b + 1;
  }
  // p_ rests on the comma so that the step after the run finds the separator it expects. If
  // nothing was taken, p_ does not move.
  if (q != from) p_ = q - 1;  // the last element ends before its comma
  count = n;
  return q;
}

// For a walk: eight bytes at a time while each is a digit or a comma, no
// element is empty and none has a zero before another digit. Only the last
// comma seen matters: the run has walked up to it.
const char* TextReader::clean_windows(const char* q, std::size_t& n) {
  const char* start = q;
  std::uint64_t starts_here = 0x80;  // byte 0 starts an element
  std::uint64_t open_zero = 0;       // the element begun at the last byte is a 0
  while (end_ - q >= 8) {
    const std::uint64_t w = load8(q, 8);
    const std::uint64_t x = w ^ (kOnes * '0');
    const std::uint64_t non_digit = non_digits(x);
    const std::uint64_t comma = zero_bytes(w ^ (kOnes * ','));
    // Leaves the loop without judging this window; integer_run looks at it again from the start of
    // the open element.
    if (non_digit & ~comma) break;
    const std::uint64_t digit = ~non_digit & kHigh;
    // An element starts one byte after a comma. A comma in the last byte is shifted out here and
    // carried to the next window in starts_here.
    const std::uint64_t starts = (comma << 8) | starts_here;
    const std::uint64_t zeros = zero_bytes(x) & starts;
    // Three reasons to stop: a comma where an element should start, a starting zero with a digit
    // after it, and the same zero split across two windows.
    if ((comma & starts) | (zeros & (digit >> 8)) | (open_zero & digit)) break;
    // Moves the mark of the last byte down to byte 0, where the next window's digit mask can be
    // compared with it.
    open_zero = zeros >> 56;
    starts_here = comma >> 56;
    if (comma) {
      ++n;  // a walk only asks whether it went anywhere
      // The last comma is the highest mark. At byte 5 that is bit 47, with 16 zeros above it, so 7
      // - 2 gives 5.
      p_ = q + 7 - (static_cast<std::size_t>(std::countl_zero(comma)) >> 3);
      start = p_ + 1;
    }
    q += 8;
  }
  // The start of the element that has no comma yet, which may lie several windows back.
  return start;
}

template <bool kBytes>
std::size_t TextReader::integer_run(std::uint8_t* out, std::size_t room) {
  std::size_t n = 0;
  const char* q = p_;  // an element's start
  // Whether the element of `len` digits at byte `at` of the window (x) is
  // one the run takes; its byte is then kept.
  auto take = [&](std::uint64_t x, std::size_t at, std::size_t len) {
    if (len == 0) return false;
    // A lone 0 is fine; 0 before another digit is left for scan_number to refuse.
    if (len > 1 && ((x >> (8 * at)) & 0xFF) == 0) return false;  // leading zero
    if constexpr (kBytes) {
      if (len > 3 || n == room) return false;
      unsigned v = small_value(x, at, len);
      if (v > 255) return false;
      out[n] = static_cast<std::uint8_t>(v);
    }
    ++n;
    return true;
  };
  for (;;) {
    if constexpr (kBytes) q = byte_pairs(q, out, room, n);
    else q = clean_windows(q, n);
    // Fewer than eight bytes may remain. The zero padding then counts as neither digit nor comma
    // and ends the last element.
    const std::size_t avail = static_cast<std::size_t>(end_ - q);
    const std::uint64_t w = load8(q, avail);
    const std::uint64_t x = w ^ (kOnes * '0');
    const std::uint64_t non_digit = non_digits(x);
    const std::uint64_t comma = zero_bytes(w ^ (kOnes * ','));
    const std::uint64_t other = non_digit & ~comma;
    // The commas before the first byte that is neither a digit nor a comma
    // each end an element made of digits only.
    std::uint64_t ends = comma & (other ? (other & (0 - other)) - 1 : ~std::uint64_t{0});
    std::size_t start = 0;
    while (ends) {
      std::size_t at = byte_index(ends);
      // On refusal p_ stays after the last element taken, so the ordinary steps meet the refused
      // one and read or report it.
      if (!take(x, start, at - start)) return n;
      p_ = q + at;
      start = at + 1;
      ends &= ends - 1;
    }
    if (start != 0) {
      // Reloads from the element after the last comma, so one cut off by the window is seen from
      // its first digit.
      q += start;
      continue;
    }
    // No comma ends the element here: the run's last one, or eight digits or more.
    if (non_digit == 0) return n;
    std::size_t len = byte_index(non_digit);
    // The digits are the beginning of a fraction or exponent form. For 1,2.5 the run ends with p_
    // on the comma and leaves 2.5 to scan_number.
    if (len < avail && (q[len] == '.' || q[len] == 'e' || q[len] == 'E')) return n;
    // Takes the run's last element, ended by a bracket, whitespace or the end of the text. The
    // byte after it is left for the caller to check.
    if (take(x, 0, len)) p_ = q + len;
    return n;
  }
}

// Nonzero means that p_ moved, not how many elements were passed: clean_windows adds one per
// window, however many commas it holds.
std::size_t TextReader::skip_integer_run() { return integer_run<false>(nullptr, 0); }

// p_ must be at the first byte of an element. Returns how many bytes were stored, at most room; on
// 0, p_ has not moved.
std::size_t TextReader::read_byte_run(std::uint8_t* out, std::size_t room) { return integer_run<true>(out, room); }

bool TextReader::invalid_type(std::string_view expected) {
  // A scalar is read in full before it is described, so a malformed one is reported as a syntax
  // error first, and the position is the end of the scalar.
  int c = peek_ws();
  std::string found;
  switch (c) {
    case 'n':
      eat();
      if (!read_ident("ull")) return false;
      found = "null";
      break;
    case 't':
      eat();
      if (!read_ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      eat();
      if (!read_ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      eat();
      std::string s;
      if (!scan_string(&s)) return false;
      found = describe_string(s);
      break;
    }
    // Arrays and objects are named but not read, so their content is not checked and the position
    // is just before the bracket.
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (!scan_number(&n)) return false;
        found = n.describe();
        break;
      }
      return fail_peek("expected value");
  }
  // Qualified because the member of the same name hides the free function that builds the text.
  return fail(json::invalid_type(found, expected));
}

bool TextReader::finish() {
  if (peek_ws() >= 0) return fail_peek("trailing characters");
  return true;
}

int TextReader::next_element(bool& first) {
  int c = peek_ws();
  // Returns 0 at the closing bracket, left unread, 1 when an element follows, and -1 after a
  // failure.
  if (c == ']') return 0;
  if (c == ',' && !first) {
    eat();
    c = peek_ws();
  } else if (c < 0) {
    fail_peek("EOF while parsing a list");
    return -1;
  } else if (!first) {
    fail_peek("expected `,` or `]`");
    return -1;
  }
  // A comma before the first element also gets here and returns 1; the element's own reader then
  // refuses it.
  first = false;
  // A bracket without a comma before it has returned above, so this one follows a comma.
  if (c == ']') {
    fail_peek("trailing comma");
    return -1;
  }
  if (c < 0) {
    fail_peek("EOF while parsing a value");
    return -1;
  }
  return 1;
}

bool TextReader::end_array() {
  int c = peek_ws();
  if (c == ']') {
    eat();
    return true;
  }
  if (c == ',') {
    eat();
    // The inner peek_ws moves p_ past whitespace before fail_peek uses it, so the position is that
    // of the byte after the comma.
    return fail_peek(peek_ws() == ']' ? "trailing comma" : "trailing characters");
  }
  if (c < 0) return fail_peek("EOF while parsing a list");
  return fail_peek("trailing characters");
}

int TextReader::next_key(bool& first, std::string_view& key, std::string& scratch) {
  int c = peek_ws();
  // Same protocol as next_element: 0 with the brace unread, 1 with key set and its closing quote
  // consumed, -1 on failure. The colon is left to the caller.
  if (c == '}') return 0;
  if (c == ',' && !first) {
    eat();
    c = peek_ws();
  } else if (c < 0) {
    fail_peek("EOF while parsing an object");
    return -1;
  } else if (!first) {
    fail_peek("expected `,` or `}`");
    return -1;
  }
  first = false;
  if (c == '"') {
    eat();
    return read_string_view(key, scratch) ? 1 : -1;
  }
  if (c == '}') fail_peek("trailing comma");
  else if (c < 0) fail_peek("EOF while parsing a value");
  else fail_peek("key must be a string");
  return -1;
}

bool TextReader::colon() {
  int c = peek_ws();
  if (c == ':') {
    eat();
    return true;
  }
  if (c < 0) return fail_peek("EOF while parsing an object");
  return fail_peek("expected `:`");
}

// Iterative, with its own stack of open brackets: a deeply nested value that
// nobody asked for cannot exhaust the call stack.
bool TextReader::skip_value() {
  // One character per open bracket, kept in heap memory once it outgrows the string's own buffer.
  std::string open;
  auto skip_key = [&]() {
    int c = peek_ws();
    if (c == '"') {
      eat();
      // A null target checks the key's syntax without storing it.
      if (!scan_string(nullptr)) return false;
      return colon();
    }
    if (c < 0) return fail_peek("EOF while parsing an object");
    return fail_peek("key must be a string");
  };
  for (;;) {
    int c = peek_ws();
    switch (c) {
      case -1: return fail_peek("EOF while parsing a value");
      case 'n':
        eat();
        if (!read_ident("ull")) return false;
        break;
      case 't':
        eat();
        if (!read_ident("rue")) return false;
        break;
      case 'f':
        eat();
        if (!read_ident("alse")) return false;
        break;
      case '"':
        eat();
        if (!scan_string(nullptr)) return false;
        break;
      case '[':
        eat();
        c = peek_ws();
        if (c == ']') {
          eat();
          // Leaves the switch: an empty array is a finished value, handled below like a scalar.
          break;
        }
        if (c < 0) return fail_peek("EOF while parsing a list");
        open.push_back('[');
        continue;
      case '{':
        eat();
        if (peek_ws() == '}') {
          eat();
          break;
        }
        open.push_back('{');
        // The key and colon are consumed here so that the next round of the outer loop starts at a
        // value.
        if (!skip_key()) return false;
        continue;
      default:
        // Tried inside arrays alone, because after a comma in an object a key must follow, not a
        // number. If nothing was taken, p_ is unmoved and scan_number reads the number.
        if (c >= '0' && c <= '9' && !open.empty() && open.back() == '[' && skip_integer_run()) break;
        if (c == '-' || (c >= '0' && c <= '9')) {
          if (!scan_number(nullptr)) return false;
          break;
        }
        return fail_peek("expected value");
    }
    // A value ended: close what ends with it.
    for (;;) {
      // No bracket is open, so the value asked for has ended and what follows belongs to the
      // caller.
      if (open.empty()) return true;
      c = peek_ws();
      if (open.back() == '[') {
        if (c == ',') {
          eat();
          break;
        }
        if (c == ']') {
          eat();
          open.pop_back();
          // The closed array is itself a value inside its parent, so the parent is checked next.
          // In [[1]] the two brackets are closed in two rounds of this loop.
          continue;
        }
        return fail_peek(c < 0 ? "EOF while parsing a list" : "expected `,` or `]`");
      }
      if (c == ',') {
        eat();
        if (!skip_key()) return false;
        break;
      }
      if (c == '}') {
        eat();
        open.pop_back();
        continue;
      }
      return fail_peek(c < 0 ? "EOF while parsing an object" : "expected `,` or `}`");
    }
  }
}

}  // namespace calvorin::json
