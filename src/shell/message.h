#pragma once
// The raw text a page posts on the invoke channel: {"cmd", "args", "token"}.
// Read without building the arguments, whose text is kept as it came.
//
// A long text argument may come beside the header instead, unescaped: the
// page posts [header, text] and the header names that argument in "raw".
#include <optional>
#include <string>
#include <string_view>

namespace calvorin::shell {

struct Message {
  std::string cmd;
  std::string token;
  std::string_view args;  // the argument value's text, inside the message; empty when absent
  // The argument sent beside the header: its key (empty when none) and its
  // text as it is, inside the received text.
  std::string raw_key;
  std::string_view raw;
};

// The message, or the failure text (syntax, nesting beyond the reader's
// limit, missing or non-text "cmd").
struct MessageRead {
  std::optional<Message> message;
  std::string error;
};
MessageRead read_message(std::string_view text);

// A header and the text of the argument it names in "raw". Refused with a
// French sentence when the header names no argument, has arguments that are
// not an object or already hold that key, or when the text is not UTF-8.
MessageRead read_message(std::string_view header, std::string_view raw);

// Equal texts, compared in a time that does not depend on where they differ.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace calvorin::shell
