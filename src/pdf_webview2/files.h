#pragma once
// The export's private work folder and the file operations used inside it:
// no name outside the folder, no link followed.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace calvorin::pdf::files {

// "{TMPDIR or /tmp}/calvorin-pdf-{uid}", created mode 0700 when missing and
// accepted only when it is a real folder of the current user that nobody
// else may enter. The French detail of the refusal otherwise.
struct WorkDir {
  std::filesystem::path path;
  std::string error;  // empty when usable
};
WorkDir work_dir();
// The folder's place, whether usable or not.
std::filesystem::path work_dir_path();

// Creates or truncates the file (never through a link; mode 0600) and writes
// all of `data`. The system's error text on failure.
std::optional<std::string> write_new(const std::filesystem::path& file, std::string_view data);
// Same, but a link planted at that name is removed first, never followed.
std::optional<std::string> write_replacing_link(const std::filesystem::path& file, std::string_view data);
// Rewrites an existing file in place (not through a link).
std::optional<std::string> replace_contents(const std::filesystem::path& file, std::string_view data);

// Deletes entries named "calvorin-…" older than `max_age_s` seconds; links
// are removed themselves, folders with their content.
void sweep(const std::filesystem::path& dir, long long max_age_s);

// "file://" + the absolute path with space, "#", "%" and "?" encoded.
std::string file_url(const std::filesystem::path& absolute);

bool valid_utf8(std::string_view s);

}  // namespace calvorin::pdf::files
