/*
 * Recovers JSON from a model's text reply, checks base64 strictly and writes values as indented
 * JSON. extract_json_reply strips a code fence, tries the whole text, then falls back to the first
 * balanced object inside it. The base64 check and the indented writer are independent of it, and
 * nothing here keeps state between calls.
 */
#include "ai/ai.h"
#include "commands/secrets.h"

namespace calvorin::ai {
namespace {

std::optional<Value> parse_whole(const std::string& text) {
  Value v = Value::parse(text, nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

int b64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

void indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

// Writes no indent before the value itself, since it may follow a key on the same line; level only
// sets the depth of the members and of the closing bracket.
void write_at(std::string& out, const Value& v, int level) {
  if (v.is_object()) {
    if (v.empty()) {
      out += "{}";
      return;
    }
    out += "{\n";
    bool first = true;
    // Held objects keep their members in byte order of names.
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first) out += ",\n";
      first = false;
      indent(out, level + 1);
      json::write_string(out, it.key());
      out += ": ";
      write_at(out, it.value(), level + 1);
    }
    out += "\n";
    indent(out, level);
    out += "}";
  } else if (v.is_array()) {
    if (v.empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out += ",\n";
      indent(out, level + 1);
      write_at(out, v[i], level + 1);
    }
    out += "\n";
    indent(out, level);
    out += "]";
  } else {
    json::write_value(out, v);
  }
}

}  // namespace

CmdResult<Value> extract_json_reply(std::string_view reply) {
  std::string text = commands::trim_unicode(std::string(reply));
  if (text.starts_with("```")) {
    // For "```json\n{}\n```" this drops 7 characters, then the line feed, the closing fence and
    // the outer blanks go, leaving "{}".
    text.erase(0, text.starts_with("```json") ? 7 : 3);
    std::size_t feeds = 0;
    while (feeds < text.size() && text[feeds] == '\n') ++feeds;
    text.erase(0, feeds);
    while (text.ends_with("```")) text.resize(text.size() - 3);
    text = commands::trim_unicode(text);
  }
  // Any JSON value passes here, so a reply of just 42 or null succeeds without being an object.
  if (auto v = parse_whole(text)) return *v;
  auto start = text.find('{');
  if (start == std::string::npos) return commands::fail(std::string(kNoJson));
  int depth = 0;
  bool in_text = false, escape = false;
  // Braces inside strings are skipped: in `Voici {"a":"}"} fin` the object ends at the second
  // closing brace. Only this first balanced span is tried; if it does not parse, later ones are
  // not searched.
  for (std::size_t i = start; i < text.size(); ++i) {
    char ch = text[i];
    if (in_text) {
      if (escape) escape = false;
      else if (ch == '\\') escape = true;
      else if (ch == '"') in_text = false;
      continue;
    }
    if (ch == '"') in_text = true;
    else if (ch == '{') ++depth;
    else if (ch == '}' && --depth == 0) {
      if (auto v = parse_whole(text.substr(start, i - start + 1))) return *v;
      return commands::fail(std::string(kNoJson));
    }
  }
  return commands::fail(std::string(kNoJson));
}

bool is_strict_base64(std::string_view text) {
  // Empty text passes. An '=' before the final padding fails the loop below, because b64_value
  // gives -1 for it.
  if (text.size() % 4 != 0) return false;
  std::size_t pad = 0;
  if (!text.empty() && text.back() == '=') pad = (text.size() >= 2 && text[text.size() - 2] == '=') ? 2 : 1;
  for (std::size_t i = 0; i + pad < text.size(); ++i)
    if (b64_value(text[i]) < 0) return false;
  if (pad) {
    // The last data character may carry no bits past the decoded bytes.
    int last = b64_value(text[text.size() - pad - 1]);
    // With one '=' two low bits are spare, with two '=' four are. "QQ==" passes (Q is 16), "QR=="
    // fails (R is 17, which leaves a 1).
    if (pad == 1 && (last & 0x3) != 0) return false;
    if (pad == 2 && (last & 0xF) != 0) return false;
  }
  return true;
}

std::string write_indented(const Value& v) {
  std::string out;
  write_at(out, v, 0);
  return out;
}

}  // namespace calvorin::ai
