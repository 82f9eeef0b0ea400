#pragma once
// What the operating system gives the core: per-user folders, the
// single-instance lock, fatal-error boxes and large-stack threads.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace calvorin::platform {

// The system's text for an errno value, in French: the system's own French
// messages when its French locale is installed, else our words for the
// common failures, else the system's text as it is.
std::string system_error_text(int err);

// Replaces the data folder for the whole process (the command-line test
// tool runs against a folder of its choice).
void set_app_data_dir_override(const std::filesystem::path& dir);

// $XDG_DATA_HOME (default ~/.local/share) joined with the identifier.
// nullopt with `error` set when no home can be found.
std::optional<std::filesystem::path> app_data_dir(const std::string& identifier, std::string* error);
// $XDG_CONFIG_HOME (default ~/.config) joined with the identifier.
std::optional<std::filesystem::path> app_config_dir(const std::string& identifier, std::string* error);
// $XDG_CACHE_HOME (default ~/.cache) joined with the identifier.
std::optional<std::filesystem::path> app_cache_dir(const std::string& identifier, std::string* error);
// The user's home folder ($HOME, else the password database).
std::optional<std::filesystem::path> home_dir();

// Opens (creating, never truncating) and locks the file exclusively for the
// life of the process. `held_elsewhere` only when another process holds the
// lock; any other failure (folder missing, read-only, a folder in the file's
// place) is `failed`, with the system's errno in `error`.
enum class LockOutcome { acquired, held_elsewhere, failed };
LockOutcome acquire_instance_lock(const std::filesystem::path& file, int* error = nullptr);

// A blocking error box (title "Calvorin", error icon, one OK button). With no
// display the text goes to standard error only.
void show_error_box(const std::string& text);

// Asks the system to back the whole 2 MB pages inside [p, p + n) with huge
// pages: tens of megabytes filled at once then take a few hundred page
// faults instead of thousands. Only advice; nothing changes when refused.
void prefer_huge_pages(const void* p, std::size_t n);

enum class ThreadOutcome { ok, cannot_create, failed };
// Runs `body` on a new thread with a stack of `stack_bytes` and waits for it.
// An exception escaping `body` gives `failed`.
ThreadOutcome run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& body);

}  // namespace calvorin::platform

namespace calvorin::platform {
// For the start-up benchmark: when CALVORIN_STARTUP_MARKS names a file,
// appends "NAME MONOTONIC_NS" to it. Does nothing otherwise.
void startup_mark(const char* name);
// The same at a given CLOCK_MONOTONIC time, in nanoseconds.
void startup_mark_at(const char* name, long long monotonic_ns);
}  // namespace calvorin::platform

namespace calvorin::platform {
// Sets an environment variable meant for this process's own libraries (the
// web engine) unless the user set it; programs started for the user
// (child_environment) do not get a variable set so.
void set_for_own_libraries(const char* name, const char* value);
// The names set so.
std::vector<std::string> own_library_variables();
// The environment for a program started for the user: ours, without the
// variables set by set_for_own_libraries. A GLib vector (g_strfreev).
char** child_environment();

// Hands a link, file or folder to the desktop's default handler (xdg-open,
// started with an argument vector, never through a shell) without waiting.
// The system's error text when it cannot be started.
std::optional<std::string> open_with_system(const std::string& target);
// Shows the item selected in the file manager (FileManager1 over D-Bus);
// falls back to opening its parent folder.
std::optional<std::string> show_in_file_manager(const std::filesystem::path& item);
// The user's Downloads folder from the XDG user directories; nullopt when
// there is no home at all. Nothing is created.
std::optional<std::filesystem::path> download_dir();
// The user's Documents folder, found the same way.
std::optional<std::filesystem::path> documents_dir();
}  // namespace calvorin::platform

#include <cstdint>
#include <string_view>
#include <vector>

namespace calvorin::platform {
// The per-user protection of stored secrets. A random 256-bit key lives in
// "secret.key" (mode 0600) in the configuration folder, outside the data
// folder, so that a copied data folder does not carry its secrets along.
// Secrets are sealed with AES-256-GCM under that key, bound to the name of
// their entry, so that a value moved to another entry does not open there.
// A key file owned by another account is refused; our own with wider rights
// is brought back to 0600.
struct ProtectError {
  std::string text;
  // Set, success or not, when the key file's rights were tightened: the
  // caller journals it.
  std::string notice;
};
struct UnprotectError {
  // True when the key itself could not be read: the sealed bytes may still
  // be good, so nothing must be dropped.
  bool key_unavailable = false;
  // On success: the value was sealed before names were bound, and should be
  // sealed again.
  bool unbound = false;
  std::string text;
  std::string notice;
};
// Creates the key on first use.
bool dpapi_protect(const std::vector<std::uint8_t>& clear, std::string_view name, std::vector<std::uint8_t>& sealed,
                   ProtectError& err);
bool dpapi_unprotect(const std::vector<std::uint8_t>& sealed, std::string_view name, std::vector<std::uint8_t>& clear,
                     UnprotectError& err);
// The key file's path (for tests and diagnostics).
std::optional<std::filesystem::path> secret_key_path();
}  // namespace calvorin::platform

#include <string_view>

namespace calvorin::platform {
// The outcome of replace_file: 0 or the errno of the step that failed, and
// whether the file was written in place (so a failure may have cut it).
struct ReplaceOutcome {
  int error = 0;
  bool in_place = false;
};
// Gives `path` the content `data`. A missing file, or a plain file of its
// own (no other link to it, writable), is written to a temporary file in the
// same folder, flushed and renamed over it: until then the earlier file
// stays whole, and a failure removes the temporary file. Anything else — a
// device, a symbolic or hard link, a file we may not replace, a folder where
// no temporary file can be made — is written in place, as the system allows.
// The folder must exist.
ReplaceOutcome replace_file(const std::string& path, std::string_view data);
}  // namespace calvorin::platform
