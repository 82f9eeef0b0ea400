// libFuzzer target for the argument reader: the input is a command's
// argument text as the page sends it. No text may crash the reader, a
// refusal always has a text, and reading from the text (byte arrays straight
// into bytes, unread keys skipped) gives the same arguments or the same
// refusal as reading the value the text holds.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "lib/args.h"
#include "records/records.h"

namespace json = calvorin::json;
namespace lib = calvorin::lib;
namespace shell = calvorin::shell;
namespace records = calvorin::records;

namespace {

[[noreturn]] void broken(const char* what, std::string_view text, std::string_view detail = {}) {
  std::fprintf(stderr, "%s: %.*s\n  %.*s\n", what, static_cast<int>(text.size()), text.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// One parameter of every kind read from the payload.
using Items = std::vector<records::LineItem>;
const lib::Param kParams[] = {
    {"path", lib::Kind::text},
    {"bytes", lib::Kind::bytes},
    {"lines", lib::Kind::opt_count},
    {"flag", lib::Kind::boolean},
    {"maybe", lib::Kind::opt_boolean},
    {"note", lib::Kind::opt_text},
    {"id", lib::Kind::id},
    {"after", lib::Kind::opt_id},
    {"lignes", lib::Kind::values},
    {"items", lib::Kind::record, &lib::read_record_any<Items>},
};

std::optional<std::string> read(const shell::Call& c, lib::Args& out) {
  auto refused = lib::read_args(c, kParams, out);
  if (refused && refused->empty()) broken("refusal without text", c.arguments_text());
  return refused;
}

bool same(const lib::Args& a, const lib::Args& b) {
  return a.text(0) == b.text(0) && a.bytes(1) == b.bytes(1) && a.opt_count(2) == b.opt_count(2) &&
         a.boolean(3) == b.boolean(3) && a.opt_boolean(4) == b.opt_boolean(4) && a.opt_text(5) == b.opt_text(5) &&
         a.id(6) == b.id(6) && a.opt_id(7) == b.opt_id(7) && a.values(8) == b.values(8) &&
         a.record<Items>(9) == b.record<Items>(9);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.empty()) return 0;  // no text: the call's value is read instead
  // As the shell hands it over: the text where it lies in the message kept.
  auto message = std::make_shared<const std::string>(input);
  shell::Call from_text;
  from_text.command = "fuzz";
  from_text.args_in_message = *message;
  from_text.message = message;
  lib::Args a;
  auto refused = read(from_text, a);

  auto value = json::parse(input);
  if (!value) {
    // Keys no parameter reads are walked, not read: the value reader's limits
    // (nesting, numbers out of range) do not apply to them.
    if (value.error().starts_with("recursion limit exceeded") || value.error().starts_with("number out of range"))
      return 0;
    if (!refused) broken("accepted a text that is not JSON", input, value.error());
    if (refused->find(" at line ") == std::string::npos) broken("syntax failure without position", input, *refused);
    return 0;
  }
  shell::Call from_value;
  from_value.command = "fuzz";
  from_value.args = std::move(value).value();
  lib::Args b;
  auto refused_value = read(from_value, b);
  if (refused != refused_value)
    broken("text and value readings refuse otherwise", input, refused.value_or("-") + " / " + refused_value.value_or("-"));
  if (!refused && !same(a, b)) broken("text and value readings give other arguments", input);
  return 0;
}
