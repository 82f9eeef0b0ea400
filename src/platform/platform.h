#pragma once
// What the operating system gives the core: per-user folders, the
// single-instance lock, fatal-error boxes and large-stack threads.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace calvorin::platform {

// $XDG_DATA_HOME (default ~/.local/share) joined with the identifier.
// nullopt with `error` set when no home can be found.
std::optional<std::filesystem::path> app_data_dir(const std::string& identifier, std::string* error);
// $XDG_CONFIG_HOME (default ~/.config) joined with the identifier.
std::optional<std::filesystem::path> app_config_dir(const std::string& identifier, std::string* error);
// The user's home folder ($HOME, else the password database).
std::optional<std::filesystem::path> home_dir();

// Opens (creating, never truncating) and locks the file exclusively for the
// life of the process. False for any failure: held by another process, or the
// folder is missing or not writable.
bool acquire_instance_lock(const std::filesystem::path& file);

// A blocking error box (title "Calvorin", error icon, one OK button). With no
// display the text goes to standard error only.
void show_error_box(const std::string& text);

enum class ThreadOutcome { ok, cannot_create, failed };
// Runs `body` on a new thread with a stack of `stack_bytes` and waits for it.
// An exception escaping `body` gives `failed`.
ThreadOutcome run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& body);

}  // namespace calvorin::platform

namespace calvorin::platform {
// For the start-up benchmark: when CALVORIN_STARTUP_MARKS names a file,
// appends "NAME MONOTONIC_NS" to it. Does nothing otherwise.
void startup_mark(const char* name);
}  // namespace calvorin::platform
