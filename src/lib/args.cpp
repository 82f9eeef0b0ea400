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

namespace {

bool optional_kind(Kind k) {
  return k == Kind::opt_text || k == Kind::opt_boolean || k == Kind::opt_count || k == Kind::opt_id;
}

// Converts one present, non-null (for optional kinds) value.
std::optional<std::string> convert(const json::Value& v, const Param& p, std::any& out) {
  switch (p.kind) {
    case Kind::text:
    case Kind::opt_text: {
      std::string s;
      if (auto e = read_text(v, s)) return e;
      out = std::move(s);
      return std::nullopt;
    }
    case Kind::boolean:
    case Kind::opt_boolean: {
      bool b = false;
      if (auto e = read_boolean(v, b)) return e;
      out = b;
      return std::nullopt;
    }
    case Kind::opt_count: {
      std::uint64_t n = 0;
      if (auto e = read_count(v, n)) return e;
      out = n;
      return std::nullopt;
    }
    case Kind::id:
    case Kind::opt_id: {
      std::int64_t n = 0;
      if (auto e = read_id(v, n)) return e;
      out = n;
      return std::nullopt;
    }
    case Kind::bytes: {
      std::vector<std::uint8_t> b;
      if (auto e = read_bytes(v, b)) return e;
      out = std::move(b);
      return std::nullopt;
    }
    case Kind::values: {
      if (!v.is_array()) return json::invalid_type(json::describe(v), "a sequence");
      out = std::vector<json::Value>(v.begin(), v.end());
      return std::nullopt;
    }
    case Kind::montants:
    case Kind::record: {
      std::string err;
      if (!p.record(v, out, err)) return err;
      return std::nullopt;
    }
    case Kind::db:
    case Kind::app:
      break;
  }
  return std::string("unknown argument kind");
}

}  // namespace

std::optional<std::string> read_args(const shell::Call& call, std::span<const Param> params, Args& out) {
  out.v_.assign(params.size(), std::any());
  for (std::size_t i = 0; i < params.size(); ++i) {
    const Param& p = params[i];
    if (p.kind == Kind::db) {
      out.db_ = call.app ? call.app->state<db::DbState>() : nullptr;
      if (!out.db_) return state_not_managed("db", call.command);
      continue;
    }
    if (p.kind == Kind::app) {
      out.app_ = call.app;
      continue;
    }
    const json::Value* v = nullptr;
    if (call.args.is_object()) {
      auto it = call.args.find(p.key);
      if (it != call.args.end()) v = &*it;
    }
    if (optional_kind(p.kind) && (!v || v->is_null())) continue;
    if (!v) return invalid_args(p.key, call.command, missing_key(call.command, p.key));
    if (auto e = convert(*v, p, out.v_[i])) return invalid_args(p.key, call.command, *e);
  }
  return std::nullopt;
}

}  // namespace calvorin::lib
