#pragma once
// The application's configuration: identity, windows, security policy,
// permissions and updater settings. Built once at start-up, on a thread with
// a large stack (the embedded asset table is big).
#include <string>
#include <vector>

#include "context/assets.h"
#include "context/permissions.h"

namespace calvorin::context {

struct WindowDef {
  std::string label;   // "splashscreen", "main"
  std::string url;     // page inside the embedded assets: "splash.html", "index.html"
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;   // 0: no minimum
  int min_height = 0;
  bool centered = true;
  bool resizable = true;
  bool transparent = false;
  bool decorations = true;
  bool shadow = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool visible = true;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
  std::string install_mode;  // "passive"
  // Set at start-up by CALVORIN_NO_UPDATE_CHECK=1: no check reaches the feed.
  bool checks_off = false;
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowDef> windows;  // in creation order
  // Filled by the shell's own areas (security policy, permissions, assets,
  // updater) as they are built.
  std::string short_name;   // "calvorin"
  std::string description;
  std::string author;
  int version_major = 0, version_minor = 0, version_patch = 0;

  // Content security policy sent with every page served from the assets,
  // and the directives the shell must leave exactly as written.
  std::string csp;
  std::vector<std::string> csp_keep;

  // The origin the pages are served from; it never changes between versions
  // (local storage is kept per origin).
  std::string origin;       // "calvorin://localhost"
  std::string dev_url;      // loopback development server (development builds only)

  const AssetTable* assets = nullptr;
  std::string_view icon_png;  // default window icon, empty when unavailable

  Permissions permissions;
  UpdaterSettings updater;
};

// Throws on failure; start-up then ends with exit code 101.
AppContext build_app_context();

}  // namespace calvorin::context
