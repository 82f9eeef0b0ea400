#pragma once
// The AI commands of the interface: every call goes through the maker's AI
// proxy with the account's device token; the generation commands ask it for
// one JSON document. Also the guarded reading of a public web page.
#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/result.h"
#include "db/db.h"
#include "json/format.h"
#include "records/records.h"

namespace calvorin::ai {

using commands::CmdResult;
using json::Value;

// ---- proxy -----------------------------------------------------------------

// The built-in proxy address; with the developer switch on at start,
// CALVORIN_AI_PROXY_URL may name a loopback one instead.
std::string builtin_proxy_url();
// 180 s; under the developer switch CALVORIN_AI_PROXY_TIMEOUT_MS shortens it.
std::chrono::milliseconds proxy_timeout();
inline constexpr std::chrono::seconds kProxyTimeout{180};
// True when the device token may travel to `url`: the built-in proxy's
// origin, over https (or http on loopback under the developer switch).
bool token_allowed_for(std::string_view url);

std::string proxy_request_body(const std::string& task, const Value& messages, const std::optional<Value>& tools,
                               std::optional<std::uint32_t> max_tokens, bool json_mode);

CmdResult<Value> proxy_chat(db::DbState& db, const std::string& task, const Value& messages,
                            const std::optional<Value>& tools, std::optional<std::uint32_t> max_tokens,
                            const std::optional<std::string>& proxy_url, bool json_mode);
CmdResult<std::string> proxy_chat_text(db::DbState& db, const std::string& task, const Value& messages,
                                       std::optional<std::uint32_t> max_tokens);

records::CreditsInfo credits_of(const Value& credits);
records::AiCreditsReply credits_reply(const Value& reply);
CmdResult<records::AiCreditsReply> ai_credits_chat(db::DbState& db, const records::AiCreditsInput& input);

// ---- replies -----------------------------------------------------------------

inline constexpr const char* kNoJson =
    "L'IA n'a pas renvoyé un JSON exploitable. Réessayez, ou reformulez votre demande.";
CmdResult<Value> extract_json_reply(std::string_view reply);
// Standard alphabet, "=" padding to a multiple of four, zero unused bits, no
// other character (white space included).
bool is_strict_base64(std::string_view text);
// Two spaces per level, ": " after names, members in byte order.
std::string write_indented(const Value& v);

// ---- generation ------------------------------------------------------------

extern const std::string_view kQuoteExtractionPrompt;
extern const std::string_view kProposalPrompt;
extern const std::string_view kProposalEditPrompt;

Value quote_from_voice_messages(const std::string& transcript);
CmdResult<Value> quote_from_file_messages(const std::string& file_b64, const std::string& media_type,
                                          const std::optional<std::string>& extra_context);
Value proposal_from_brief_messages(const std::string& brief);
Value proposal_edit_messages(const Value& current, const std::string& instruction);

CmdResult<Value> ai_quote_from_voice(db::DbState& db, const records::VoiceInput& input);
CmdResult<Value> ai_quote_from_file(db::DbState& db, const records::FileInput& input);
CmdResult<Value> ai_proposal_from_brief(db::DbState& db, const records::ProposalInput& input);
CmdResult<Value> ai_proposal_edit(db::DbState& db, const records::ProposalEditInput& input);

// ---- direct path with the user's own key -----------------------------------

// The providers' API roots; under the developer switch CALVORIN_ANTHROPIC_URL
// and CALVORIN_OPENAI_URL may name loopback https ones.
std::string anthropic_base_url();
std::string openai_base_url();

extern const std::string_view kFiscalAssistantPrompt;
extern const std::string_view kAgentPrompt;
// The date line in the computer's zone, then the agent's rules.
std::string agent_system_prompt();
std::string agent_system_prompt_at(std::time_t now);

Value chat_messages_json(const std::vector<records::ChatMessage>& messages);
Value agentic_messages_json(const std::vector<records::AgenticTurn>& turns);
Value anthropic_tools_json(const std::vector<records::ToolDefinition>& tools);
Value openai_tools_json(const std::vector<records::ToolDefinition>& tools);
// The chat-completions messages of an agentic turn, system message first.
Value openai_agentic_messages(const std::string& system, const std::vector<records::AgenticTurn>& turns);
records::AgenticReply anthropic_agentic_reply(const Value& reply);
records::AgenticReply openai_agentic_reply(const Value& reply);

// "HTTP status client error (401 Unauthorized) for url (...)".
std::string http_status_error(long status, const std::string& url);

CmdResult<std::string> ai_chat(db::DbState& db, const records::ChatInput& input);
CmdResult<records::AgenticReply> ai_chat_agentic(db::DbState& db, const records::AgenticInput& input);
CmdResult<records::AgenticReply> openai_agentic_turn(const std::string& key, const std::string& model,
                                                     const std::vector<records::AgenticTurn>& turns,
                                                     const std::vector<records::ToolDefinition>& tools);
CmdResult<bool> api_key_test(db::DbState& db, const std::string& provider);

// ---- web page --------------------------------------------------------------

// An address in network order: 4 bytes for IPv4, 16 for IPv6.
struct IpAddress {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};
  bool operator==(const IpAddress&) const = default;
};
std::optional<IpAddress> parse_ip(std::string_view text);
std::string ip_text(const IpAddress& a);
bool is_blocked_address(const IpAddress& a);

struct CheckedUrl {
  std::string url;   // the address as checked, normalised
  std::string host;  // lower case, no brackets
  long port = 0;
  std::vector<IpAddress> addresses;  // every address the name resolved to (or the literal)
};
CmdResult<CheckedUrl> check_public_url(std::string_view text);

// The system resolver by default; tests replace it. Answers the addresses,
// or nullopt when the name cannot be resolved.
using Resolver = std::function<std::optional<std::vector<IpAddress>>(const std::string& host, long port)>;
void set_resolver(Resolver r);

// Follows while fewer than 5 requests were made and the target passes the
// guard; gives the checked target then.
std::optional<CheckedUrl> fetch_redirect_policy(const std::vector<std::string>& requested, std::string_view target);

inline constexpr std::size_t kMaxPageBytes = 10 * 1024 * 1024;
inline constexpr std::chrono::seconds kFetchTimeout{20};
CmdResult<std::string> fetch_url(const std::string& url);

}  // namespace calvorin::ai
