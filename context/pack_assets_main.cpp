// Build step: turns the built interface into the C++ source of the asset
// table. The build runs it only when a file of the interface has changed.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "context/assets.h"

namespace fs = std::filesystem;
using namespace calvorin::context;

namespace {

std::string bytes_literal(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 5);
  char buf[8];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%u,", static_cast<unsigned char>(bytes[i]));
    out += buf;
    if (i % 32 == 31) out += '\n';
  }
  return out;
}

std::string c_literal(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dist, fallback, icon, out;
  int quality = 11;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--dist") dist = argv[i + 1];
    else if (a == "--fallback") fallback = argv[i + 1];
    else if (a == "--icon") icon = argv[i + 1];
    else if (a == "--out") out = argv[i + 1];
    else if (a == "--quality") quality = std::stoi(argv[i + 1]);
  }
  if (out.empty() || fallback.empty()) {
    std::cerr << "usage: calvorin_pack_assets --dist DIR --fallback DIR --icon PNG --out FILE\n";
    return 2;
  }
  fs::path src = (!dist.empty() && fs::exists(dist / "index.html")) ? dist : fallback;
  PackedAssets p;
  try {
    p = pack_folder(src, quality);
  } catch (const std::exception& e) {
    std::cerr << "calvorin_pack_assets: " << e.what() << "\n";
    return 1;
  }

  std::ostringstream s;
  s << "// Generated from " << (src == dist ? "the built interface" : "the fallback pages")
    << "; do not edit.\n#include \"context/assets.h\"\n\nnamespace calvorin::context {\nnamespace {\n";
  for (std::size_t i = 0; i < p.files.size(); ++i)
    s << "const unsigned char kData" << i << "[] = {\n" << bytes_literal(p.files[i].compressed) << "};\n";
  s << "const AssetEntry kEntries[] = {\n";
  for (std::size_t i = 0; i < p.files.size(); ++i)
    s << "  {" << c_literal(p.files[i].key) << ", kData" << i << ", " << p.files[i].compressed.size() << ", "
      << p.files[i].raw_size << "},\n";
  if (p.files.empty()) s << "  {\"\", nullptr, 0, 0},\n";
  s << "};\nconst std::int32_t kSlots[] = {";
  for (auto v : p.slots) s << v << ",";
  if (p.slots.empty()) s << "-1";
  s << "};\nconst std::string_view kGlobal[] = {\n";
  for (auto& h : p.global_hashes) s << "  " << c_literal(h) << ",\n";
  if (p.global_hashes.empty()) s << "  \"\",\n";
  s << "};\n";
  for (std::size_t i = 0; i < p.page_hashes.size(); ++i) {
    s << "const std::string_view kPage" << i << "[] = {\n";
    for (auto& h : p.page_hashes[i].second) s << "  " << c_literal(h) << ",\n";
    s << "};\n";
  }
  s << "const PageHashes kPages[] = {\n";
  for (std::size_t i = 0; i < p.page_hashes.size(); ++i)
    s << "  {" << c_literal(p.page_hashes[i].first) << ", kPage" << i << ", " << p.page_hashes[i].second.size()
      << "},\n";
  if (p.page_hashes.empty()) s << "  {\"\", nullptr, 0},\n";
  s << "};\n";
  std::string png = icon.empty() ? std::string() : slurp(icon);
  s << "const unsigned char kIcon[] = {" << bytes_literal(png) << (png.empty() ? "0" : "") << "};\n";
  s << "constexpr AssetTable kTable{kEntries, " << p.files.size() << ", kSlots, " << p.slots.size() << ", "
    << p.seed << "u, kGlobal, " << p.global_hashes.size() << ", kPages, " << p.page_hashes.size() << "};\n";
  s << "}  // namespace\n\nconst AssetTable& embedded_assets() { return kTable; }\n"
    << "std::string_view embedded_icon_png() {\n  return {reinterpret_cast<const char*>(kIcon), " << png.size()
    << "};\n}\n\n}  // namespace calvorin::context\n";

  std::string text = s.str();
  fs::create_directories(out.parent_path());
  std::ofstream o(out, std::ios::binary);
  o << text;
  return o ? 0 : 1;
}
