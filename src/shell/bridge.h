#pragma once
#include <string>

namespace calvorin::shell {

// The page side of the invoke channel, injected at document start in the top
// frame of both windows: window.__CALVORIN__ = { invoke, listen }.
// Every message carries `token`, which no other frame can read.
std::string bridge_script(const std::string& token);

}  // namespace calvorin::shell
