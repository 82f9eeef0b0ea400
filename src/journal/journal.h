#pragma once
// The application journal "calvorin.log": one masked line per event, shared
// by the core and the interface. Nothing here ever throws.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace calvorin::journal {

inline constexpr std::uintmax_t kSizeLimit = 1'048'576;
inline constexpr unsigned kDefaultReadLines = 300;
inline constexpr const char* kNotInitialised = "Journal non initialisé.";

// Sets the journal file once; later calls are ignored.
void set_path(const std::string& path);
std::optional<std::string> path();

// Appends one line; does nothing while the path is unset; never fails. A
// line that cannot be written whole (disk full) is taken back entirely.
void journal_log(std::string_view level, std::string_view source, std::string_view message);

// Hides long runs of token characters and the values after secret keys.
std::string mask(std::string_view message);
// Masked, then flattened to one line of valid UTF-8 (bad bytes become U+FFFD).
std::string format_line(std::string_view timestamp, std::string_view level, std::string_view source,
                        std::string_view message);

// Splits at line feeds; a CR before a LF goes with it; a final LF does not
// start an empty line.
std::vector<std::string> split_lines(std::string_view text);
bool valid_utf8(std::string_view s);
// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string valid_text(std::string_view s);

struct Failure {
  std::string message;
};

// Command bodies.
std::variant<std::string, Failure> journal_path_cmd();
std::string journal_read_cmd(std::optional<std::uint64_t> lines);
void journal_write_cmd(std::string_view level, std::string_view source, std::string_view message);
std::optional<Failure> journal_clear_cmd();

}  // namespace calvorin::journal
