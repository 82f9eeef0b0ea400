/*
 * Decides whether a page may make a given call and holds the grant table that decision rests on.
 * build_permissions fills a Permissions value, and check then looks the call up by its full name
 * and compares the window and webview names with the glob patterns of each grant found. A call
 * that no grant covers is refused, except an application command from a local page while
 * app_manifest is off. The shell-open target rule stands apart from the table and has to be asked
 * separately.
 */
#include "context/permissions.h"

#include <regex>

namespace calvorin::context {

bool glob_match(std::string_view p, std::string_view t) {
  // star is the place of the last "*" met, and mark is the place in the text up to which that star
  // has swallowed characters.
  std::size_t pi = 0, ti = 0, star = std::string_view::npos, mark = 0;
  while (ti < t.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == t[ti])) {
      ++pi;
      ++ti;
    } else if (pi < p.size() && p[pi] == '*') {
      // The star first stands for an empty run; the branch below lengthens it only when what
      // follows fails to match.
      star = pi++;
      mark = ti;
    } else if (star != std::string_view::npos) {
      // After a mismatch, the last star takes one more character and matching restarts behind it.
      // With "a*c" and "abc", "c" fails against "b", mark moves from 1 to 2, and "c" then matches.
      // Earlier stars need no second try.
      pi = star + 1;
      ti = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // The text is used up here, so any pattern left over after trailing stars means no match.
  return pi == p.size();
}

namespace {

// The origin must agree exactly, then one matching pattern from either list is enough. A grant
// with both lists empty matches nothing.
bool grant_matches(const Grant& g, std::string_view window, std::string_view webview, bool local) {
  if (g.local != local) return false;
  for (auto& w : g.window_patterns)
    if (glob_match(w, window)) return true;
  for (auto& w : g.webview_patterns)
    if (glob_match(w, webview)) return true;
  return false;
}

// Returns the first matching grant in list order. The pointer leads into the map, so it holds only
// while that Permissions object lives and its grants are not changed.
const Grant* find_grant(const std::map<std::string, std::vector<Grant>>& m, std::string_view call,
                        std::string_view window, std::string_view webview, bool local) {
  auto it = m.find(std::string(call));
  if (it == m.end()) return nullptr;
  for (auto& g : it->second)
    if (grant_matches(g, window, webview, local)) return &g;
  return nullptr;
}

}  // namespace

Permissions::Decision Permissions::check(std::string_view call, std::string_view window, std::string_view webview,
                                         bool local) const {
  // substr shortens itself when the call has fewer than seven characters, so short names are
  // simply not facility calls.
  bool facility = call.substr(0, 7) == "plugin:";
  // This comes before the denied list, so an entry there has no effect on a local application
  // command unless app_manifest is set.
  if (!facility && local && !app_manifest) return {true, nullptr};
  // Denials are tested before grants: a call matched by both is refused.
  if (find_grant(denied, call, window, webview, local)) return {false, nullptr};
  if (const Grant* g = find_grant(allowed, call, window, webview, local)) return {true, g};
  return {false, nullptr};
}

std::string acl_refusal(std::string_view call) { return "Command " + std::string(call) + " not allowed by ACL"; }

bool shell_open_allowed(std::string_view target) {
  // Compiled once, at the first call. Case matters, and the target needs at least two characters
  // after the prefix, the first a word character: "tel:12" passes, while "tel:1" and "tel:+33" do
  // not.
  static const std::regex rule(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  return std::regex_search(target.begin(), target.end(), rule);
}

Permissions build_permissions() {
  Permissions p;
  // Copied for every command below: local content in the window "main", with no webview pattern
  // and no scope.
  const Grant main_only{true, {"main"}, {}, std::nullopt};
  const std::vector<std::pair<std::string, std::vector<std::string>>> table = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
        "version", "shell_version"}},
      {"dialog", {"message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"fs",
       {"exists", "mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
        "read_text_file_lines_next", "scope-app-index", "scope-app-recursive"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
        "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
        "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"process", {"restart"}},
      {"resources", {"close"}},
      {"shell", {"open"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"updater", {"check", "download", "download_and_install", "info", "install"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name",     "available_monitors",
        "close",             "current_monitor",
        "cursor_position",   "get_all_windows",
        "inner_position",    "inner_size",
        "internal_toggle_maximize", "is_always_on_top",
        "is_closable",       "is_decorated",
        "is_enabled",        "is_focused",
        "is_fullscreen",     "is_maximizable",
        "is_maximized",      "is_minimizable",
        "is_minimized",      "is_resizable",
        "is_visible",        "minimize",
        "monitor_from_point", "outer_position",
        "outer_size",        "primary_monitor",
        "scale_factor",      "scene_identifier",
        "start_dragging",    "theme",
        "title",             "toggle_maximize"}},
  };
  for (auto& [facility, commands] : table) {
    for (auto& c : commands) {
      Grant g = main_only;
      // The number must stay equal to the key used in command_scopes below.
      if (facility == "shell" && c == "open") g.scope = 1;
      // Builds the name check looks up, such as "plugin:dialog|open"; a different spelling here
      // would refuse the command.
      p.allowed["plugin:" + facility + "|" + c].push_back(g);
    }
  }
  // Shell open: the scope is carried but the facility's own rule decides.
  p.command_scopes[1] = Scope{{{"url", "http://**"},
                               {"url", "https://**"},
                               {"path", "$HOME/**"},
                               {"path", "$TEMP/**"},
                               {"path", "$APPDATA/**"},
                               {"path", "$DOCUMENT/**"},
                               {"path", "$DOWNLOAD/**"},
                               {"path", "$DESKTOP/**"}},
                              {}};
  p.global_scopes["fs"] = Scope{};
  return p;
}

}  // namespace calvorin::context
