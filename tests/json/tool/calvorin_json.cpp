// calvorin-json: reads one record type from standard input and prints it
// written back (compact JSON), or prints the failure text alone.
//
//   calvorin-json read TYPE [--text] [--list]
//   calvorin-json types
//
// Without --text the input is first parsed as one JSON value, as a command
// argument arrives, and the record is read from that value; with --text it
// is read from the raw text. --list reads a list of TYPE. Exit 0 on success,
// 1 on a reading failure, 2 on a usage error.

#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "registry.h"

namespace {

int usage() {
  std::cerr << "usage: calvorin-json read TYPE [--text] [--list]\n"
               "       calvorin-json types\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using calvorin::json_tool::types;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "types") {
    for (const auto& [name, _] : types()) std::cout << name << '\n';
    return 0;
  }
  if (args.size() < 2 || args[0] != "read") return usage();
  bool text = false, list = false;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--text") text = true;
    else if (args[i] == "--list") list = true;
    else return usage();
  }
  auto it = types().find(args[1]);
  if (it == types().end()) {
    std::cerr << "calvorin-json: unknown type " << args[1] << '\n';
    return 2;
  }
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  auto outcome = it->second(input, text, list);
  std::cout << outcome.text << '\n';
  return outcome.ok ? 0 : 1;
}
