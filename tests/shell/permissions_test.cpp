// The permission test of facility and application commands.
#include <gtest/gtest.h>

#include "context/permissions.h"

using namespace calvorin::context;

// Builds the permission table and asks it whether a call from a given window, local or remote, may
// run. Facility commands, named "plugin:…", need a grant that matches the window, while the
// application commands tried here pass from a local page without one. The remaining tests cover
// what sits around that decision: denials, the targets shell open accepts, and the glob matcher.
TEST(Permissions, GrantTableOfTheMainWindow) {
  Permissions p = build_permissions();
  std::size_t facility_names = 0;
  // rfind from position 0 is a prefix test, so a name that merely contains "plugin:" is not
  // counted.
  for (auto& [name, grants] : p.allowed) facility_names += name.rfind("plugin:", 0) == 0 ? 1 : 0;
  EXPECT_EQ(facility_names, 115u);
  EXPECT_TRUE(p.denied.empty());
  EXPECT_FALSE(p.app_manifest);
  // The scope number in the grant is the key under which the next line finds its eight allowed
  // entries.
  EXPECT_EQ(p.allowed.at("plugin:shell|open").at(0).scope, 1);
  EXPECT_EQ(p.command_scopes.at(1).allow.size(), 8u);
  EXPECT_TRUE(p.global_scopes.at("fs").allow.empty());

  struct Case {
    const char* call;
    const char* window;
    bool local;
    bool allowed;
  };
  // "mainx" shows that a window's name must match in full, not by its start. The remote rows show
  // that a page from elsewhere is refused even in the main window, for application commands too.
  const Case cases[] = {
      {"plugin:window|start_dragging", "main", true, true},
      {"plugin:window|close", "main", true, true},
      {"plugin:window|minimize", "main", true, true},
      {"plugin:window|toggle_maximize", "main", true, true},
      {"plugin:window|set_title", "main", true, false},
      {"plugin:window|maximize", "main", true, false},
      {"plugin:window|hide", "main", true, false},
      {"plugin:webview|create_webview_window", "main", true, false},
      {"plugin:process|restart", "main", true, true},
      {"plugin:process|exit", "main", true, false},
      {"plugin:shell|open", "main", true, true},
      {"plugin:shell|execute", "main", true, false},
      {"plugin:shell|spawn", "main", true, false},
      {"plugin:fs|read_file", "main", true, true},
      {"plugin:fs|write_file", "main", true, false},
      {"plugin:dialog|save", "main", true, true},
      {"plugin:updater|check", "main", true, true},
      {"plugin:updater|info", "main", true, true},
      {"plugin:event|listen", "splashscreen", true, false},
      {"plugin:dialog|message", "splashscreen", true, false},
      {"close_splash", "splashscreen", true, true},
      {"settings_get", "main", true, true},
      {"close_splash", "main", false, false},
      {"plugin:event|listen", "main", false, false},
      {"plugin:event|listen", "mainx", true, false},
  };
  for (auto& c : cases)
    EXPECT_EQ(p.check(c.call, c.window, c.window, c.local).allowed, c.allowed)
        << c.call << " from " << c.window << (c.local ? "" : " (remote)");
  EXPECT_EQ(acl_refusal("plugin:process|exit"), "Command plugin:process|exit not allowed by ACL");
}

TEST(Permissions, DenialWinsOverAllowance) {
  Permissions p = build_permissions();
  // The table starts with no denials, so this creates the entry. The pattern "m*" covers "main";
  // save stays allowed because a denial applies to its own command only.
  p.denied["plugin:dialog|open"].push_back(Grant{true, {"m*"}, {}, std::nullopt});
  EXPECT_FALSE(p.check("plugin:dialog|open", "main", "main", true).allowed);
  EXPECT_TRUE(p.check("plugin:dialog|save", "main", "main", true).allowed);
}

TEST(ShellOpen, OnlyMailPhoneAndWebTargets) {
  struct Case {
    const char* target;
    bool ok;
  };
  const Case cases[] = {
      {"https://www.impots.gouv.fr/", true}, {"http://example.fr", true}, {"mailto:compta@example.fr", true},
      {"tel:0102030405", true},              {"/home/user/facture.pdf", false}, {"file:///etc/passwd", false},
      {"https://", false},                   {"javascript:alert(1)", false},    {"HTTPS://EXAMPLE.FR", false},
      {"mailto:", false},                    {" https://example.fr", false},    {"ftp://example.fr", false},
  };
  for (auto& c : cases) EXPECT_EQ(shell_open_allowed(c.target), c.ok) << c.target;
}

TEST(Glob, Patterns) {
  // A star may match nothing, so "*" accepts the empty string. A question mark takes exactly one
  // character: in "ma?n" it takes the i of "main" but finds none in "man".
  EXPECT_TRUE(glob_match("main", "main"));
  EXPECT_FALSE(glob_match("main", "main2"));
  EXPECT_TRUE(glob_match("m*n", "main"));
  EXPECT_TRUE(glob_match("*", ""));
  EXPECT_TRUE(glob_match("ma?n", "main"));
  EXPECT_FALSE(glob_match("ma?n", "man"));
}
