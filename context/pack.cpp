/*
 * Turns a folder of built interface files into a compressed table that can be searched by key,
 * with the hashes of its scripts. pack_folder reads and compresses each file, hashes script files
 * whole and the inline scripts of HTML pages one by one, then looks for a seed that gives every
 * key its own slot. OwnedAssetTable keeps that result and exposes it through the plain pointers of
 * an AssetTable. Errors in reading or compressing are thrown as exceptions.
 */
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "context/assets.h"

namespace calvorin::context {
namespace fs = std::filesystem;

std::string csp_hash(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  // Base64 turns the 32 digest bytes into 44 characters, and EVP_EncodeBlock adds a final zero
  // byte, hence 45. The length it returns leaves that zero out.
  unsigned char b64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

namespace {

// Works byte by byte and keeps the length, so a position found in the lowered text is valid in the
// original too.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Tells whether a script tag loads an outside file. "src" must follow white space, so data-src
// doesn't count, and must be followed by "=", "/", white space or the end, so srcset doesn't
// either.
bool has_src_attribute(std::string_view tag) {
  // tag is the text between "<script" and ">"
  std::string t = lower(tag);
  for (std::size_t p = t.find("src"); p != std::string::npos; p = t.find("src", p + 1)) {
    bool start_ok = p > 0 && std::isspace(static_cast<unsigned char>(t[p - 1]));
    std::size_t q = p + 3;
    while (q < t.size() && std::isspace(static_cast<unsigned char>(t[q]))) ++q;
    if (start_ok && (q >= t.size() || t[q] == '=' || t[q] == '/' || std::isspace(static_cast<unsigned char>(t[q]))))
      return true;
  }
  return false;
}

}  // namespace

// Searches a lowered copy but cuts from the original, because a hash must cover the script's exact
// bytes. In "<script>a()</script>" the tag ends at 7 and the closing tag starts at 11, so 3
// characters are taken from position 8. A script with no closing tag ends the search.
std::vector<std::string> inline_scripts(std::string_view html) {
  std::vector<std::string> out;
  std::string low = lower(html);
  std::size_t pos = 0;
  while ((pos = low.find("<script", pos)) != std::string::npos) {
    std::size_t after = pos + 7;
    // Passes over longer names such as "<scripted>", where the next character is neither white
    // space nor ">".
    if (after < low.size() && !(std::isspace(static_cast<unsigned char>(low[after])) || low[after] == '>')) {
      pos = after;
      continue;
    }
    std::size_t gt = low.find('>', after);
    if (gt == std::string::npos) break;
    std::size_t close = low.find("</script", gt + 1);
    if (close == std::string::npos) break;
    if (!has_src_attribute(html.substr(after, gt - after)))
      out.emplace_back(html.substr(gt + 1, close - gt - 1));
    pos = close + 8;
  }
  return out;
}

std::string brotli_compress(std::string_view bytes, int quality) {
  // The bound is 0 when it would overflow, so a size of our own is used then. The buffer is cut to
  // the real length after compression.
  std::size_t cap = BrotliEncoderMaxCompressedSize(bytes.size());
  if (cap == 0) cap = bytes.size() + 1024;
  std::string out(cap, '\0');
  std::size_t n = cap;
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &n,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    throw std::runtime_error("brotli compression failed");
  out.resize(n);
  return out;
}

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

PackedAssets pack_folder(const fs::path& dir, int quality) {
  PackedAssets out;
  if (!fs::is_directory(dir)) throw std::runtime_error("not a folder: " + dir.string());
  std::vector<fs::path> paths;
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) paths.push_back(e.path());
  for (auto& p : paths) {
    // Keys start with "/" and use forward slashes on every platform: assets/a.js in the folder
    // becomes "/assets/a.js".
    std::string key(1, '/');
    key.append(fs::relative(p, dir).generic_string());
    std::string bytes = slurp(p);
    if (ends_with(key, ".js") || ends_with(key, ".mjs")) out.global_hashes.push_back(csp_hash(bytes));
    if (ends_with(key, ".html")) {
      std::vector<std::string> hs;
      for (auto& s : inline_scripts(bytes)) hs.push_back(csp_hash(s));
      // Pages without inline scripts get no entry, and looking up their hashes then gives the
      // global ones alone.
      if (!hs.empty()) out.page_hashes.emplace_back(key, std::move(hs));
    }
    out.files.push_back(PackedFile{key, brotli_compress(bytes, quality), bytes.size()});
  }
  // Folders are listed in no fixed order, so sorting makes the same files give the same table. It
  // must come before the slots are filled, since they store positions in this sorted list.
  std::sort(out.files.begin(), out.files.end(), [](auto& a, auto& b) { return a.key < b.key; });
  std::sort(out.global_hashes.begin(), out.global_hashes.end());
  std::sort(out.page_hashes.begin(), out.page_hashes.end());

  // Perfect hash: the smallest seed that puts every key in a slot of its own.
  std::size_t slots = 1;
  while (slots < out.files.size() * 2) slots <<= 1;
  // There are at least twice as many slots as files, rounded up to a power of two: 5 files give
  // 16. The spare room makes a seed without collisions easier to find. An empty folder gets a
  // single empty slot.
  for (std::uint32_t seed = 0;; ++seed) {
    std::vector<std::int32_t> table(slots, -1);
    bool ok = true;
    for (std::size_t i = 0; i < out.files.size() && ok; ++i) {
      auto& s = table[asset_hash(seed, out.files[i].key) & (slots - 1)];
      // Two keys in one slot rule this seed out; the half-filled table is dropped and the next
      // seed starts from an empty one.
      if (s >= 0) ok = false;
      s = static_cast<std::int32_t>(i);
    }
    if (ok) {
      out.slots = std::move(table);
      out.seed = seed;
      break;
    }
    // After a million failed seeds the table is doubled, so the search goes on with fewer
    // collisions.
    if (seed > 1000000) {
      slots <<= 1;
      seed = 0;
    }
  }
  return out;
}

// The strings move into packed_ before any view is taken, because moving a short string can change
// where its characters lie. All the views and pointers made here lead into this object's own
// members, which is why it can't be copied and must outlive every use of table().
OwnedAssetTable::OwnedAssetTable(PackedAssets packed) : packed_(std::move(packed)) {
  for (auto& f : packed_.files)
    entries_.push_back(AssetEntry{f.key, reinterpret_cast<const unsigned char*>(f.compressed.data()),
                                  f.compressed.size(), f.raw_size});
  for (auto& h : packed_.global_hashes) globals_.emplace_back(h);
  for (auto& [key, hs] : packed_.page_hashes) {
    std::vector<std::string_view> v(hs.begin(), hs.end());
    page_views_.push_back(std::move(v));
  }
  for (std::size_t i = 0; i < packed_.page_hashes.size(); ++i)
    pages_.push_back(PageHashes{packed_.page_hashes[i].first, page_views_[i].data(), page_views_[i].size()});
  // These pointers are taken last: adding to a vector can move its contents and would leave them
  // pointing at freed memory.
  table_.entries = entries_.data();
  table_.count = entries_.size();
  table_.slots = packed_.slots.data();
  table_.slot_count = packed_.slots.size();
  table_.seed = packed_.seed;
  table_.global_hashes = globals_.data();
  table_.global_count = globals_.size();
  table_.pages = pages_.data();
  table_.page_count = pages_.size();
}

}  // namespace calvorin::context
