#include "shell/message.h"

#include "json/text_reader.h"

namespace calvorin::shell {

MessageRead read_message(std::string_view text) {
  json::TextReader r(text);
  MessageRead out;
  auto failed = [&]() {
    out.error = r.failed() ? r.error() : "Appel mal formé.";
    return out;
  };
  if (r.peek_ws() != '{') {
    r.fail_peek("invalid type: expected a map");
    return failed();
  }
  r.eat();
  Message m;
  bool have_cmd = false;
  bool first = true;
  std::string_view key;
  std::string scratch;
  for (;;) {
    int k = r.next_key(first, key, scratch);
    if (k < 0) return failed();
    if (k == 0) break;
    std::string name(key);
    if (!r.colon()) return failed();
    int c = r.peek_ws();
    if ((name == "cmd" || name == "token") && c == '"') {
      r.eat();
      std::string s;
      if (!r.read_string(s)) return failed();
      (name == "cmd" ? m.cmd : m.token) = std::move(s);
      have_cmd = have_cmd || name == "cmd";
      continue;
    }
    if (name == "cmd") return failed();
    // Any other value is walked without recursion; the arguments' nesting is
    // bounded when they are read.
    const char* start = r.position();
    if (!r.skip_value()) return failed();
    if (name == "args") m.args = std::string_view(start, static_cast<std::size_t>(r.position() - start));
  }
  r.eat();
  if (!r.finish()) return failed();
  if (!have_cmd) return failed();
  out.message = std::move(m);
  return out;
}

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace calvorin::shell
