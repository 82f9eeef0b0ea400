#pragma once
// The web interface stored inside the program: one Brotli stream per file of
// the built interface, found by exact key through a perfect-hash index, with
// the script hashes the content security policy needs.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace calvorin::context {

struct AssetEntry {
  std::string_view key;  // "/index.html", "/assets/index-C7-AwFs3.css"
  const unsigned char* data;
  std::size_t size;      // stored (compressed) bytes
  std::size_t raw_size;  // bytes after decompression
};

struct PageHashes {
  std::string_view key;  // page key, "/splash.html"
  const std::string_view* hashes;
  std::size_t count;
};

// A read-only view over the table's arrays; copying it copies pointers only.
struct AssetTable {
  const AssetEntry* entries = nullptr;
  std::size_t count = 0;
  const std::int32_t* slots = nullptr;  // -1 for an empty slot; size is a power of two
  std::size_t slot_count = 0;
  std::uint32_t seed = 0;
  const std::string_view* global_hashes = nullptr;  // one per script asset
  std::size_t global_count = 0;
  const PageHashes* pages = nullptr;  // inline-script hashes per HTML page
  std::size_t page_count = 0;

  // The entry with exactly this key, without allocating.
  const AssetEntry* find(std::string_view key) const;
  // The decompressed bytes; nothing when no entry has the key or its stream
  // cannot be decoded.
  std::optional<std::string> get(std::string_view key) const;
  // Every (key, decompressed bytes) pair.
  std::vector<std::pair<std::string, std::string>> list() const;
  // The global hashes and those of the page's own inline scripts.
  std::vector<std::string> hashes(std::string_view page_key) const;
};

std::uint32_t asset_hash(std::uint32_t seed, std::string_view key);

// The interface built into this program.
const AssetTable& embedded_assets();

// The program's window icon (PNG bytes).
std::string_view embedded_icon_png();

// --- Building a table (the build step, and tests that serve a folder) ---

// "'sha256-<base64>'" of the bytes.
std::string csp_hash(std::string_view bytes);
// The text of every inline script element of an HTML page, exactly as
// written between its tags.
std::vector<std::string> inline_scripts(std::string_view html);
std::string brotli_compress(std::string_view bytes, int quality);
std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size,
                                             std::size_t size_hint);

struct PackedFile {
  std::string key;
  std::string compressed;
  std::size_t raw_size = 0;
};

// Everything the table holds, built from a folder of files.
struct PackedAssets {
  std::vector<PackedFile> files;  // sorted by key
  std::vector<std::string> global_hashes;
  std::vector<std::pair<std::string, std::vector<std::string>>> page_hashes;
  std::vector<std::int32_t> slots;
  std::uint32_t seed = 0;
};

PackedAssets pack_folder(const std::filesystem::path& dir, int quality = 11);

// A table that owns its storage (built at run time from a folder).
class OwnedAssetTable {
 public:
  explicit OwnedAssetTable(PackedAssets packed);
  OwnedAssetTable(const OwnedAssetTable&) = delete;
  OwnedAssetTable& operator=(const OwnedAssetTable&) = delete;
  const AssetTable& table() const { return table_; }

 private:
  PackedAssets packed_;
  std::vector<AssetEntry> entries_;
  std::vector<std::vector<std::string_view>> page_views_;
  std::vector<PageHashes> pages_;
  std::vector<std::string_view> globals_;
  AssetTable table_;
};

}  // namespace calvorin::context
