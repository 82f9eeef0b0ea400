#include "lib/args.h"

#include <limits>

namespace calvorin::lib {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail) {
  std::string s = "invalid args `";
  s.append(key).append("` for command `").append(command).append("`: ").append(detail);
  return s;
}

std::string missing_key(std::string_view command, std::string_view key) {
  std::string s = "command ";
  s.append(command).append(" missing required key ").append(key);
  return s;
}

std::string state_not_managed(std::string_view field, std::string_view command) {
  std::string s = "state not managed for field `";
  s.append(field).append("` on command `").append(command).append(
      "`. You must register the state with `manage()` before using this command");
  return s;
}

std::optional<std::string> read_text(const json::Value& v, std::string& out) {
  if (!v.is_string()) return json::invalid_type(json::describe(v), "a string");
  out = v.get_ref<const std::string&>();
  return std::nullopt;
}

std::optional<std::string> read_boolean(const json::Value& v, bool& out) {
  if (!v.is_boolean()) return json::invalid_type(json::describe(v), "a boolean");
  out = v.get<bool>();
  return std::nullopt;
}

std::optional<std::string> read_count(const json::Value& v, std::uint64_t& out) {
  if (v.is_number_unsigned()) {
    out = v.get<std::uint64_t>();
    return std::nullopt;
  }
  if (v.is_number_integer()) return json::invalid_value(json::describe(v), "usize");
  return json::invalid_type(json::describe(v), "usize");
}

std::optional<std::string> read_id(const json::Value& v, std::int64_t& out) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return json::invalid_value(json::describe(v), "i64");
    out = static_cast<std::int64_t>(u);
    return std::nullopt;
  }
  if (v.is_number_integer()) {
    out = v.get<std::int64_t>();
    return std::nullopt;
  }
  return json::invalid_type(json::describe(v), "i64");
}

std::optional<std::string> read_bytes(const json::Value& v, std::vector<std::uint8_t>& out) {
  if (!v.is_array()) return json::invalid_type(json::describe(v), "a sequence");
  out.clear();
  out.reserve(v.size());
  for (const auto& e : v) {
    if (e.is_number_unsigned()) {
      auto u = e.get<std::uint64_t>();
      if (u > 255) return json::invalid_value(json::describe(e), "u8");
      out.push_back(static_cast<std::uint8_t>(u));
    } else if (e.is_number_integer()) {
      return json::invalid_value(json::describe(e), "u8");
    } else {
      return json::invalid_type(json::describe(e), "u8");
    }
  }
  return std::nullopt;
}

void ArgReader::fail(const char* key, const std::string& detail) {
  if (!error_) error_ = invalid_args(key, call_.command, detail);
}

const json::Value* ArgReader::required(const char* key) {
  if (failed()) return nullptr;
  if (call_.args.is_object()) {
    auto it = call_.args.find(key);
    if (it != call_.args.end()) return &*it;
  }
  fail(key, missing_key(call_.command, key));
  return nullptr;
}

const json::Value* ArgReader::optional(const char* key) {
  if (failed() || !call_.args.is_object()) return nullptr;
  auto it = call_.args.find(key);
  if (it == call_.args.end() || it->is_null()) return nullptr;
  return &*it;
}

std::shared_ptr<db::DbState> ArgReader::db() {
  if (failed()) return nullptr;
  auto state = call_.app ? call_.app->state<db::DbState>() : nullptr;
  if (!state) error_ = state_not_managed("db", call_.command);
  return state;
}

#define CALVORIN_REQUIRED(T, reader)                 \
  T out{};                                           \
  if (const json::Value* v = required(key))          \
    if (auto e = reader(*v, out)) fail(key, *e);     \
  return out;
#define CALVORIN_OPTIONAL(T, reader)                 \
  if (const json::Value* v = optional(key)) {        \
    T out{};                                         \
    if (auto e = reader(*v, out)) {                  \
      fail(key, *e);                                 \
      return std::nullopt;                           \
    }                                                \
    return out;                                      \
  }                                                  \
  return std::nullopt;

std::string ArgReader::text(const char* key) { CALVORIN_REQUIRED(std::string, read_text) }
std::optional<std::string> ArgReader::opt_text(const char* key) { CALVORIN_OPTIONAL(std::string, read_text) }
bool ArgReader::boolean(const char* key) { CALVORIN_REQUIRED(bool, read_boolean) }
std::optional<bool> ArgReader::opt_boolean(const char* key) { CALVORIN_OPTIONAL(bool, read_boolean) }
std::optional<std::uint64_t> ArgReader::opt_count(const char* key) { CALVORIN_OPTIONAL(std::uint64_t, read_count) }
std::int64_t ArgReader::id(const char* key) { CALVORIN_REQUIRED(std::int64_t, read_id) }
std::optional<std::int64_t> ArgReader::opt_id(const char* key) { CALVORIN_OPTIONAL(std::int64_t, read_id) }
std::vector<std::uint8_t> ArgReader::bytes(const char* key) { CALVORIN_REQUIRED(std::vector<std::uint8_t>, read_bytes) }

std::vector<json::Value> ArgReader::values(const char* key) {
  std::vector<json::Value> out;
  if (const json::Value* v = required(key)) {
    if (!v->is_array())
      fail(key, json::invalid_type(json::describe(*v), "a sequence"));
    else
      out.assign(v->begin(), v->end());
  }
  return out;
}

#undef CALVORIN_REQUIRED
#undef CALVORIN_OPTIONAL

}  // namespace calvorin::lib
