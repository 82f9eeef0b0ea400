/*
 * Finds the home folder and the per-user data, configuration and cache folders as paths only,
 * creating nothing. The three share one lookup: an absolute XDG variable, else a default under
 * home, with the application's identifier appended. `error` is written only when neither can be
 * had.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/platform.h"

namespace calvorin::platform {
namespace fs = std::filesystem;

std::optional<fs::path> home_dir() {
  // An empty HOME counts as unset and leads to the password database.
  if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h);
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return fs::path(pw->pw_dir);
  return std::nullopt;
}

namespace {
// An XDG variable counts only when it holds an absolute path.
std::optional<fs::path> xdg_base(const char* var, const char* fallback, std::string* error) {
  if (const char* v = std::getenv(var); v && *v == '/') return fs::path(v);
  auto home = home_dir();
  if (!home) {
    if (error) *error = std::string("no home directory and no ") + var;
    return std::nullopt;
  }
  return *home / fallback;
}
}  // namespace

namespace {
// Plain shared state without a lock, so it should be set before other threads ask for the data
// folder.
std::optional<fs::path>& data_override() {
  static std::optional<fs::path> dir;
  return dir;
}
}  // namespace

void set_app_data_dir_override(const fs::path& dir) { data_override() = dir; }

std::optional<fs::path> app_data_dir(const std::string& identifier, std::string* error) {
  // The override is returned as it is, without the identifier, and needs no home folder.
  // Configuration and cache folders ignore it.
  if (data_override()) return *data_override();
  auto base = xdg_base("XDG_DATA_HOME", ".local/share", error);
  if (!base) return std::nullopt;
  return *base / identifier;
}

std::optional<fs::path> app_config_dir(const std::string& identifier, std::string* error) {
  auto base = xdg_base("XDG_CONFIG_HOME", ".config", error);
  if (!base) return std::nullopt;
  return *base / identifier;
}

std::optional<fs::path> app_cache_dir(const std::string& identifier, std::string* error) {
  auto base = xdg_base("XDG_CACHE_HOME", ".cache", error);
  if (!base) return std::nullopt;
  return *base / identifier;
}

}  // namespace calvorin::platform
