// libFuzzer target for the raw message a page posts on the invoke channel:
// no text may crash the reader or make it recurse, a refusal always has a
// text, and the reader, which walks the arguments without building them,
// agrees with the value reader on every text within its limits.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/json.h"
#include "shell/message.h"

namespace json = calvorin::json;
namespace shell = calvorin::shell;

namespace {

[[noreturn]] void broken(const char* what, std::string_view text, std::string_view detail = {}) {
  std::fprintf(stderr, "%s: %.*s\n  %.*s\n", what, static_cast<int>(text.size()), text.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// How many times the top-level object names "cmd" (escaped spellings
// included); -1 when the text is not such an object.
int cmd_keys(std::string_view text) {
  json::TextReader r(text);
  if (r.peek_ws() != '{') return -1;
  r.eat();
  int n = 0;
  bool first = true;
  std::string_view key;
  std::string scratch;
  for (;;) {
    int k = r.next_key(first, key, scratch);
    if (k < 0) return -1;
    if (k == 0) return n;
    if (key == "cmd") ++n;
    if (!r.colon() || !r.skip_value()) return -1;
  }
}

bool beyond_limits(const std::string& error) {
  return error.starts_with("recursion limit exceeded") || error.starts_with("number out of range");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto read = shell::read_message(input);
  if (!read.message && read.error.empty()) broken("refusal without text", input);

  auto value = json::parse(input);
  if (!value) {
    // Beyond the value reader's limits (nesting, numbers out of range) only
    // the walk goes on; such values are not read before the arguments are.
    if (beyond_limits(value.error())) return 0;
    if (read.message) broken("accepted a text that is not JSON", input, value.error());
    // A fault of syntax is refused with its position (the walk and the
    // value reader may word it otherwise).
    if (read.error != "Appel mal formé." && read.error.find(" at line ") == std::string::npos)
      broken("syntax failure without position", input, read.error);
    return 0;
  }
  const json::Value& v = *value;
  if (!read.message) {
    // Refused although the last "cmd" is a text: only an earlier "cmd" that
    // is not a text may do that.
    if (v.is_object() && v.contains("cmd") && v["cmd"].is_string() && cmd_keys(input) == 1)
      broken("refused a valid message", input, read.error);
    return 0;
  }
  const shell::Message& m = *read.message;
  if (!v.is_object() || !v.contains("cmd") || !v["cmd"].is_string() || v["cmd"].get_ref<const std::string&>() != m.cmd)
    broken("command read otherwise than by the value reader", input, m.cmd);
  if (v.contains("token") && v["token"].is_string() && v["token"].get_ref<const std::string&>() != m.token)
    broken("token read otherwise than by the value reader", input, m.token);
  if (m.args.empty() != !v.contains("args")) broken("arguments found otherwise", input);
  if (!m.args.empty()) {
    if (m.args.data() < input.data() || m.args.data() + m.args.size() > input.data() + input.size())
      broken("argument text outside the message", input);
    auto args = json::parse(m.args);
    if (!args || *args != v["args"]) broken("argument text is not the argument value", input, m.args);
  }
  return 0;
}
