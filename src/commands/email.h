#pragma once
// Sending one e-mail through the user's own SMTP server: the message is
// built with GMime, the transport is libcurl with TLS always required.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/result.h"
#include "db/db.h"
#include "records/records.h"

namespace calvorin::commands {

// One parsed mailbox: the display name (may be empty) and the address as
// written, plus its ASCII form for the envelope.
struct Mailbox {
  std::string name;
  std::string addr;
  std::string envelope;
};

// Exactly one mailbox with a local part and a domain; a list, a group, a
// bare word or a text with a line break gives nothing.
std::optional<Mailbox> parse_one_mailbox(const std::string& text);

// The sender text: `"{cleaned name}" <{from}>`, or `from` alone when the
// name is absent or blank.
std::string sender_text(const std::string& from, const std::optional<std::string>& from_name);

struct Attachment {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// The serialised message (CRLF line ends, 7-bit), or a French sentence.
CmdResult<std::string> build_email_message(const Mailbox& sender, const Mailbox& recipient,
                                           const std::string& subject, const std::string& body_text,
                                           const std::optional<std::string>& body_html,
                                           const std::optional<Attachment>& attachment);

// The command body: JSON null on success (nullptr), or one error text.
CmdResult<std::nullptr_t> send_email(db::DbState& db, const records::EmailInput& input);

}  // namespace calvorin::commands
