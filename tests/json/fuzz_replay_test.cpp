// A fuzz target's checks, run without libFuzzer on its seed corpus and on
// deterministic mutations of it, so that every build exercises them.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Runs a fuzz entry point, defined in another source, on each corpus file as it stands and then on
// 20000 edited copies. There are no expectations on the results: a target's broken check aborts
// the process.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void feed(const std::string& s) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

TEST(FuzzReplay, SeedsAndMutationsReadBackUnchanged) {
  std::vector<std::string> seeds;
  for (const auto& e : std::filesystem::directory_iterator(CALVORIN_JSON_CORPUS)) {
    std::ifstream in(e.path(), std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // With no seeds, the draw below would take a remainder by zero.
  ASSERT_FALSE(seeds.empty());
  const char* tokens[] = {"{", "}", "[", "]", ",", ":", "\"", "null", "true", "-0", "1e400",
                          "0.1", "\\u", "\\ud800", "\"label\"", "\"qty\"", " ", "\n", "\xff", "9"};
  std::mt19937 rng(42);
  for (const auto& s : seeds) feed(s);
  for (int i = 0; i < 20000; ++i) {
    std::string s = seeds[rng() % seeds.size()];
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < edits && !s.empty(); ++k) {
      // at may equal the length: an insertion there appends, while erasing and overwriting need a
      // byte to work on. Cutting at 0 empties the text, which ends its edits, and it is fed empty.
      std::size_t at = rng() % (s.size() + 1);
      switch (rng() % 4) {
        case 0: s.insert(at, tokens[rng() % std::size(tokens)]); break;
        case 1: if (at < s.size()) s.erase(at, 1 + rng() % 3); break;
        case 2: if (at < s.size()) s[at] = static_cast<char>(rng()); break;
        default: s.resize(at); break;
      }
    }
    feed(s);
  }
}

}  // namespace
