#pragma once
// The web-page server of the private network (tests/ai/netns.sh): started on
// the namespace's public address when the test runs inside it.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "test_support.h"

namespace calvorin::testing {

struct NamespacePages {
  bool in_ns = false;
  std::string port;  // empty outside the namespace or when it did not start
  TempDir dir;
  std::unique_ptr<Process> proc;

  NamespacePages() {
    const char* ns = std::getenv("CALVORIN_TEST_NETNS");
    in_ns = ns && std::string(ns) == "1";
    if (!in_ns) return;
    const auto port_file = dir.path() / "port";
    proc = std::make_unique<Process>(
        std::vector<std::string>{"sh", "-c", "exec python3 \"$0\" 198.20.0.1 0 \"$1\" > \"$2\"",
                                 std::string(CALVORIN_AI_TEST_DIR) + "/page_server.py", (dir.path() / "log").string(),
                                 port_file.string()},
        std::map<std::string, std::string>{});
    wait_until(
        [&] {
          std::ifstream in(port_file);
          return static_cast<bool>(std::getline(in, port)) && !port.empty();
        },
        std::chrono::seconds(10));
  }
  bool ready() const { return !in_ns || !port.empty(); }
};

}  // namespace calvorin::testing
