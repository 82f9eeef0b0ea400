#pragma once
// The raw text a page posts on the invoke channel: {"cmd", "args", "token"}.
// Read without building the arguments, whose text is kept as it came.
#include <optional>
#include <string>
#include <string_view>

namespace calvorin::shell {

struct Message {
  std::string cmd;
  std::string token;
  std::string_view args;  // the argument value's text, inside the message; empty when absent
};

// The message, or the failure text (syntax, nesting beyond the reader's
// limit, missing or non-text "cmd").
struct MessageRead {
  std::optional<Message> message;
  std::string error;
};
MessageRead read_message(std::string_view text);

// Equal texts, compared in a time that does not depend on where they differ.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace calvorin::shell
