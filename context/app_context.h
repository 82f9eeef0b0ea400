#pragma once
// The application's configuration: identity, windows, security policy,
// permissions and updater settings. Built once at start-up, on a thread with
// a large stack (the embedded asset table is big).
#include <string>
#include <vector>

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

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowDef> windows;  // in creation order
  // Filled by the shell's own areas (security policy, permissions, assets,
  // updater) as they are built.
};

// Throws on failure; start-up then ends with exit code 101.
AppContext build_app_context();

}  // namespace calvorin::context
