#pragma once
#include <string>

namespace calvorin::shell {

// The page side of the invoke channel, injected at document start in the top
// frame of both windows: window.__CALVORIN__ = { invoke, listen }.
std::string bridge_script();

}  // namespace calvorin::shell
