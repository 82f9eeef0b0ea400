/*
 * Parses what a page posted into a Message, or into a sentence saying why it was refused. The
 * header is walked once: "cmd" and "token" are copied out, while the arguments stay a view into
 * the received text, which must therefore outlive the Message. The two-part form goes through the
 * same walk, then checks that the attached text can join the arguments without a clash.
 */
#include "shell/message.h"

#include "json/text_reader.h"

namespace calvorin::shell {

namespace {

constexpr const char* kMalformed = "Appel mal formé.";

// With `raw_key`, the header's "raw" text is read into it.
MessageRead read_header(std::string_view text, std::string* raw_key) {
  json::TextReader r(text);
  MessageRead out;
  auto failed = [&]() {
    // The reader's own error wins; the general sentence covers well-formed text that is still
    // refused, such as a header without "cmd".
    out.error = r.failed() ? r.error() : kMalformed;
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
    // Copied because key is just a view, and the name is compared again after the value has been
    // read.
    std::string name(key);
    if (!r.colon()) return failed();
    int c = r.peek_ws();
    std::string* field = name == "cmd" ? &m.cmd : name == "token" ? &m.token : name == "raw" ? raw_key : nullptr;
    // A "token" that is not a string falls through to the skip below, as an unknown key does.
    if (field && c == '"') {
      r.eat();
      std::string s;
      if (!r.read_string(s)) return failed();
      *field = std::move(s);
      // A flag rather than a test for emptiness: {"cmd":""} counts as having a command.
      have_cmd = have_cmd || name == "cmd";
      continue;
    }
    if (name == "cmd") return failed();
    if (raw_key && name == "raw") raw_key->clear();  // the last "raw" decides, as for any key
    // Any other value is walked without recursion; the arguments' nesting is
    // bounded when they are read.
    const char* start = r.position();
    if (!r.skip_value()) return failed();
    // In {"cmd":"a","args":{"x":1}} this keeps the 7 characters {"x":1}.
    if (name == "args") m.args = std::string_view(start, static_cast<std::size_t>(r.position() - start));
  }
  r.eat();
  if (!r.finish()) return failed();
  if (!have_cmd) return failed();
  out.message = std::move(m);
  return out;
}

// Whether the argument object's text (already walked) has the key at its top level.
bool has_key(std::string_view object, std::string_view wanted) {
  json::TextReader r(object);
  r.peek_ws();
  r.eat();
  bool first = true;
  std::string_view key;
  std::string scratch;
  while (r.next_key(first, key, scratch) == 1) {
    // Values are skipped whole, so a key of the same name deeper in the object does not match.
    if (key == wanted) return true;
    if (!r.colon() || !r.skip_value()) return false;
  }
  return false;
}

MessageRead refused(std::string sentence) {
  MessageRead out;
  out.error = std::move(sentence);
  return out;
}

}  // namespace

MessageRead read_message(std::string_view text) { return read_header(text, nullptr); }

MessageRead read_message(std::string_view header, std::string_view raw) {
  std::string key;
  MessageRead out = read_header(header, &key);
  if (!out.message) return out;
  Message& m = *out.message;
  if (key.empty()) return refused("Appel mal formé : le texte joint n'est rattaché à aucun argument.");
  json::TextReader args(m.args);
  // Absent arguments are treated as an object without keys, so nothing is peeked from an empty
  // text.
  int c = m.args.empty() ? '{' : args.peek_ws();
  if (c == 'n') m.args = {};  // null stands for no arguments, as in a single text
  else if (c != '{') return refused("Appel mal formé : les arguments d'un appel avec texte joint ne forment pas un objet.");
  if (!m.args.empty() && has_key(m.args, key))
    return refused("Appel mal formé : l'argument « " + key + " » est donné deux fois.");
  if (!json::valid_utf8(raw)) return refused("Appel mal formé : le texte joint n'est pas de l'UTF-8 valide.");
  // Moved last, since the checks and sentences above still use the key.
  m.raw_key = std::move(key);
  m.raw = raw;
  return out;
}

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differing bits gather in diff without an early exit, so one mismatch anywhere leaves it
  // non-zero.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace calvorin::shell
