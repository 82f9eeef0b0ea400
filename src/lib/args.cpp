#include "lib/args.h"

#include <sys/mman.h>

#include <cstdint>
#include <limits>

#include "json/text_reader.h"

namespace calvorin::lib {

std::string_view kind_name(Kind k) {
  switch (k) {
    case Kind::db: return "db";
    case Kind::app: return "app";
    case Kind::text: return "text";
    case Kind::opt_text: return "opt_text";
    case Kind::boolean: return "boolean";
    case Kind::opt_boolean: return "opt_boolean";
    case Kind::opt_count: return "opt_count";
    case Kind::id: return "id";
    case Kind::opt_id: return "opt_id";
    case Kind::bytes: return "bytes";
    case Kind::montants: return "montants";
    case Kind::values: return "values";
    case Kind::record: return "record";
  }
  return "?";
}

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
  if (v.is_number_integer()) {
    if (v.get<std::int64_t>() == 0) {  // -0, read as 0 like the record readers
      out = 0;
      return std::nullopt;
    }
    return json::invalid_value(json::describe(v), "usize");
  }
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
      if (e.get<std::int64_t>() != 0) return json::invalid_value(json::describe(e), "u8");
      out.push_back(0);  // -0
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
// `own`, when given, is `v` itself and may be moved from.
std::optional<std::string> convert(const json::Value& v, const Param& p, std::any& out, json::Value* own) {
  switch (p.kind) {
    case Kind::text:
    case Kind::opt_text: {
      if (!v.is_string()) return json::invalid_type(json::describe(v), "a string");
      if (own) out = std::move(own->get_ref<std::string&>());
      else out = v.get_ref<const std::string&>();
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
      if (!own) {
        out = std::vector<json::Value>(v.begin(), v.end());
        return std::nullopt;
      }
      std::vector<json::Value> list;
      list.reserve(own->size());
      for (auto& e : *own) list.push_back(std::move(e));
      out = std::move(list);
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


// A file's bytes fill megabytes of memory never touched before; taken in
// large pages, they cost a few hundred page faults fewer per megabyte. Only
// the whole large pages inside the block are concerned, and only a hint.
void prefer_large_pages(void* data, std::size_t size) {
  constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
  if (size < 2 * kLarge) return;
  auto from = (reinterpret_cast<std::uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
  auto to = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kLarge - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// After a refused element: the rest of the list is only checked.
bool skip_rest(json::TextReader& r, bool& first) {
  for (;;) {
    int k = r.next_element(first);
    if (k < 0) return false;
    if (k == 0) break;
    if (!r.skip_value()) return false;
  }
  r.eat();
  return true;
}

// A byte array read from the text one number at a time: no general value is
// built, so a file of N bytes costs N bytes here.
bool read_bytes_text(json::TextReader& r, std::vector<std::uint8_t>& out, std::optional<std::string>& refusal) {
  auto refuse_value = [&](std::string_view expected, bool type) {
    json::Value found;
    if (!r.read_value(found)) return false;
    refusal = type ? json::invalid_type(json::describe(found), expected)
                   : json::invalid_value(json::describe(found), expected);
    return true;
  };
  if (r.peek_ws() != '[') return refuse_value("a sequence", true);
  r.eat();
  out.clear();
  // Each element takes at least a digit and a separator. Reserving that much
  // lets a large file be read without regrowth; the pages beyond the bytes
  // actually read are never touched.
  out.reserve(r.remaining() / 2);
  prefer_large_pages(out.data(), out.capacity());
  // Runs of plain bytes go through a small buffer that stays in cache;
  // anything else is read one element at a time below.
  std::uint8_t run[1 << 14];
  bool first = true;
  for (;;) {
    int k = r.next_element(first);
    if (k < 0) return false;
    if (k == 0) break;
    if (std::size_t n = r.read_byte_run(run, sizeof run)) {
      out.insert(out.end(), run, run + n);
      continue;
    }
    int c = r.peek_ws();
    if (c != '-' && (c < '0' || c > '9')) {
      if (!refuse_value("u8", true)) return false;
      return skip_rest(r, first);
    }
    json::Number n;
    if (!r.read_number(n)) return false;
    if (n.kind == json::Number::kUnsigned && n.u <= 255) {
      out.push_back(static_cast<std::uint8_t>(n.u));
    } else if (n.kind == json::Number::kNegative && n.i == 0) {
      out.push_back(0);
    } else {
      refusal = n.kind == json::Number::kDouble ? json::invalid_type(n.describe(), "u8")
                                                : json::invalid_value(n.describe(), "u8");
      return skip_rest(r, first);
    }
  }
  r.eat();
  return true;
}

// The argument object read from its text: byte arrays straight into bytes,
// keys no parameter reads skipped without building them, the others read as
// values (nesting bounded by the reader).
std::optional<std::string> read_text_args(const shell::Call& call, std::span<const Param> params, json::Value& obj,
                                          std::vector<std::optional<std::vector<std::uint8_t>>>& bytes,
                                          std::vector<std::optional<std::string>>& byte_refusals) {
  obj = json::Value::object();
  json::TextReader r(call.arguments_text());
  int c = r.peek_ws();
  if (c == 'n') {
    json::Value v;
    if (!r.read_value(v) || !r.finish()) return r.error();
    return std::nullopt;
  }
  if (c != '{') {
    json::Value v;
    if (!r.read_value(v) || !r.finish()) return r.error();
    obj = std::move(v);  // not an object: every key is then missing
    return std::nullopt;
  }
  r.eat();
  bool first = true;
  std::string_view key;
  std::string scratch;
  for (;;) {
    int k = r.next_key(first, key, scratch);
    if (k < 0) return r.error();
    if (k == 0) break;
    std::string name(key);
    if (!r.colon()) return r.error();
    std::size_t at = params.size();
    for (std::size_t i = 0; i < params.size(); ++i)
      if (params[i].key == name && params[i].kind != Kind::db && params[i].kind != Kind::app) at = i;
    if (at == params.size()) {
      if (!r.skip_value()) return r.error();
      continue;
    }
    if (params[at].kind == Kind::bytes && r.peek_ws() != 'n') {
      std::vector<std::uint8_t> b;
      std::optional<std::string> refusal;
      if (!read_bytes_text(r, b, refusal)) return r.error();
      bytes[at] = std::move(b);
      byte_refusals[at] = std::move(refusal);  // a repeated key keeps its last value
      obj[name] = nullptr;
      continue;
    }
    json::Value v;
    if (!r.read_value(v)) return r.error();
    if (params[at].kind == Kind::bytes) bytes[at].reset();
    obj[name] = std::move(v);
  }
  r.eat();
  if (!r.finish()) return r.error();
  return std::nullopt;
}

}  // namespace

std::optional<std::string> read_args(const shell::Call& call, std::span<const Param> params, Args& out) {
  out.v_.assign(params.size(), std::any());
  json::Value from_text;
  std::vector<std::optional<std::vector<std::uint8_t>>> bytes(params.size());
  std::vector<std::optional<std::string>> byte_refusals(params.size());
  const bool text = !call.arguments_text().empty();
  const bool raw = !call.raw_key.empty();
  if (text) {
    if (auto e = read_text_args(call, params, from_text, bytes, byte_refusals)) return e;
  } else if (raw) {
    from_text = json::Value::object();
  }
  const json::Value& args = text || raw ? from_text : call.args;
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
    if (raw && p.key == call.raw_key) {
      // Taken as it is; any other kind reads it as the text value it stands for.
      if (p.kind == Kind::text || p.kind == Kind::opt_text) {
        out.v_[i] = std::string(call.raw_text);
        continue;
      }
      json::Value v = std::string(call.raw_text);
      if (auto e = convert(v, p, out.v_[i], &v)) return invalid_args(p.key, call.command, *e);
      continue;
    }
    if (bytes[i]) {
      if (byte_refusals[i]) return invalid_args(p.key, call.command, *byte_refusals[i]);
      out.v_[i] = std::move(*bytes[i]);
      continue;
    }
    const json::Value* v = nullptr;
    if (args.is_object()) {
      auto it = args.find(p.key);
      if (it != args.end()) v = &*it;
    }
    if (optional_kind(p.kind) && (!v || v->is_null())) continue;
    if (!v) return invalid_args(p.key, call.command, missing_key(call.command, p.key));
    // Values read from the text are ours to move; the call's own are not.
    json::Value* own = text ? const_cast<json::Value*>(v) : nullptr;
    if (auto e = convert(*v, p, out.v_[i], own)) return invalid_args(p.key, call.command, *e);
  }
  return std::nullopt;
}

}  // namespace calvorin::lib
