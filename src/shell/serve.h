#pragma once
// Serving the embedded interface: from a requested path to an asset, its
// content type and, for pages, the content security policy. No GTK here.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/assets.h"

namespace calvorin::shell {

struct Served {
  std::string key;        // final key, after the fall-backs
  std::string bytes;      // decompressed
  std::string mime;       // "text/html", "text/javascript", "text/css", …
  std::string csp;        // empty when the response carries no policy
  std::vector<std::string> fallbacks;  // keys tried before the final one
};

std::string percent_decode(std::string_view s);

// The policy with the page's hashes added to script-src, every directive in
// `keep` left exactly as written.
std::string compose_csp(std::string_view policy, const std::vector<std::string>& hashes,
                        const std::vector<std::string>& keep);

std::string mime_for(std::string_view key);

// Nothing when no asset answers the path (the index page included).
std::optional<Served> serve_path(const context::AssetTable& table, std::string_view path, std::string_view policy,
                                 const std::vector<std::string>& keep);

}  // namespace calvorin::shell
