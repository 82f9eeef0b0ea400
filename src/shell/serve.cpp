/*
 * Turns a requested path into a ready answer: the path is decoded, normalised to a slash-led key
 * and looked up in the asset table under several forms. The asset found is decompressed, and its
 * key, not the requested path, then decides the content type and whether a policy with that page's
 * hashes goes along. No state is kept between calls.
 */
#include "shell/serve.h"

#include <algorithm>

namespace calvorin::shell {
namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

// Decodes in a single pass, so "%2541" gives "%41" and not "A". A malformed or cut-off escape such
// as "%zz" or a final "%4" stays as written, and '+' is not turned into a space.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int a = hex(s[i + 1]), b = hex(s[i + 2]);
      if (a >= 0 && b >= 0) {
        out += static_cast<char>(a * 16 + b);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

std::string compose_csp(std::string_view policy, const std::vector<std::string>& hashes,
                        const std::vector<std::string>& keep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // With the end set to the size when no ';' is left, start becomes size + 1 and the loop stops;
  // empty pieces, as after a trailing ';', are dropped.
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view d = trim(policy.substr(start, end - start));
    start = end + 1;
    if (d.empty()) continue;
    std::string_view name = d.substr(0, d.find(' '));
    bool kept = std::find(keep.begin(), keep.end(), name) != keep.end();
    if (name == "script-src" && !kept && !hashes.empty()) {
      std::string text(d);
      // The spaces around the text let 'self' match as a whole word even at the end. With one hash
      // H, "script-src https:" becomes "script-src https: 'self' H".
      std::string padded = " " + text + " ";
      if (padded.find(" 'self' ") == std::string::npos) text += " 'self'";
      for (auto& h : hashes) text += " " + h;
      out.push_back(std::move(text));
    } else {
      out.emplace_back(d);
    }
  }
  std::string joined;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i) joined += "; ";
    joined += out[i];
  }
  return joined;
}

std::string mime_for(std::string_view key) {
  static const std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html"},       {".js", "text/javascript"},  {".mjs", "text/javascript"},
      {".css", "text/css"},         {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},        {".jpg", "image/jpeg"},      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},      {".gif", "image/gif"},       {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},     {".woff", "font/woff"},      {".ttf", "font/ttf"},
      {".txt", "text/plain"},       {".wasm", "application/wasm"}, {".map", "application/json"},
  };
  // Case counts: "/A.PNG" falls through to the generic binary type.
  for (auto& [ext, type] : types)
    if (ends_with(key, ext)) return std::string(type);
  return "application/octet-stream";
}

std::optional<Served> serve_path(const context::AssetTable& table, std::string_view raw, std::string_view policy,
                                 const std::vector<std::string>& keep) {
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  // Decoding comes before the split below, so "%2F" separates segments like a plain slash.
  std::string path = percent_decode(raw);
  if (path.empty()) path = "index.html";
  else if (path.front() == '/') path.erase(0, 1);

  std::string key;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    // Empty segments vanish: "a//b" gives "/a/b".
    if (end > start) {
      key.push_back('/');
      key.append(path, start, end - start);
    }
    start = end + 1;
  }
  if (key.empty()) key = "/index.html";

  Served s;
  // For "/docs": "/docs", "/docs.html", "/docs/index.html", then the index page, so an unknown
  // path still gets a page.
  const std::string candidates[] = {key, key + ".html", key + "/index.html", "/index.html"};
  const context::AssetEntry* found = nullptr;
  for (auto& c : candidates) {
    found = table.find(c);
    if (found) {
      s.key = c;
      break;
    }
    s.fallbacks.push_back(c);
  }
  if (!found) return std::nullopt;
  auto bytes = context::brotli_decompress(found->data, found->size, found->raw_size);
  // Failed decompression looks the same to the caller as a missing asset.
  if (!bytes) return std::nullopt;
  s.bytes = std::move(*bytes);
  s.mime = mime_for(s.key);
  if (ends_with(s.key, ".html") && !policy.empty()) s.csp = compose_csp(policy, table.hashes(s.key), keep);
  return s;
}

}  // namespace calvorin::shell
