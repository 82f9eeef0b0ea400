// libFuzzer target for the text reader: no input may crash it, a failure
// always has a text, and whatever reads writes back to text that reads again
// to the same record.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "records/records.h"

namespace json = calvorin::json;
namespace records = calvorin::records;

namespace {

[[noreturn]] void broken(const char* what, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", what, text.c_str());
  std::abort();
}

template <class T>
void check(std::string_view input) {
  auto first = json::from_text<T>(input);
  if (!first) {
    if (first.error().empty()) broken("failure without text", std::string(input));
    if (first.error().find(" at line ") == std::string::npos) broken("failure without position", first.error());
    return;
  }
  std::string written = json::to_text(*first);
  auto again = json::from_text<T>(written);
  if (!again) broken("written text does not read", written + " -> " + again.error());
  if (!(*again == *first)) broken("round trip changed the record", written);
  if (json::to_text(*again) != written) broken("writing is not stable", written);
  // The value path agrees with the text path on what the writer produced.
  auto value = json::parse(written);
  if (!value) broken("written text is not JSON", written);
  auto from_value = json::from_value<T>(*value);
  if (!from_value || !(*from_value == *first)) broken("value reading differs", written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  check<std::vector<records::LineItem>>(input);
  check<records::Quote>(input);
  check<records::AccountStatus>(input);
  check<records::FullTokenResponse>(input);
  check<records::AiCreditsInput>(input);
  check<records::AgenticInput>(input);
  check<records::EmailInput>(input);
  auto v = json::parse(input);
  if (v) {
    std::string w = json::to_text(*v);
    auto back = json::parse(w);
    if (!back || *back != *v || json::to_text(*back) != w) broken("value round trip", w);
  }
  return 0;
}
