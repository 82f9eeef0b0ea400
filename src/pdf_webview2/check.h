#pragma once
// The small routines of the PDF export: the check every produced PDF must
// pass, the document title, text helpers and the creator stamp.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace calvorin::pdf {

// Nothing when the file is a PDF of at least one page whose /Title (if any)
// matches `expected_title`; otherwise the French reason.
std::optional<std::string> check_produced_pdf(const std::filesystem::path& file, std::string_view expected_title);
// The same check on bytes already read.
std::optional<std::string> check_pdf_bytes(std::string_view bytes, std::string_view expected_title);

// The text of the first title element, references decoded once and white
// space collapsed; nothing when absent or blank.
std::optional<std::string> extract_html_title(std::string_view html);

// Runs of Unicode white space (U+00A0 included) become one space; leading and
// trailing white space disappear. Invalid UTF-8 is left as it is.
std::string collapse_whitespace(std::string_view text);

// True when the variable exists and its trimmed value is "1".
bool env_flag_is_one(const char* name);

// The first `n` characters, followed by "…" when the text was longer.
std::string truncate_with_ellipsis(std::string_view text, std::size_t n);

// The first `n` characters (code points), without ellipsis.
std::string first_chars(std::string_view text, std::size_t n);

// Number of characters (code points) of UTF-8 text.
std::size_t char_count(std::string_view text);

// Writes "/Creator (Calvorin)" over the file's creator string when it is long
// enough, keeping the file's length. Never fails.
void stamp_pdf_creator(const std::filesystem::path& file);

}  // namespace calvorin::pdf
