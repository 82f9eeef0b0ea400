#pragma once
// Streaming reader of JSON text. It reads tokens in place, never builds a
// tree unless asked to, and skips unwanted values without recursion. Every
// failure is kept as its text followed by " at line L column C".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/format.h"
#include "json/result.h"

namespace calvorin::json {

struct Number {
  enum Kind { kUnsigned, kNegative, kDouble } kind = kUnsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double d = 0;

  double as_double() const {
    switch (kind) {
      case kUnsigned: return static_cast<double>(u);
      case kNegative: return static_cast<double>(i);
      default: return d;
    }
  }
  std::string describe() const;
};

class TextReader {
 public:
  static constexpr int kMaxDepth = 127;

  explicit TextReader(std::string_view text)
      : p_(text.data()), begin_(text.data()), end_(text.data() + text.size()) {}

  // Next byte after whitespace, not consumed; -1 at the end of the text.
  int peek_ws() {
    while (p_ != end_) {
      char c = *p_;
      if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
        ++p_;
        continue;
      }
      return static_cast<unsigned char>(c);
    }
    return -1;
  }
  void eat() { ++p_; }
  // Where the next byte is read, inside the text.
  const char* position() const { return p_; }
  bool at_end() const { return p_ == end_; }
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }

  // Failures: positioned at the bytes consumed so far, or including the next
  // byte (the one being looked at). Both return false for chaining.
  bool fail(std::string_view text);
  bool fail_peek(std::string_view text);
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  // Depth of arrays and objects read as values; skipped values do not count.
  bool enter() {
    if (++depth_ > kMaxDepth) return fail_peek("recursion limit exceeded");
    return true;
  }
  void leave() { --depth_; }

  // After the opening quote: the string's content, unescaped, appended.
  bool read_string(std::string& out);
  // After the opening quote: the string's content; `view` points into the
  // text when it holds no escape, else into `scratch`.
  bool read_string_view(std::string_view& view, std::string& scratch);
  // After the first letter: the rest of null, true or false.
  bool read_ident(const char* rest);
  // At '-' or a digit.
  bool read_number(Number& n);

  // Byte arrays come as long runs of small integers between bare commas
  // ("12,0,255,7"). From an element's start these walk such a run and stop
  // right after its last element, so that the caller goes on as after any
  // element. What does not fit — white space, a sign, a fraction or an
  // exponent, a leading zero, eight digits or more — is left where it is for
  // the general path, which reads or refuses it as always. A walk returns 0
  // when it walked no element; a read returns the bytes kept, the elements 0
  // to 255 (a larger one ends the run), at most `room` of them.
  std::size_t skip_integer_run();
  std::size_t read_byte_run(std::uint8_t* out, std::size_t room);

  // The value at the current position, of any kind.
  bool skip_value();
  bool read_value(Value& out);

  // For a reader that expected `expected`: consumes the scalar found and
  // fails with the type error describing it (or the syntax error met).
  bool invalid_type(std::string_view expected);

  // The text must end here, save for whitespace.
  bool finish();

  // Array and object walking, as every reader of a list or record does it.
  // `first` starts true. Returns 1 when an element follows, 0 at the closing
  // bracket (not consumed), -1 on failure.
  int next_element(bool& first);
  // After the last element wanted: only the closing bracket may follow.
  bool end_array();
  // Returns 1 with the key read (its closing quote consumed), 0 at the
  // closing brace (not consumed), -1 on failure.
  int next_key(bool& first, std::string_view& key, std::string& scratch);
  bool colon();

 private:
  bool scan_string(std::string* out);
  bool hex4(std::uint32_t& v);
  bool scan_number(Number* n);
  template <bool kBytes>
  std::size_t integer_run(std::uint8_t* out, std::size_t room);
  const char* byte_pairs(const char* q, std::uint8_t* out, std::size_t room, std::size_t& n);
  const char* clean_windows(const char* q, std::size_t& n);
  bool fail_at(const char* at, std::string_view text);

  const char* p_;
  const char* begin_;
  const char* end_;
  int depth_ = 0;
  std::string error_;
};

// One JSON value from text, with the failure texts above.
Result<Value> parse(std::string_view text);

// True when the bytes are well-formed UTF-8 (no surrogate, no overlong form).
bool valid_utf8(std::string_view text);

// Appends the code point as UTF-8.
void append_utf8(std::string& out, std::uint32_t cp);

}  // namespace calvorin::json
