/*
 * Deals with the user's desktop: it starts the default handler, shows items in the file manager
 * and finds the Downloads and Documents folders. Variables set for this process's own libraries
 * are recorded in a mutex-guarded set, and the environment given to launched programs is stripped
 * of them. Showing an item falls back to opening its parent folder whenever the session bus cannot
 * do it.
 */
#include <gio/gio.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>

#include "platform/platform.h"

namespace calvorin::platform {
namespace fs = std::filesystem;

namespace {
// Guards the set below; its users take the lock before touching it.
std::mutex own_mutex;
std::set<std::string>& own_variables() {
  static std::set<std::string> names;
  return names;
}
}  // namespace

void set_for_own_libraries(const char* name, const char* value) {
  std::lock_guard lock(own_mutex);
  // A variable that already exists, even with an empty value, is left alone and not recorded, so
  // launched programs still receive it.
  if (std::getenv(name)) return;
  if (setenv(name, value, 0) == 0) own_variables().insert(name);
}

std::vector<std::string> own_library_variables() {
  std::lock_guard lock(own_mutex);
  return {own_variables().begin(), own_variables().end()};
}

char** child_environment() {
  char** env = g_get_environ();
  // `g_environ_unsetenv` takes over the vector and returns the one to use from then on, hence the
  // reassignment. `g_get_environ` gave a copy, so this process keeps its variables.
  for (const auto& name : own_library_variables()) env = g_environ_unsetenv(env, name.c_str());
  return env;
}

// Success means only that xdg-open was started; whether it could open the target is not known
// here.
std::optional<std::string> open_with_system(const std::string& target) {
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(target.c_str()), nullptr};
  GError* err = nullptr;
  char** env = child_environment();
  // Without DO_NOT_REAP, GLib detaches the child itself: no zombie, no wait.
  gboolean ok = g_spawn_async(nullptr, argv, env,
                              static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                       G_SPAWN_STDERR_TO_DEV_NULL),
                              nullptr, nullptr, nullptr, &err);
  g_strfreev(env);
  if (ok) return std::nullopt;
  std::string text = err ? err->message : "échec du lancement";
  if (err) g_error_free(err);
  return text;
}

std::optional<std::string> show_in_file_manager(const fs::path& item) {
  fs::path parent = item.parent_path();
  // A bare name such as "a.txt" has no parent path, so the current folder stands in.
  if (parent.empty()) parent = ".";
  GError* err = nullptr;
  GDBusConnection* bus = nullptr;
  const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Tried only when the session names a bus, so GLib does not go looking for one or launching one
  // itself.
  if (addr && *addr) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (err) g_error_free(err);
  // Gives null for a relative path, which then takes the parent-folder route.
  gchar* uri = bus ? g_filename_to_uri(item.c_str(), nullptr, nullptr) : nullptr;
  if (!uri) {
    if (bus) g_object_unref(bus);
    return open_with_system(parent.string());
  }
  // Asked without waiting: the window never freezes on a slow file manager,
  // and the parent folder is opened only when it refuses.
  const gchar* uris[] = {uri, nullptr};
  // The call keeps its own reference to the bus and the variant copies the URI, so both can be
  // released right after. The callback owns the folder string and deletes it whatever the outcome.
  // It runs from the caller's GLib main loop, at the latest after the 10 s timeout, when this
  // function has long returned.
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* folder = static_cast<std::string*>(data);
        GError* e = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &e);
        if (reply) {
          g_variant_unref(reply);
        } else {
          if (e) g_error_free(e);
          (void)open_with_system(*folder);
        }
        delete folder;
      },
      new std::string(parent.string()));
  g_free(uri);
  g_object_unref(bus);
  return std::nullopt;
}

namespace {
// XDG_DOWNLOAD_DIR="$HOME/Téléchargements" in user-dirs.dirs.
std::optional<fs::path> user_dirs_entry(const fs::path& home, const std::string& key);
std::optional<fs::path> user_dirs_download(const fs::path& home) { return user_dirs_entry(home, "XDG_DOWNLOAD_DIR="); }
// Returns the first usable line for `key`, which includes the "=" so that a longer name does not
// match. With home "/home/u", "$HOME/Docs" becomes "/home/u/Docs". Relative values are skipped,
// and a missing file simply yields no lines.
std::optional<fs::path> user_dirs_entry(const fs::path& home, const std::string& key) {
  std::string err;
  const char* cfg = std::getenv("XDG_CONFIG_HOME");
  fs::path file = (cfg && *cfg == '/') ? fs::path(cfg) / "user-dirs.dirs" : home / ".config" / "user-dirs.dirs";
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) != 0) continue;
    std::string v = line.substr(key.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (v.rfind("$HOME", 0) == 0) return fs::path(home.string() + v.substr(5));
    if (!v.empty() && v.front() == '/') return fs::path(v);
  }
  return std::nullopt;
}
}  // namespace

// The environment comes first, then user-dirs.dirs, then "Downloads" under the home folder, which
// may not exist.
std::optional<fs::path> download_dir() {
  if (const char* v = std::getenv("XDG_DOWNLOAD_DIR"); v && *v == '/') return fs::path(v);
  auto home = home_dir();
  if (!home) return std::nullopt;
  if (auto d = user_dirs_download(*home)) return d;
  return *home / "Downloads";
}

std::optional<fs::path> documents_dir() {
  if (const char* v = std::getenv("XDG_DOCUMENTS_DIR"); v && *v == '/') return fs::path(v);
  auto home = home_dir();
  if (!home) return std::nullopt;
  if (auto d = user_dirs_entry(*home, "XDG_DOCUMENTS_DIR=")) return d;
  return *home / "Documents";
}

}  // namespace calvorin::platform
