// libFuzzer target for the raw message of the invoke channel and for the
// argument reader behind it: no text may crash them, a refusal always has a
// text, and arguments read from text agree with those read from the value.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/json.h"
#include "lib/args.h"
#include "records/records.h"
#include "shell/headless.h"
#include "shell/message.h"

namespace json = calvorin::json;
namespace lib = calvorin::lib;
namespace shell = calvorin::shell;
namespace records = calvorin::records;

namespace {

[[noreturn]] void broken(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

// One parameter of every kind the page can send.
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
    {"items", lib::Kind::record, &lib::read_record_any<std::vector<records::LineItem>>},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto read = shell::read_message(input);
  if (!read.message && read.error.empty()) broken("refusal without text", input);

  // The input as the arguments' text, and as the value of a message.
  static shell::HeadlessApp app;
  shell::Call from_text;
  from_text.command = "fuzz";
  from_text.app = &app;
  from_text.args_text = std::string(input);
  lib::Args a;
  auto refused = lib::read_args(from_text, kParams, a);
  if (refused && refused->empty()) broken("argument refusal without text", input);

  // Keys no parameter reads are skipped, not read: only a text that reads
  // as a value is compared.
  auto value = json::parse(input);
  if (!value) return 0;
  shell::Call from_value;
  from_value.command = "fuzz";
  from_value.app = &app;
  from_value.args = *value;
  lib::Args b;
  auto refused_value = lib::read_args(from_value, kParams, b);
  if (refused.has_value() != refused_value.has_value()) broken("text and value readings differ", input);
  if (!refused) {
    if (a.text(0) != b.text(0) || a.bytes(1) != b.bytes(1) || a.opt_count(2) != b.opt_count(2) ||
        a.boolean(3) != b.boolean(3) || a.id(6) != b.id(6) || a.values(8) != b.values(8))
      broken("text and value readings give other arguments", input);
  }
  return 0;
}
