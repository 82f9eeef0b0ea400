/*
 * Builds a Value tree from JSON text by recursive descent. The byte peek_ws() returns picks the
 * branch; containers call read_value again for each child and move it into the parent. A false
 * return unwinds through every level while the message stays in the reader, where parse picks it
 * up.
 */
#include "json/text_reader.h"

namespace calvorin::json {

// Nesting is bounded by enter(), so the recursion stays within 128 frames.
bool TextReader::read_value(Value& out) {
  int c = peek_ws();
  switch (c) {
    case -1: return fail_peek("EOF while parsing a value");
    case 'n':
      eat();
      if (!read_ident("ull")) return false;
      out = nullptr;
      return true;
    case 't':
      eat();
      if (!read_ident("rue")) return false;
      out = true;
      return true;
    case 'f':
      eat();
      if (!read_ident("alse")) return false;
      out = false;
      return true;
    case '"': {
      eat();
      std::string s;
      if (!scan_string(&s)) return false;
      out = std::move(s);
      return true;
    }
    case '[': {
      // Checked before eat(), so the failure position takes in the refused bracket. With kMaxDepth
      // 127, the 128th nested container fails.
      if (!enter()) return false;
      eat();
      out = Value::array();
      bool first = true;
      for (;;) {
        int k = next_element(first);
        if (k < 0) return false;
        if (k == 0) break;
        Value e;
        if (!read_value(e)) return false;
        out.push_back(std::move(e));
      }
      // next_element stops on the closing bracket without consuming it.
      eat();
      leave();
      return true;
    }
    case '{': {
      if (!enter()) return false;
      eat();
      out = Value::object();
      bool first = true;
      std::string_view key;
      std::string scratch;
      for (;;) {
        int k = next_key(first, key, scratch);
        if (k < 0) return false;
        if (k == 0) break;
        std::string name(key);
        if (!colon()) return false;
        Value e;
        if (!read_value(e)) return false;
        out[name] = std::move(e);  // a repeated key keeps its last value
      }
      eat();
      leave();
      return true;
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (!scan_number(&n)) return false;
        // The kind carries over into the Value, because read_count and read_id test for unsigned
        // before integer.
        switch (n.kind) {
          case Number::kUnsigned: out = n.u; break;
          case Number::kNegative: out = n.i; break;
          case Number::kDouble: out = n.d; break;
        }
        return true;
      }
      return fail_peek("expected value");
  }
}

Result<Value> parse(std::string_view text) {
  TextReader r(text);
  Value v;
  // finish() runs only after a successful read: "1 2" yields 1, then fails on the 2.
  if (!r.read_value(v) || !r.finish()) return Result<Value>::failure(r.error());
  return Result<Value>::success(std::move(v));
}

}  // namespace calvorin::json
