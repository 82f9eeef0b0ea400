#pragma once
// Which shell facility commands a page may call. The data is fixed when the
// program is built; the test is one map look-up and a few pattern matches.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace calvorin::context {

struct Grant {
  bool local = true;  // the page is the application's own content
  std::vector<std::string> window_patterns;   // glob patterns
  std::vector<std::string> webview_patterns;  // glob patterns
  std::optional<int> scope;                   // number of a command scope
};

// Scope values are maps of one key, "path" or "url", to a text.
struct ScopeEntry {
  std::string key;
  std::string value;
};
struct Scope {
  std::vector<ScopeEntry> allow;
  std::vector<ScopeEntry> deny;
};

struct Permissions {
  std::map<std::string, std::vector<Grant>> allowed;  // call name → grants
  std::map<std::string, std::vector<Grant>> denied;
  std::map<int, Scope> command_scopes;
  std::map<std::string, Scope> global_scopes;  // facility key → scope
  bool app_manifest = false;  // application commands tested as well

  // The grant that lets this page make the call, or nothing when refused.
  // Application commands (names without "plugin:") from a local page are
  // always let through unless app_manifest is set.
  struct Decision {
    bool allowed = false;
    const Grant* grant = nullptr;  // for facility commands
  };
  Decision check(std::string_view call, std::string_view window, std::string_view webview, bool local) const;
};

// The page-visible text of a refusal.
std::string acl_refusal(std::string_view call);

// Simple glob: "*" any run, "?" any one character.
bool glob_match(std::string_view pattern, std::string_view text);

// The rule of the shell-open facility: mail, telephone, http(s) targets only.
bool shell_open_allowed(std::string_view target);

// The grant table of this program.
Permissions build_permissions();

}  // namespace calvorin::context
