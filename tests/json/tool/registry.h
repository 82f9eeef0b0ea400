/*
 * Looks up a record type by name and round-trips it: input is parsed as that type, then serialised
 * again. The table in types() maps a name to a Runner, which chooses between one record and a
 * list. read_as then chooses the parsing route, and emit folds success or failure into an Outcome.
 * The table is the one piece of shared state.
 */
#pragma once
// Every record type by name, read from a JSON value or from text and written
// back; shared by the calvorin-json tool and the tests.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "records/records.h"

namespace calvorin::json_tool {

struct Outcome {
  bool ok = false;
  std::string text;  // the record written back, or the failure text
};

using Runner = std::function<Outcome(const std::string& input, bool text, bool list)>;

template <class T>
Outcome emit(const json::Result<T>& r) {
  if (!r) return {false, r.error()};
  return {true, json::to_text(*r)};
}

// With text false, malformed JSON returns here with the parser's error, before T is involved.
template <class T>
Outcome read_as(const std::string& input, bool text) {
  if (text) return emit(json::from_text<T>(input));
  auto v = json::parse(input);
  if (!v) return {false, v.error()};
  return emit(json::from_value<T>(*v));
}

template <class R>
Runner runner() {
  return [](const std::string& input, bool text, bool list) {
    // The flags arrive at run time but T is fixed at compile time, so both forms are instantiated
    // for each R.
    return list ? read_as<std::vector<R>>(input, text) : read_as<R>(input, text);
  };
}

inline const std::map<std::string, Runner>& types() {
  using namespace calvorin::records;
  // Built on the first call and kept until exit, so the returned reference stays valid.
  static const std::map<std::string, Runner> t = {
      {"Profile", runner<Profile>()},
      {"Client", runner<Client>()},
      {"LineItem", runner<LineItem>()},
      {"Quote", runner<Quote>()},
      {"Invoice", runner<Invoice>()},
      {"RevenueEntry", runner<RevenueEntry>()},
      {"Declaration", runner<Declaration>()},
      {"PdfExportInput", runner<PdfExportInput>()},
      {"EmailInput", runner<EmailInput>()},
      {"PaMontantTaux", runner<PaMontantTaux>()},
      {"AiCreditsInput", runner<AiCreditsInput>()},
      {"VoiceInput", runner<VoiceInput>()},
      {"FileInput", runner<FileInput>()},
      {"ProposalInput", runner<ProposalInput>()},
      {"ProposalEditInput", runner<ProposalEditInput>()},
      {"ChatInput", runner<ChatInput>()},
      {"ChatMessage", runner<ChatMessage>()},
      {"AgenticInput", runner<AgenticInput>()},
      {"AgenticTurn", runner<AgenticTurn>()},
      {"ToolDefinition", runner<ToolDefinition>()},
      {"TokenResponse", runner<TokenResponse>()},
      {"FullTokenResponse", runner<FullTokenResponse>()},
      {"AccountStatus", runner<AccountStatus>()},
      {"Subscription", runner<Subscription>()},
      {"ToolCall", runner<ToolCall>()},
      {"AgenticReply", runner<AgenticReply>()},
      {"CreditsInfo", runner<CreditsInfo>()},
      {"AiCreditsReply", runner<AiCreditsReply>()},
  };
  return t;
}

}  // namespace calvorin::json_tool
