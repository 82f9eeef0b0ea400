#pragma once
// Self-update: read the release document of the update feed, download the
// package to a private file, verify its minisign signature against the
// built-in key, and put it in place of the running executable.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/result.h"

namespace calvorin::updater {

namespace fs = std::filesystem;
template <class T>
using Result = db::Result<T, std::string>;
using db::fail;

// The package entry this build reads in the release document.
inline constexpr std::string_view kPlatform = "linux-x86_64";

struct Release {
  std::string version;
  std::string current_version;
  std::string notes;     // as published
  std::string pub_date;  // empty when absent
  std::string url;
  std::string signature;  // the detached signature, as published
  nlohmann::json raw;
};

// Semantic-version precedence: negative, 0 or positive; nullopt when either
// text is not a version ("1.2.3", an optional "v", pre-release and build
// parts).
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// The update a release document offers over `current`: nullopt when the
// published version is not newer or has no package for this platform.
// An unreadable document, a bad version or a package address that is not
// https is refused with a French sentence naming it.
Result<std::optional<Release>> read_release(std::string_view body, std::string_view current,
                                            std::string_view platform = kPlatform);

// Asks each endpoint in order until one answers: 204 is no update, 200 a
// release document. Transport failures and other statuses move on to the
// next endpoint; when every endpoint failed, the last failure's text (a
// network failure's text names the network, for the interface's sentence).
// No endpoint at all is no update.
Result<std::optional<Release>> check(const std::vector<std::string>& endpoints, std::string_view current,
                                     std::chrono::milliseconds timeout);

// A minisign public key: its 8-byte id and Ed25519 key.
struct PublicKey {
  std::array<unsigned char, 8> id{};
  std::array<unsigned char, 32> key{};
};
// Reads the key file (untrusted comment, then the key line), given as it is
// or base64-encoded as the context holds it.
Result<PublicKey> read_public_key(std::string_view text);

// Verifies `file` against a minisign signature (the .minisig text, as it is
// or base64-encoded): same key id, Ed25519 over the file (prehashed with
// BLAKE2b-512, or the legacy whole-file form), then the global signature
// over the trusted comment, which must name `version`. Every refusal's text
// contains "signature".
Result<void> verify_file(const fs::path& file, std::string_view signature, const PublicKey& key,
                         std::string_view version);

struct DownloadLimits {
  std::uint64_t max_bytes = 512ull << 20;
  std::chrono::seconds stall{30};
  std::chrono::seconds whole{1800};
};
// Streams `url` into a new file of mode 0600 in `dir`. `started` gets the
// announced length (nullopt when none) once, `progress` each piece's length
// (merged so that it runs at most 20 times a second; what came in before a
// pause in the flow is handed on during the pause). A body shorter than
// announced is refused as incomplete, one over the cap as too large; the
// file is removed on any failure.
Result<fs::path> download(const std::string& url, const fs::path& dir,
                          const std::function<void(std::optional<std::uint64_t>)>& started,
                          const std::function<void(std::uint64_t)>& progress, const DownloadLimits& limits = {});

// Puts `bytes` in place of `target`: a temporary file in the target's folder,
// written and flushed, mode 0755, renamed over the target, the folder
// flushed. An unwritable folder gives a sentence naming it; after any failure
// the target is as it was and no temporary file is left.
Result<void> install(const fs::path& bytes, const fs::path& target);

}  // namespace calvorin::updater
