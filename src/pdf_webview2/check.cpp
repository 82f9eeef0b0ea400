/*
 * Judges a finished PDF by searching its raw bytes rather than parsing it: header, size, end
 * marker, page objects, then title, the first failed test giving the reason. The expected title
 * and the one found in the PDF go through the same white space collapsing before they are
 * compared. Collapsing, counting and cutting text share one UTF-8 decoder, which steps over a bad
 * byte singly and so carries on past damaged text. The creator stamp overwrites bytes without
 * changing the file's length.
 */
#include "pdf_webview2/check.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "json/text_reader.h"
#include "pdf_webview2/files.h"

namespace calvorin::pdf {

namespace {

bool pdf_space(unsigned char c) {
  return c == 9 || c == 10 || c == 11 || c == 12 || c == 13 || c == 32 || c == 0x85 || c == 0xA0;
}

std::optional<std::string> read_all(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

using json::append_utf8;

// One code point at `i` (advanced past it); invalid bytes read as themselves
// with `valid` false.
char32_t next_cp(std::string_view s, std::size_t& i, bool& valid) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  valid = true;
  // The lead byte's high bits give the sequence length, 0 for a byte that can't start one. For "é"
  // (C3 A9) the length is 2, the lead leaves 3, and (3 << 6) | 0x29 gives 0xE9.
  std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    // Only one byte is skipped on a bad or cut-off sequence, so decoding picks up again at the
    // next valid lead byte. Callers rely on `i` moving forward each time, or their loops would not
    // end.
    valid = false;
    ++i;
    return c;
  }
  char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) {
      valid = false;
      ++i;
      return c;
    }
    cp = (cp << 6) | (d & 0x3F);
  }
  i += len;
  return cp;
}

bool unicode_space(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// The /Title string of a PDF read as UTF-8; nothing when the file has no
// usable title string.
std::optional<std::string> read_title(std::string_view b) {
  auto at = b.find("/Title");
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t i = at + 6;
  while (i < b.size() && pdf_space(static_cast<unsigned char>(b[i]))) ++i;
  if (i >= b.size()) return std::nullopt;
  std::string out;
  if (b[i] == '(') {
    for (++i; i < b.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(b[i]);
      if (c == '\\') {
        if (++i >= b.size()) return std::nullopt;
        append_utf8(out, static_cast<unsigned char>(b[i]));
      } else if (c == ')') {
        return out;
      } else {
        append_utf8(out, c);
      }
    }
    return std::nullopt;  // never closed
  }
  if (b[i] != '<') return std::nullopt;
  std::vector<char16_t> units;
  unsigned value = 0, digits = 0;
  for (++i; i < b.size() && b[i] != '>'; ++i) {
    char c = b[i];
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) continue;
    value = value * 16 + static_cast<unsigned>(d);
    // Four hex digits make one UTF-16 unit, so <FEFF0041> gives the byte order mark and "A". Other
    // characters between digits are skipped, and a last group of fewer than four digits is
    // dropped.
    if (++digits == 4) {
      units.push_back(static_cast<char16_t>(value));
      value = digits = 0;
    }
  }
  std::size_t k = (!units.empty() && units[0] == 0xFEFF) ? 1 : 0;
  for (; k < units.size(); ++k) {
    char16_t u = units[k];
    // A high surrogate joins the low one after it: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
    // = 0x1F600. A surrogate without its partner becomes U+FFFD, as it has no UTF-8 form.
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units.size() && units[k + 1] >= 0xDC00 && units[k + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[k + 1] - 0xDC00));
      ++k;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

// Only the searched text is lowered, and only in ASCII, so `needle` must be given in lower case;
// the returned position is valid in the original text.
std::size_t find_ci(std::string_view hay, std::string_view needle, std::size_t from) {
  if (needle.size() > hay.size()) return std::string_view::npos;
  for (std::size_t i = from; i + needle.size() <= hay.size(); ++i) {
    bool same = true;
    for (std::size_t k = 0; k < needle.size() && same; ++k) {
      char a = hay[i + k], n = needle[k];
      if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
      same = a == n;
    }
    if (same) return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<std::string> check_pdf_bytes(std::string_view b, std::string_view expected_title) {
  if (b.size() < 4 || b.substr(0, 4) != "%PDF") return "le fichier produit n'est pas un PDF";
  if (b.size() < 400) return "PDF tronqué (" + std::to_string(b.size()) + " octets)";
  if (b.find("%%EOF") == std::string_view::npos) return "PDF incomplet (marqueur de fin absent)";
  std::size_t pages = 0;
  for (std::size_t at = b.find("/Type"); at != std::string_view::npos; at = b.find("/Type", at + 5)) {
    std::size_t i = at + 5;
    while (i < b.size() && pdf_space(static_cast<unsigned char>(b[i]))) ++i;
    // "/Type /Page" and "/Type/Page" count as a page, while "/Type /Pages", the node of the page
    // tree, is turned away by its "s". The scan may stop at the very end of the bytes, where
    // substr gives an empty view.
    if (b.substr(i, 5) == "/Page" && (i + 5 >= b.size() || b[i + 5] != 's')) ++pages;
  }
  if (pages == 0) return "PDF sans aucune page";
  if (!expected_title.empty()) {
    // A PDF without a readable title passes: only a title that is present and different proves
    // that another page was printed.
    if (auto t = read_title(b)) {
      std::string got = collapse_whitespace(*t);
      if (got != collapse_whitespace(expected_title)) {
        return "le navigateur a imprimé une autre page que le document (titre obtenu : « " + first_chars(got, 60) +
               " »)";
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> check_produced_pdf(const std::filesystem::path& file, std::string_view expected_title) {
  auto bytes = read_all(file);
  if (!bytes) return "aucun fichier produit";
  return check_pdf_bytes(*bytes, expected_title);
}

std::optional<std::string> extract_html_title(std::string_view html) {
  auto open = find_ci(html, "<title", 0);
  if (open == std::string_view::npos) return std::nullopt;
  // The search for ">" steps over attributes, as in <title lang="fr">.
  auto gt = html.find('>', open + 6);
  if (gt == std::string_view::npos) return std::nullopt;
  auto close = find_ci(html, "</title>", gt + 1);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view raw = html.substr(gt + 1, close - gt - 1);
  static const std::pair<std::string_view, std::string_view> refs[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""},
      {"&#39;", "'"}, {"&#x27;", "'"}, {"&nbsp;", "\xC2\xA0"}};
  std::string text;
  for (std::size_t i = 0; i < raw.size();) {
    bool done = false;
    if (raw[i] == '&') {
      // Decoded text goes straight to the output and is not read again, so "&amp;lt;" gives "&lt;"
      // and not "<". An unknown reference falls through and is copied byte by byte.
      for (auto& [ref, ch] : refs) {
        if (raw.substr(i, ref.size()) == ref) {
          text += ch;
          i += ref.size();
          done = true;
          break;
        }
      }
    }
    if (!done) text += raw[i++];
  }
  std::string out = collapse_whitespace(text);
  if (out.empty()) return std::nullopt;
  return out;
}

std::string collapse_whitespace(std::string_view text) {
  std::string out;
  bool pending = false;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t start = i;
    bool valid = true;
    char32_t cp = next_cp(text, i, valid);
    // A stray byte 0x85 or 0xA0 has the value of a white space code point, so only validly decoded
    // ones count; otherwise damaged text would lose bytes here.
    if (valid && unicode_space(cp)) {
      // White space is only remembered, and written when a visible character follows. Nothing is
      // remembered while the output is empty, which drops leading runs; a trailing run is never
      // written.
      pending = !out.empty();
      continue;
    }
    if (pending) out += ' ';
    pending = false;
    out.append(text, start, i - start);
  }
  return out;
}

bool env_flag_is_one(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return false;
  std::string_view s(v);
  // A value that is not valid UTF-8 counts as unset; " 1 " counts as set, "true" does not.
  if (!files::valid_utf8(s)) return false;
  return collapse_whitespace(s) == "1";
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  bool valid = true;
  // An invalid byte counts as one character, as in first_chars, so both agree on lengths.
  for (std::size_t i = 0; i < text.size(); ++n) next_cp(text, i, valid);
  return n;
}

std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0, count = 0;
  bool valid = true;
  while (i < text.size() && count < n) {
    next_cp(text, i, valid);
    ++count;
  }
  return std::string(text.substr(0, i));
}

std::string truncate_with_ellipsis(std::string_view text, std::size_t n) {
  std::string out = first_chars(text, n);
  // The cut text is shorter in bytes exactly when something was left out. The ellipsis comes on
  // top of `n`, so the result can hold n + 1 characters.
  if (out.size() < text.size()) out += "\xE2\x80\xA6";
  return out;
}

void stamp_pdf_creator(const std::filesystem::path& file) {
  auto bytes = read_all(file);
  if (!bytes) return;
  std::string& b = *bytes;
  auto at = b.find("/Creator");
  if (at == std::string::npos) return;
  std::size_t i = at + 8;
  while (i < b.size() && pdf_space(static_cast<unsigned char>(b[i]))) ++i;
  if (i >= b.size() || b[i] != '(') return;
  std::size_t end = std::string::npos;
  for (++i; i < b.size(); ++i) {
    if (b[i] == '\\') {
      // Skips the escaped character, so that "\)" does not end the string.
      ++i;
    } else if (b[i] == ')') {
      end = i;
      break;
    }
  }
  if (end == std::string::npos) return;
  static constexpr std::string_view stamp = "/Creator (Calvorin)";
  std::size_t span = end - at + 1;
  // The stamp takes 19 bytes. "/Creator (Mozilla/5.0)" spans 22, so it fits and three spaces fill
  // the rest; a shorter entry is left alone. Growing the file would shift the byte offsets held in
  // the PDF's cross-reference table.
  if (span < stamp.size()) return;
  b.replace(at, stamp.size(), stamp);
  for (std::size_t k = at + stamp.size(); k <= end; ++k) b[k] = ' ';
  (void)files::replace_contents(file, b);
}

}  // namespace calvorin::pdf
