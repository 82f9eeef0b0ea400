/*
 * Declares the plain data types that cross the JSON boundary, with two helpers for a document's
 * list of lines. Each struct pairs public members with a defaulted equality and a macro list of
 * the same members; reading and writing work from that list, so a new member has to be added in
 * both places. Larger records nest smaller ones, as Quote and Invoice do with LineItem. No struct
 * checks ranges, formats or links between ids beyond what the member types impose.
 */
#pragma once
// The core's records, command inputs and service replies. Each is declared
// once with its fields in declaration order; json/record.h derives the
// readers (JSON value or text, object or array form) and the writer.
//
//   auto quote = json::from_value<Quote>(args["quote"]);     // command argument
//   auto lines = read_line_items_json(row_text);              // stored text
//   std::string reply = json::to_text(quote.value());         // compact JSON

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace calvorin::records {

namespace json = ::calvorin::json;
using Text = std::string;
using OptText = std::optional<std::string>;
using Value = json::Value;

// ---- business records ----------------------------------------------------

struct Profile {
  Text id;
  Text name;
  OptText sub;
  Text regime;
  OptText activity_type;
  OptText siret;
  OptText siren;
  OptText ape;
  OptText address;
  OptText iban;
  OptText bic;
  OptText bank;
  bool vat_exempt = false;
  // Nothing in the type fixes whether a rate is a fraction or a percentage, so look at the code
  // that computes with it before changing how one is filled.
  double social_rate = 0;
  double cfp_rate = 0;
  double ir_release_rate = 0;
  bool ir_release_active = false;
  Text declaration_cadence;
  // Members are compared one by one and the rates exactly: 0.1 + 0.2 is not equal to 0.3, and a
  // record holding a NaN is not equal to itself.
  bool operator==(const Profile&) const = default;
  // Written keys follow the order of this list. The array form has no keys, so there the order
  // decides which member a value lands in, and moving an entry changes the meaning of such data.
  CALVORIN_JSON_RECORD(Profile, CALVORIN_FIELD(id), CALVORIN_FIELD(name), CALVORIN_FIELD(sub),
                       CALVORIN_FIELD(regime), CALVORIN_FIELD(activity_type),
                       CALVORIN_FIELD(siret), CALVORIN_FIELD(siren), CALVORIN_FIELD(ape),
                       CALVORIN_FIELD(address), CALVORIN_FIELD(iban), CALVORIN_FIELD(bic),
                       CALVORIN_FIELD(bank), CALVORIN_FIELD(vat_exempt),
                       CALVORIN_FIELD(social_rate), CALVORIN_FIELD(cfp_rate),
                       CALVORIN_FIELD(ir_release_rate), CALVORIN_FIELD(ir_release_active),
                       CALVORIN_FIELD(declaration_cadence))
};

// profile_id is only text, so nothing here proves that the profile exists. The OptText members
// keep an absent detail distinct from an empty one.
struct Client {
  Text id;
  Text profile_id;
  Text name;
  OptText contact;
  OptText email;
  OptText phone;
  OptText address;
  OptText city;
  OptText postal_code;
  OptText country;
  OptText siret;
  OptText notes;
  OptText tag;
  bool archived = false;
  bool operator==(const Client&) const = default;
  CALVORIN_JSON_RECORD(Client, CALVORIN_FIELD(id), CALVORIN_FIELD(profile_id),
                       CALVORIN_FIELD(name), CALVORIN_FIELD(contact), CALVORIN_FIELD(email),
                       CALVORIN_FIELD(phone), CALVORIN_FIELD(address), CALVORIN_FIELD(city),
                       CALVORIN_FIELD(postal_code), CALVORIN_FIELD(country),
                       CALVORIN_FIELD(siret), CALVORIN_FIELD(notes), CALVORIN_FIELD(tag),
                       CALVORIN_FIELD(archived))
};

// total is stored beside qty and unit_price and not computed from them: a line with qty 2,
// unit_price 50 and total 90 keeps 90 through a read and a write. Code that changes one amount
// must update total itself.
struct LineItem {
  Text label;
  double qty = 0;
  double unit_price = 0;
  double total = 0;
  bool operator==(const LineItem&) const = default;
  CALVORIN_JSON_RECORD(LineItem, CALVORIN_FIELD(label), CALVORIN_FIELD(qty),
                       CALVORIN_FIELD(unit_price), CALVORIN_FIELD(total))
};

struct Quote {
  Text id;
  Text profile_id;
  // A quote may have no client, so test for a value before using this as an id.
  OptText client_id;
  Text number;
  OptText subject;
  // Plain text and not an enum: a misspelled status compiles and is accepted as a string.
  Text status;
  // Dates are carried as text with no check of their form. Comparing two of them compares
  // characters, which follows time only when both are written year first with fixed widths.
  Text issued_at;
  OptText valid_until;
  OptText notes;
  OptText conditions;
  // Independent of items: adding or changing a line leaves this amount as it was until code sets
  // it.
  double total_ht = 0;
  std::vector<LineItem> items;
  OptText pdf_path;
  bool operator==(const Quote&) const = default;
  CALVORIN_JSON_RECORD(Quote, CALVORIN_FIELD(id), CALVORIN_FIELD(profile_id),
                       CALVORIN_FIELD(client_id), CALVORIN_FIELD(number), CALVORIN_FIELD(subject),
                       CALVORIN_FIELD(status), CALVORIN_FIELD(issued_at),
                       CALVORIN_FIELD(valid_until), CALVORIN_FIELD(notes),
                       CALVORIN_FIELD(conditions), CALVORIN_FIELD(total_ht),
                       CALVORIN_FIELD(items), CALVORIN_FIELD(pdf_path))
};

// Close to Quote but a separate type, so a member needed by both has to be added to each by hand.
struct Invoice {
  Text id;
  Text profile_id;
  OptText client_id;
  // Has no value when the invoice names no quote; the quote itself is not held here, only its id.
  OptText quote_id;
  Text number;
  OptText subject;
  Text status;
  Text issued_at;
  OptText due_at;
  // Independent of status: nothing in the type keeps the two in step, so code that changes one
  // must consider the other.
  OptText paid_at;
  OptText notes;
  double total_ht = 0;
  std::vector<LineItem> items;
  OptText pdf_path;
  bool operator==(const Invoice&) const = default;
  CALVORIN_JSON_RECORD(Invoice, CALVORIN_FIELD(id), CALVORIN_FIELD(profile_id),
                       CALVORIN_FIELD(client_id), CALVORIN_FIELD(quote_id),
                       CALVORIN_FIELD(number), CALVORIN_FIELD(subject), CALVORIN_FIELD(status),
                       CALVORIN_FIELD(issued_at), CALVORIN_FIELD(due_at),
                       CALVORIN_FIELD(paid_at), CALVORIN_FIELD(notes),
                       CALVORIN_FIELD(total_ht), CALVORIN_FIELD(items),
                       CALVORIN_FIELD(pdf_path))
};

// An entry can stand without an invoice, as invoice_id is optional. amount_net is a signed double,
// so a negative amount can be held too.
struct RevenueEntry {
  Text id;
  Text profile_id;
  Text source;
  OptText source_label;
  OptText description;
  double amount_net = 0;
  Text occurred_at;
  bool declarable = false;
  OptText invoice_id;
  OptText notes;
  bool operator==(const RevenueEntry&) const = default;
  CALVORIN_JSON_RECORD(RevenueEntry, CALVORIN_FIELD(id), CALVORIN_FIELD(profile_id),
                       CALVORIN_FIELD(source), CALVORIN_FIELD(source_label),
                       CALVORIN_FIELD(description), CALVORIN_FIELD(amount_net),
                       CALVORIN_FIELD(occurred_at), CALVORIN_FIELD(declarable),
                       CALVORIN_FIELD(invoice_id), CALVORIN_FIELD(notes))
};

// Written only (declaration_list); its reader exists for checks and tools.
struct Declaration {
  Text id;
  Text profile_id;
  Text period_label;
  Text period_start;
  Text period_end;
  Text due_at;
  // The two amounts are stored separately and neither is derived from the other here.
  double ca_declared = 0;
  double amount_due = 0;
  Text status;
  OptText ref_number;
  OptText declared_at;
  OptText paid_at;
  bool operator==(const Declaration&) const = default;
  CALVORIN_JSON_RECORD(Declaration, CALVORIN_FIELD(id), CALVORIN_FIELD(profile_id),
                       CALVORIN_FIELD(period_label), CALVORIN_FIELD(period_start),
                       CALVORIN_FIELD(period_end), CALVORIN_FIELD(due_at),
                       CALVORIN_FIELD(ca_declared), CALVORIN_FIELD(amount_due),
                       CALVORIN_FIELD(status), CALVORIN_FIELD(ref_number),
                       CALVORIN_FIELD(declared_at), CALVORIN_FIELD(paid_at))
};

// ---- command inputs --------------------------------------------------------

struct PdfExportInput {
  Text html;
  Text out_path;
  bool operator==(const PdfExportInput&) const = default;
  CALVORIN_JSON_RECORD(PdfExportInput, CALVORIN_FIELD(html), CALVORIN_FIELD(out_path))
};

// Holds the server, the login and the message in one record. pass is a listed member like the
// others, so json::to_text on this record writes it in clear; keep that text out of logs.
struct EmailInput {
  Text host;
  // Sixteen bits cover exactly 0 to 65535. The initial 0 only marks a port not yet set.
  std::uint16_t port = 0;
  Text user;
  Text pass;
  Text from;
  OptText from_name;
  bool secure = false;
  Text to;
  Text subject;
  // The plain text body is a required member type while the HTML one may have no value, so code
  // that sends the message has to handle text alone.
  Text body_text;
  OptText body_html;
  OptText attachment_path;
  OptText attachment_name;
  bool operator==(const EmailInput&) const = default;
  CALVORIN_JSON_RECORD(EmailInput, CALVORIN_FIELD(host), CALVORIN_FIELD(port),
                       CALVORIN_FIELD(user), CALVORIN_FIELD(pass), CALVORIN_FIELD(from),
                       CALVORIN_FIELD(from_name), CALVORIN_FIELD(secure), CALVORIN_FIELD(to),
                       CALVORIN_FIELD(subject), CALVORIN_FIELD(body_text),
                       CALVORIN_FIELD(body_html), CALVORIN_FIELD(attachment_path),
                       CALVORIN_FIELD(attachment_name))
};

// Both values are text, so an amount such as "100.00" keeps its digits as written instead of being
// rounded through a double.
struct PaMontantTaux {
  Text taux;
  Text montant;
  bool operator==(const PaMontantTaux&) const = default;
  CALVORIN_JSON_RECORD(PaMontantTaux, CALVORIN_FIELD(taux), CALVORIN_FIELD(montant))
};

struct AiCreditsInput {
  Text task;
  // Held as raw JSON: the record does not look at the shape of the messages, which the code using
  // them has to check.
  Value messages;
  std::optional<Value> tools;
  // No value and 0 are different states here, and a negative count cannot be represented.
  std::optional<std::uint32_t> max_tokens;
  OptText proxy_url;
  bool operator==(const AiCreditsInput&) const = default;
  CALVORIN_JSON_RECORD(AiCreditsInput, CALVORIN_FIELD(task), CALVORIN_FIELD(messages),
                       CALVORIN_FIELD_DEFAULT(tools), CALVORIN_FIELD_DEFAULT(max_tokens),
                       CALVORIN_FIELD_DEFAULT(proxy_url))
};

struct VoiceInput {
  Text transcript;
  bool operator==(const VoiceInput&) const = default;
  CALVORIN_JSON_RECORD(VoiceInput, CALVORIN_FIELD(transcript))
};

// file_b64 stays encoded in the record; nothing here decodes it or compares it with media_type.
struct FileInput {
  Text file_b64;
  Text media_type;
  OptText extra_context;
  bool operator==(const FileInput&) const = default;
  CALVORIN_JSON_RECORD(FileInput, CALVORIN_FIELD(file_b64), CALVORIN_FIELD(media_type),
                       CALVORIN_FIELD(extra_context))
};

struct ProposalInput {
  Text brief;
  bool operator==(const ProposalInput&) const = default;
  CALVORIN_JSON_RECORD(ProposalInput, CALVORIN_FIELD(brief))
};

struct ProposalEditInput {
  // Any JSON value fits, so the shape of the edited content can change without touching this
  // record.
  Value current;
  Text instruction;
  bool operator==(const ProposalEditInput&) const = default;
  CALVORIN_JSON_RECORD(ProposalEditInput, CALVORIN_FIELD(current), CALVORIN_FIELD(instruction))
};

// content is text only. AgenticTurn is the counterpart for turns whose content is structured.
struct ChatMessage {
  Text role;
  Text content;
  bool operator==(const ChatMessage&) const = default;
  CALVORIN_JSON_RECORD(ChatMessage, CALVORIN_FIELD(role), CALVORIN_FIELD(content))
};

struct ChatInput {
  Text provider;
  std::vector<ChatMessage> messages;
  OptText model;
  bool operator==(const ChatInput&) const = default;
  CALVORIN_JSON_RECORD(ChatInput, CALVORIN_FIELD(provider), CALVORIN_FIELD(messages),
                       CALVORIN_FIELD(model))
};

// content may be a string, an array or an object, which ChatMessage could not carry; its type must
// be tested before use.
struct AgenticTurn {
  Text role;
  Value content;
  bool operator==(const AgenticTurn&) const = default;
  CALVORIN_JSON_RECORD(AgenticTurn, CALVORIN_FIELD(role), CALVORIN_FIELD(content))
};

struct ToolDefinition {
  Text name;
  Text description;
  // Carried as data: the record neither validates the schema nor applies it.
  Value input_schema;
  bool operator==(const ToolDefinition&) const = default;
  CALVORIN_JSON_RECORD(ToolDefinition, CALVORIN_FIELD(name), CALVORIN_FIELD(description),
                       CALVORIN_FIELD(input_schema))
};

struct AgenticInput {
  Text provider;
  // The vector keeps the turns in the order they were read, which a conversation depends on.
  std::vector<AgenticTurn> messages;
  std::vector<ToolDefinition> tools;
  OptText model;
  bool operator==(const AgenticInput&) const = default;
  CALVORIN_JSON_RECORD(AgenticInput, CALVORIN_FIELD(provider), CALVORIN_FIELD(messages),
                       CALVORIN_FIELD(tools), CALVORIN_FIELD(model))
};

// ---- service replies ---------------------------------------------------------

struct TokenResponse {
  Text access_token;
  bool operator==(const TokenResponse&) const = default;
  CALVORIN_JSON_RECORD(TokenResponse, CALVORIN_FIELD(access_token))
};

struct FullTokenResponse {
  Text access_token;
  OptText refresh_token;
  // No value means the lifetime was not given, which differs from 0; test for it before adding it
  // to a clock time.
  std::optional<std::uint64_t> expires_in;
  bool operator==(const FullTokenResponse&) const = default;
  CALVORIN_JSON_RECORD(FullTokenResponse, CALVORIN_FIELD(access_token),
                       CALVORIN_FIELD(refresh_token), CALVORIN_FIELD(expires_in))
};

struct Subscription {
  // Starts false and is not derived from status or expires_at, so the three can disagree.
  bool active = false;
  OptText status;
  OptText expires_at;
  bool operator==(const Subscription&) const = default;
  CALVORIN_JSON_RECORD(Subscription, CALVORIN_FIELD(active), CALVORIN_FIELD(status),
                       CALVORIN_FIELD(expires_at))
};

// Every field falls back to its default; a null boolean is still refused.
struct AccountStatus {
  bool connected = false;
  OptText email;
  // An absent subscription differs from one that is present with active false.
  std::optional<Subscription> subscription;
  // Signed, so a negative balance can be carried; no value means unknown and must not be shown as
  // 0.
  std::optional<std::int64_t> credits_balance;
  OptText device_label;
  bool offline = false;
  OptText error;
  bool from_cache = false;
  OptText cached_at;
  bool operator==(const AccountStatus&) const = default;
  CALVORIN_JSON_RECORD(AccountStatus, CALVORIN_FIELD_DEFAULT(connected),
                       CALVORIN_FIELD_DEFAULT(email), CALVORIN_FIELD_DEFAULT(subscription),
                       CALVORIN_FIELD_DEFAULT(credits_balance),
                       CALVORIN_FIELD_DEFAULT(device_label), CALVORIN_FIELD_DEFAULT(offline),
                       CALVORIN_FIELD_DEFAULT(error), CALVORIN_FIELD_DEFAULT(from_cache),
                       CALVORIN_FIELD_DEFAULT(cached_at))
};

// ---- AI replies (written only; readers exist for checks and tools) ---------

struct ToolCall {
  Text id;
  Text name;
  Value input;
  bool operator==(const ToolCall&) const = default;
  CALVORIN_JSON_RECORD(ToolCall, CALVORIN_FIELD(id), CALVORIN_FIELD(name), CALVORIN_FIELD(input))
};

// A reply can hold text, tool calls or both: an empty tool_calls means none, and text is then the
// only content beside the raw message.
struct AgenticReply {
  Text text;
  std::vector<ToolCall> tool_calls;
  Text stop_reason;
  Value raw_assistant_message;
  bool operator==(const AgenticReply&) const = default;
  CALVORIN_JSON_RECORD(AgenticReply, CALVORIN_FIELD(text), CALVORIN_FIELD(tool_calls),
                       CALVORIN_FIELD(stop_reason), CALVORIN_FIELD(raw_assistant_message))
};

struct CreditsInfo {
  std::int64_t spent = 0;
  std::int64_t balance = 0;
  bool operator==(const CreditsInfo&) const = default;
  CALVORIN_JSON_RECORD(CreditsInfo, CALVORIN_FIELD(spent), CALVORIN_FIELD(balance))
};

struct AiCreditsReply {
  // Starts as an array, so a reply built without choices is written with [] and not with null.
  Value choices = Value::array();
  CreditsInfo credits;
  bool operator==(const AiCreditsReply&) const = default;
  CALVORIN_JSON_RECORD(AiCreditsReply, CALVORIN_FIELD(choices), CALVORIN_FIELD(credits))
};

// ---- document lines as stored text ----------------------------------------

// The text kept in items_json: an array of objects with the keys label, qty,
// unit_price and total in that order; "[]" for no lines.
std::string write_line_items_json(const std::vector<LineItem>& items);

// Reads a stored items_json back; the failure text carries its position.
json::Result<std::vector<LineItem>> read_line_items_json(std::string_view text);

}  // namespace calvorin::records
