/*
 * Turns one list of fields per struct into reading from a parsed JSON value, reading from JSON
 * text, and compact writing. RecordInfo derives keys, masks and lengths from the list at compile
 * time; the read and write templates then choose a branch by member type and recurse into
 * optionals, vectors and nested records. Both readers fill their target in place and stop at the
 * first failure, leaving it partly written, so from_value and from_text read into a local and hand
 * it out on success alone. A new field type needs a branch in expected_text, both readers,
 * write_into and to_value.
 */
#pragma once
// Declarative records: a record names itself and lists its fields once, in
// declaration order; reading from a JSON value, reading from JSON text
// (object or array form), and compact writing all follow from that list.
//
//   struct LineItem {
//     std::string label;
//     double qty = 0;
//     CALVORIN_JSON_RECORD(LineItem, CALVORIN_FIELD(label), CALVORIN_FIELD(qty))
//   };
//
// A member of type std::optional<T> is optional (absent or null holds
// nothing). A field declared with CALVORIN_FIELD_DEFAULT keeps the member's
// initial value when its key, or its trailing array element, is missing.

#include <array>
#include <cmath>
#include <limits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/format.h"
#include "json/result.h"
#include "json/text_reader.h"

namespace calvorin::json {

template <class R, class M>
struct Field {
  std::string_view key;
  M R::*member;
  // Lets the key, or a trailing array element, be missing. An explicit null is still read as a
  // value and refused unless the member type takes null.
  bool has_default;
  using member_type = M;
};

template <class R, class M>
constexpr Field<R, M> field(std::string_view key, M R::*member) {
  return {key, member, false};
}
template <class R, class M>
constexpr Field<R, M> field_with_default(std::string_view key, M R::*member) {
  return {key, member, true};
}

// The fields are listed inside a function body, where the struct is complete, so the macro may
// stand before or after the members it names. json_self gives the field macros a name for the
// enclosing struct.
#define CALVORIN_JSON_RECORD(Name, ...)                      \
  using json_self = Name;                                    \
  static constexpr std::string_view json_name = #Name;       \
  static constexpr auto json_fields() { return std::tuple{__VA_ARGS__}; }
// The key is the member's own spelling, so renaming a member changes the JSON that is read and
// written.
#define CALVORIN_FIELD(m) ::calvorin::json::field(#m, &json_self::m)
#define CALVORIN_FIELD_DEFAULT(m) ::calvorin::json::field_with_default(#m, &json_self::m)

template <class T>
concept Record = requires {
  T::json_fields();
  T::json_name;
};

template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};
template <class T> struct is_vector : std::false_type {};
template <class T, class A> struct is_vector<std::vector<T, A>> : std::true_type {};

// Tables shared by the object, array and writing paths. An index means the same field in fields,
// keys and the bit masks: its place in the declaration order.
template <Record R>
struct RecordInfo {
  static constexpr auto fields = R::json_fields();
  static constexpr std::size_t count = std::tuple_size_v<decltype(fields)>;
  // The readers track fields in a 64-bit mask, and a shift by 64 or more would be undefined.
  static_assert(count <= 64, "a record holds at most 64 fields");

  // Array elements needed: up to the last field without a default.
  static constexpr std::size_t min_length = [] {
    // i counts fields from 1 and m remembers the last one without a default. For a, b (default),
    // c, d (default), m goes 1, 1, 3, 3, so three elements are needed. An optional member counts
    // as needed here: it may be absent from an object, but its array element must be present, if
    // only as null.
    std::size_t m = 0, i = 0;
    std::apply([&](const auto&... f) { ((++i, m = f.has_default ? m : i), ...); }, fields);
    return m;
  }();

  static constexpr std::array<std::string_view, count> keys = [] {
    std::array<std::string_view, count> k{};
    std::size_t i = 0;
    std::apply([&](const auto&... f) { ((k[i++] = f.key), ...); }, fields);
    return k;
  }();

  // Fields whose absence is a failure.
  static constexpr std::uint64_t required_mask = [] {
    // Bit i stands for field i. A required field, an optional one and another required one give
    // binary 101, that is 5.
    std::uint64_t m = 0;
    std::size_t i = 0;
    std::apply(
        [&](const auto&... f) {
          ((m |= (!f.has_default &&
                  !is_optional<typename std::decay_t<decltype(f)>::member_type>::value)
                     ? (std::uint64_t{1} << i)
                     : 0,
            ++i),
           ...);
        },
        fields);
    return m;
  }();

  static const std::string& expected() {
    // Built on first use and kept, because expected_text hands out a string_view into it.
    static const std::string s = "struct " + std::string(R::json_name);
    return s;
  }
  static const std::string& expected_array() {
    static const std::string s = "struct " + std::string(R::json_name) + " with " +
                                 std::to_string(count) + (count == 1 ? " element" : " elements");
    return s;
  }

  static int find(std::string_view key) {
    // A linear search, giving the declaration index, or -1 for a key the record does not list.
    for (std::size_t i = 0; i < count; ++i)
      if (keys[i] == key) return static_cast<int>(i);
    return -1;
  }

  // Runs f(field, index constant) for the field at runtime index i.
  template <class F>
  static bool at(std::size_t i, F&& f) {
    // The fold stops at the matching index because the comma expression yields true there,
    // whatever f returned; f's own answer travels in ok. f is instantiated for each field type, so
    // callers pass a generic lambda. An index outside the list calls nothing and gives true.
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      bool ok = true;
      (void)((i == I && (ok = f(std::get<I>(fields)), true)) || ...);
      return ok;
    }(std::make_index_sequence<count>{});
  }
};

// ---- expected texts -------------------------------------------------------

template <class T>
std::string_view expected_text() {
  // An optional is described by the type it holds, so a failure does not say that null would also
  // do.
  if constexpr (std::is_same_v<T, std::string>) return "a string";
  else if constexpr (std::is_same_v<T, double>) return "f64";
  else if constexpr (std::is_same_v<T, bool>) return "a boolean";
  else if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
  else if constexpr (is_vector<T>::value) return "a sequence";
  else if constexpr (is_optional<T>::value) return expected_text<typename T::value_type>();
  else if constexpr (Record<T>) return RecordInfo<T>::expected();
  else if constexpr (std::is_same_v<T, Value>) return "any value";  // never refused
  else static_assert(sizeof(T) == 0, "not a field type");
}

std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string short_array(std::size_t present, std::string_view expected);
std::string surplus_array(std::size_t present);

template <class T>
constexpr bool is_unsigned_field =
    std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint16_t> ||
    std::is_same_v<T, std::uint32_t> ||
    std::is_same_v<T, std::uint64_t>;

// ---- reading from a JSON value ---------------------------------------------

template <class T>
bool read_value_into(const Value& v, T& out, std::string& err);

template <Record R>
bool read_record_value(const Value& v, R& out, std::string& err) {
  using Info = RecordInfo<R>;
  if (v.is_object()) {
    // Repeated keys need no check here: the parsed object is a map and holds each key once.
    std::uint64_t seen = 0;
    for (auto it = v.begin(); it != v.end(); ++it) {  // keys in ascending byte order
      int idx = Info::find(it.key());
      // Unknown keys are ignored, so a sender may add fields without breaking this reader.
      if (idx < 0) continue;
      seen |= std::uint64_t{1} << idx;
      const Value& item = *it;
      if (!Info::at(static_cast<std::size_t>(idx),
                    [&](const auto& f) { return read_value_into(item, out.*(f.member), err); }))
        return false;
    }
    // The lowest set bit is the missing field declared first. With required 101 and seen 001,
    // missing is 100, and counting its trailing zeros gives index 2.
    std::uint64_t missing = Info::required_mask & ~seen;
    if (missing) {
      err = missing_field(Info::keys[static_cast<std::size_t>(__builtin_ctzll(missing))]);
      return false;
    }
    return true;
  }
  if (v.is_array()) {
    const std::size_t n = v.size();
    for (std::size_t i = 0; i < Info::count; ++i) {
      if (i >= n) {
        // What is left has defaults, so those members keep the values they came in with.
        if (i >= Info::min_length) break;
        err = short_array(n, Info::expected_array());
        return false;
      }
      const Value& item = v[i];
      if (!Info::at(i, [&](const auto& f) { return read_value_into(item, out.*(f.member), err); }))
        return false;
    }
    // Checked after the elements, so a bad element among the first ones is reported before the
    // surplus.
    if (n > Info::count) {
      err = surplus_array(n);
      return false;
    }
    return true;
  }
  err = invalid_type(describe(v), Info::expected());
  return false;
}

template <class T>
bool read_value_into(const Value& v, T& out, std::string& err) {
  // A branch that finds the wrong kind of value falls out to the invalid_type failure at the end.
  // A number of the right kind but outside the range returns invalid_value from its own branch.
  if constexpr (std::is_same_v<T, std::string>) {
    if (v.is_string()) {
      out = v.get_ref<const std::string&>();
      return true;
    }
  } else if constexpr (std::is_same_v<T, double>) {
    // Integers are accepted for a double too; beyond 2^53 they may be rounded.
    if (v.is_number()) {
      out = v.get<double>();
      return true;
    }
  } else if constexpr (std::is_same_v<T, bool>) {
    if (v.is_boolean()) {
      out = v.get<bool>();
      return true;
    }
  } else if constexpr (is_unsigned_field<T> || std::is_same_v<T, std::int64_t>) {
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      // For a u8, 255 passes and 300 is refused. For an i64, this refuses unsigned values from
      // 2^63 up, which the cast would turn negative.
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        out = static_cast<T>(u);
        return true;
      }
      err = invalid_value(describe(v), expected_text<T>());
      return false;
    }
    // nlohmann reports unsigned numbers as integers as well, so this test must follow the unsigned
    // one. What arrives here is held as signed, yet may still be zero or positive when the value
    // was built from a signed C++ integer.
    if (v.is_number_integer()) {
      auto i = v.get<std::int64_t>();
      if constexpr (std::is_same_v<T, std::int64_t>) {
        out = i;
        return true;
      } else {
        // The sign is tested before the cast; otherwise -1 would become 2^64 - 1 and pass for a
        // u64.
        if (i >= 0 && static_cast<std::uint64_t>(i) <= std::numeric_limits<T>::max()) {
          out = static_cast<T>(i);
          return true;
        }
        err = invalid_value(describe(v), expected_text<T>());
        return false;
      }
    }
  } else if constexpr (std::is_same_v<T, Value>) {
    out = v;
    return true;
  } else if constexpr (is_optional<T>::value) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    // The inner value is created afresh, so a record inside starts from its initial values and not
    // from what the optional held before.
    out.emplace();
    return read_value_into(v, *out, err);
  } else if constexpr (is_vector<T>::value) {
    if (v.is_array()) {
      // Clearing before resizing gives fresh elements. Resizing alone would keep old ones, and a
      // field with a default that is missing from the input would then show stale data.
      out.clear();
      out.resize(v.size());
      for (std::size_t i = 0; i < v.size(); ++i)
        if (!read_value_into(v[i], out[i], err)) return false;
      return true;
    }
  } else if constexpr (Record<T>) {
    return read_record_value(v, out, err);
  } else {
    static_assert(sizeof(T) == 0, "not a field type");
  }
  err = invalid_type(describe(v), expected_text<T>());
  return false;
}

// Reads T (a record, a list of records, or any field type) from a JSON value
// such as a command argument. Failure texts carry no position.
template <class T>
Result<T> from_value(const Value& v) {
  // Value-initialized, so members start from their declared initial values, which is what a
  // missing field with a default ends up holding.
  T out{};
  std::string err;
  if (!read_value_into(v, out, err)) return Result<T>::failure(std::move(err));
  return Result<T>::success(std::move(out));
}

// ---- reading from JSON text --------------------------------------------------

template <class T>
bool read_text_into(TextReader& r, T& out);

template <Record R>
bool read_record_text(TextReader& r, R& out) {
  using Info = RecordInfo<R>;
  int c = r.peek_ws();
  if (c < 0) return r.fail_peek("EOF while parsing a value");
  if (c == '{') {
    // enter() can refuse, and a successful reading pairs it with leave(). Failure paths skip
    // leave(), since the reading ends there.
    if (!r.enter()) return false;
    r.eat();
    std::uint64_t seen = 0;
    bool first = true;
    std::string_view key;
    // Kept outside the loop so its storage is reused. key may point into it, so key must be used
    // before the next call of next_key.
    std::string scratch;
    for (;;) {
      int k = r.next_key(first, key, scratch);
      if (k < 0) return false;
      if (k == 0) break;
      int idx = Info::find(key);
      if (idx < 0) {
        // The value of an unknown key still has to be well-formed JSON; it is checked and dropped.
        // Repeated unknown keys are not noticed.
        if (!r.colon() || !r.skip_value()) return false;
        continue;
      }
      std::uint64_t bit = std::uint64_t{1} << idx;
      // Unlike a parsed value, text can repeat a key. It is refused before its second value is
      // read, so the first value is not overwritten.
      if (seen & bit) {
        // Moves past whitespace after the key, which fixes the position the failure names.
        r.peek_ws();
        return r.fail(duplicate_field(key));
      }
      seen |= bit;
      if (!r.colon()) return false;
      if (!Info::at(static_cast<std::size_t>(idx),
                    [&](const auto& f) { return read_text_into(r, out.*(f.member)); }))
        return false;
    }
    // Eaten before the check below, so that a missing field is reported at the closing brace.
    r.eat();  // the closing brace
    std::uint64_t missing = Info::required_mask & ~seen;
    if (missing)
      return r.fail(missing_field(Info::keys[static_cast<std::size_t>(__builtin_ctzll(missing))]));
    r.leave();
    return true;
  }
  if (c == '[') {
    if (!r.enter()) return false;
    r.eat();
    bool first = true;
    bool ended = false;
    for (std::size_t i = 0; i < Info::count; ++i) {
      // Once the bracket has been seen, next_element is not asked again; the remaining rounds just
      // check that the fields left over may be missing.
      if (!ended) {
        int k = r.next_element(first);
        if (k < 0) return false;
        ended = k == 0;
      }
      if (ended) {
        // With a minimum of 1 and three fields, [5] ends at i = 1, and rounds 1 and 2 leave their
        // members as they were. An empty array ends at i = 0 and fails with 0 elements present.
        if (i >= Info::min_length) continue;
        r.eat();  // the closing bracket
        return r.fail(short_array(i, Info::expected_array()));
      }
      if (!Info::at(i, [&](const auto& f) { return read_text_into(r, out.*(f.member)); }))
        return false;
    }
    // next_element leaves the bracket unread when it reports the end. If the fields ran out first,
    // end_array demands the bracket, so a surplus element fails as trailing characters and not
    // with a count.
    if (ended) r.eat();
    else if (!r.end_array()) return false;
    r.leave();
    return true;
  }
  return r.invalid_type(Info::expected());
}

template <class T>
bool read_integer_text(TextReader& r, T& out) {
  Number n;
  if (!r.read_number(n)) return false;
  // The written form decides, not the value: 1.0 and 1e2 are refused. An integer too big for 64
  // bits also arrives as a double and is described as floating point.
  if (n.kind == Number::kDouble) return r.fail(invalid_type(n.describe(), expected_text<T>()));
  if (n.kind == Number::kNegative && n.i == 0) n = Number{};  // -0 is the integer 0
  if (n.kind == Number::kUnsigned) {
    if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      out = static_cast<T>(n.u);
      return true;
    }
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    out = n.i;
    return true;
  }
  // Reached by a number above the limit, such as 300 for a u8, and by a negative one for an
  // unsigned type.
  return r.fail(invalid_value(n.describe(), expected_text<T>()));
}

template <class T>
bool read_text_into(TextReader& r, T& out) {
  if constexpr (Record<T>) {
    return read_record_text(r, out);
  } else if constexpr (std::is_same_v<T, Value>) {
    return r.read_value(out);
  } else if constexpr (is_optional<T>::value) {
    // null is taken here, before the inner type could refuse it. An optional<Value> therefore
    // reads null as holding nothing, not as holding a null value.
    if (r.peek_ws() == 'n') {
      r.eat();
      if (!r.read_ident("ull")) return false;
      out.reset();
      return true;
    }
    out.emplace();
    return read_text_into(r, *out);
  } else {
    int c = r.peek_ws();
    if (c < 0) return r.fail_peek("EOF while parsing a value");
    if constexpr (std::is_same_v<T, std::string>) {
      if (c == '"') {
        // read_string starts after the opening quote and appends, hence the eat and the clear.
        r.eat();
        out.clear();
        return r.read_string(out);
      }
    } else if constexpr (std::is_same_v<T, double>) {
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (!r.read_number(n)) return false;
        out = n.as_double();
        return true;
      }
    } else if constexpr (std::is_same_v<T, bool>) {
      if (c == 't' || c == 'f') {
        r.eat();
        if (!r.read_ident(c == 't' ? "rue" : "alse")) return false;
        out = c == 't';
        return true;
      }
    } else if constexpr (is_unsigned_field<T> || std::is_same_v<T, std::int64_t>) {
      if (c == '-' || (c >= '0' && c <= '9')) return read_integer_text(r, out);
    } else if constexpr (is_vector<T>::value) {
      if (c == '[') {
        if (!r.enter()) return false;
        r.eat();
        out.clear();
        bool first = true;
        for (;;) {
          int k = r.next_element(first);
          if (k < 0) return false;
          if (k == 0) break;
          // The element is read in place at the back of the vector, so a failure leaves a partly
          // read last element.
          out.emplace_back();
          if (!read_text_into(r, out.back())) return false;
        }
        r.eat();
        r.leave();
        return true;
      }
    } else {
      static_assert(sizeof(T) == 0, "not a field type");
    }
    // The next byte cannot start a T. invalid_type reads what is there in order to describe it.
    return r.invalid_type(expected_text<T>());
  }
}

// Reads T from JSON text holding exactly one value (whitespace around it
// allowed). Failure texts end with " at line L column C".
template <class T>
Result<T> from_text(std::string_view text) {
  TextReader r(text);
  T out{};
  // finish() runs after a successful reading alone and refuses anything but whitespace behind the
  // value.
  if (!read_text_into(r, out) || !r.finish()) return Result<T>::failure(r.error());
  return Result<T>::success(std::move(out));
}

// ---- writing -----------------------------------------------------------------

template <class T>
void write_into(std::string& out, const T& v);

template <class T>
void write_prefixed(std::string& out, std::string_view prefix, const T& v) {
  // Strings and doubles take the prefix along so that it can share their append; other types write
  // it separately.
  if constexpr (std::is_same_v<T, std::string>) {
    write_string(out, v, prefix);
  } else if constexpr (std::is_same_v<T, double>) {
    write_double(out, v, prefix);
  } else if constexpr (is_optional<T>::value) {
    if (v) {
      write_prefixed(out, prefix, *v);
    } else {
      out += prefix;
      out += "null";
    }
  } else {
    out += prefix;
    write_into(out, v);
  }
}

template <Record R>
void write_record(std::string& out, const R& rec) {
  using Info = RecordInfo<R>;
  // Built once per record type. For label and qty the entries are {"label": and ,"qty": with the
  // opening brace part of the first. Keys need no escaping because they are C++ identifiers when
  // made by the field macros.
  static const std::array<std::string, Info::count> prefixes = [] {
    std::array<std::string, Info::count> p;
    for (std::size_t i = 0; i < Info::count; ++i)
      p[i] = std::string(i == 0 ? "{\"" : ",\"") + std::string(Info::keys[i]) + "\":";
    return p;
  }();
  // With no fields there is no first prefix to bring the opening brace.
  if constexpr (Info::count == 0) {
    out += "{}";
  } else {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (write_prefixed(out, prefixes[I], rec.*(std::get<I>(Info::fields).member)), ...);
    }(std::make_index_sequence<Info::count>{});
    out += '}';
  }
}

template <class T>
void write_into(std::string& out, const T& v) {
  if constexpr (std::is_same_v<T, std::string>) write_string(out, v);
  else if constexpr (std::is_same_v<T, double>) write_double(out, v);
  else if constexpr (std::is_same_v<T, bool>) out += v ? "true" : "false";
  else if constexpr (is_unsigned_field<T>) write_u64(out, v);
  else if constexpr (std::is_same_v<T, std::int64_t>) write_i64(out, v);
  else if constexpr (std::is_same_v<T, Value>) write_value(out, v);
  else if constexpr (is_optional<T>::value) {
    if (v) write_into(out, *v);
    else out += "null";
  } else if constexpr (is_vector<T>::value) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out += ',';
      write_into(out, v[i]);
    }
    out += ']';
  } else if constexpr (Record<T>) {
    write_record(out, v);
  } else {
    static_assert(sizeof(T) == 0, "not a field type");
  }
}

// Compact JSON text: every field, in declaration order, null for nothing.
// The output is reserved at the size this type's last text had on this
// thread, so that a large reply is written without repeated growth.
template <class T>
std::string to_text(const T& v) {
  // One hint per type and thread, so no locking is needed. A Value goes to the non-template
  // to_text instead.
  thread_local std::size_t hint = 64;
  std::string out;
  out.reserve(hint);
  write_into(out, v);
  // Leaves an eighth plus 16 bytes to grow: a text of 800 bytes makes the next reservation 916.
  hint = out.size() + out.size() / 8 + 16;
  // After a large text, a small one would hold on to the large reservation. A text of 100 bytes is
  // shrunk once its capacity exceeds 4296.
  if (out.capacity() > 2 * out.size() + 4096) out.shrink_to_fit();
  return out;
}

// The same as a JSON value (whose objects order their keys by byte order).
template <class T>
Value to_value(const T& v) {
  // NaN and infinities become null, matching what write_double puts in text.
  if constexpr (std::is_same_v<T, double>) return std::isfinite(v) ? Value(v) : Value(nullptr);
  else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                     std::is_same_v<T, std::int64_t>)
    return Value(v);
  else if constexpr (is_unsigned_field<T>) return Value(static_cast<std::uint64_t>(v));
  else if constexpr (std::is_same_v<T, Value>) return v;
  else if constexpr (is_optional<T>::value) return v ? to_value(*v) : Value(nullptr);
  else if constexpr (is_vector<T>::value) {
    // Created as an array, so that an empty vector gives [] and not null; the record branch does
    // the same to give {}.
    Value a = Value::array();
    for (const auto& e : v) a.push_back(to_value(e));
    return a;
  } else if constexpr (Record<T>) {
    Value o = Value::object();
    std::apply([&](const auto&... f) { ((o[std::string(f.key)] = to_value(v.*(f.member))), ...); },
               RecordInfo<T>::fields);
    return o;
  } else {
    static_assert(sizeof(T) == 0, "not a field type");
  }
}

}  // namespace calvorin::json
