/*
 * Looks up a file of the interface by key, decompresses it, and gathers the script hashes a page
 * needs. A lookup hashes the key to one slot, follows the slot to an entry and compares the full
 * key, so no search is needed. The same asset_hash places the keys when a table is built, so
 * changing it makes existing tables unreadable.
 */
#include "context/assets.h"

#include <brotli/decode.h>

namespace calvorin::context {

std::uint32_t asset_hash(std::uint32_t seed, std::string_view key) {
  // The seed changes the starting value, so trying another seed gives the keys a new layout.
  std::uint32_t h = 2166136261u ^ (seed * 0x9E3779B9u);
  for (unsigned char c : key) {
    h ^= c;
    h *= 16777619u;
  }
  // Only the low bits choose a slot, so these steps bring the high bits down into them.
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

const AssetEntry* AssetTable::find(std::string_view key) const {
  if (slot_count == 0) return nullptr;
  // The mask works because slot_count is a power of two: with 8 slots, hash 29 gives slot 5.
  std::int32_t i = slots[asset_hash(seed, key) & (slot_count - 1)];
  if (i < 0 || static_cast<std::size_t>(i) >= count) return nullptr;
  // A key that isn't in the table can still land on a used slot, so the key itself must match.
  return entries[i].key == key ? &entries[i] : nullptr;
}

std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size, std::size_t size_hint) {
  std::string out;
  out.resize(size_hint);
  // Holds the room available on the way in and the bytes written on the way out. A size hint of 0,
  // as for an empty file, goes straight to streaming.
  std::size_t decoded = size_hint;
  if (size_hint > 0 &&
      BrotliDecoderDecompress(size, data, &decoded, reinterpret_cast<std::uint8_t*>(out.data())) ==
          BROTLI_DECODER_RESULT_SUCCESS &&
      decoded == size_hint) {
    return out;
  }
  // The size recorded is only a hint: fall back to streaming.
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  out.clear();
  std::size_t avail_in = size;
  const std::uint8_t* next_in = data;
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  std::uint8_t buf[65536];
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t avail_out = sizeof buf;
    std::uint8_t* next_out = buf;
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<char*>(buf), sizeof buf - avail_out);
  }
  BrotliDecoderDestroyInstance(st);
  // A stream cut short ends the loop asking for more input and is refused, as are bytes left over
  // after its end.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  return out;
}

std::optional<std::string> AssetTable::get(std::string_view key) const {
  const AssetEntry* e = find(key);
  if (!e) return std::nullopt;
  return brotli_decompress(e->data, e->size, e->raw_size);
}

std::vector<std::pair<std::string, std::string>> AssetTable::list() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (std::size_t i = 0; i < count; ++i) {
    // Entries that can't be decoded are left out, so the list may be shorter than count.
    if (auto bytes = brotli_decompress(entries[i].data, entries[i].size, entries[i].raw_size))
      out.emplace_back(std::string(entries[i].key), std::move(*bytes));
  }
  return out;
}

// An unknown page still gets the global hashes.
std::vector<std::string> AssetTable::hashes(std::string_view page_key) const {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < global_count; ++i) out.emplace_back(global_hashes[i]);
  for (std::size_t p = 0; p < page_count; ++p) {
    if (pages[p].key != page_key) continue;
    for (std::size_t i = 0; i < pages[p].count; ++i) out.emplace_back(pages[p].hashes[i]);
  }
  return out;
}

}  // namespace calvorin::context
