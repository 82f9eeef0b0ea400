#pragma once
// Compact JSON writing and the descriptions of found values used in the
// reading failure texts.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace calvorin::json {

// A parsed JSON value: numbers kept as unsigned, negative integer or double;
// object keys in ascending byte order (std::map).
using Value = nlohmann::json;

// Shortest decimal form that reads back to the same double; positional with
// at least one decimal from 1e-5 up to 1e16 in magnitude, exponent form
// otherwise ("1e16", "1.5e-7"). NaN and infinities give "null".
void write_double(std::string& out, double d, std::string_view prefix = {});
std::string format_double(double d);

void write_u64(std::string& out, std::uint64_t v);
void write_i64(std::string& out, std::int64_t v);

// A JSON string with only the escapes `\"`, `\\`, \b \t \n \f \r and \u00XX for
// the other characters below 32; everything else is copied unchanged.
void write_string(std::string& out, std::string_view s, std::string_view prefix = {});

// The optional prefix (a record's `,"key":`) is written first, in the same
// append when the value is short.

// A held JSON value: integers without a decimal point, doubles as above,
// object keys in ascending byte order.
void write_value(std::string& out, const Value& v);
std::string to_text(const Value& v);

// Descriptions of a found value, as the failure texts name them.
std::string describe_string(std::string_view s);   // string "..."
std::string describe_float(double d);              // floating point `...`
std::string describe_u64(std::uint64_t v);         // integer `...`
std::string describe_i64(std::int64_t v);
std::string describe(const Value& v);

// Failure texts.
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);

}  // namespace calvorin::json
