/*
 * Calls the embedded script with the token, JSON-quoted so it stays one literal.
 */
#include "shell/bridge.h"

#include <nlohmann/json.hpp>

#include "bridge_js.h"

namespace calvorin::shell {

std::string bridge_script(const std::string& token) {
  return std::string(kBridgeScript) + "(" + nlohmann::json(token).dump() + ");";
}

}  // namespace calvorin::shell
