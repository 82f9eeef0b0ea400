// The real program under a private X server: its splash, the hand-over to
// the main window, and a WebDriver session driving it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "test_support.h"
#include "webdriver.h"

using namespace calvorin::testing;
using nlohmann::json;

namespace {

// Starts the real program on a private X display and observes it from outside, first through its
// windows and then through a WebDriver session. The window test polls this function, which returns
// text such as "splashscreen:viewable main:hidden ", until the hand-over is complete. The session
// test lets the driver start the program and talks to it over HTTP.
std::string role_states(const std::string& display) {
  // "role:viewable" for each top-level window titled Calvorin.
  std::string out;
  // The search is not limited to visible windows, so a hidden one is reported too.
  std::istringstream ids(run({"xdotool", "search", "--name", "^Calvorin$"}, {{"DISPLAY", display}}).out);
  std::string id;
  while (ids >> id) {
    std::string props = run({"xprop", "-id", id, "WM_WINDOW_ROLE"}, {{"DISPLAY", display}}).out;
    std::string info = run({"xwininfo", "-id", id}, {{"DISPLAY", display}}).out;
    auto q = props.find('"');
    // No quote means no role was read, for instance because the window closed between the search
    // and this query.
    if (q == std::string::npos) continue;
    // Takes the text between the two quotes: from = "main" it keeps main.
    out += props.substr(q + 1, props.find('"', q + 1) - q - 1);
    out += info.find("IsViewable") != std::string::npos ? ":viewable " : ":hidden ";
  }
  return out;
}

}  // namespace

TEST(Program, ShowsTheSplashThenTheMainWindow) {
  DisplayHome desktop;
  if (!desktop.ok()) GTEST_SKIP() << "Xvfb indisponible";
  const Xvfb& x = desktop.x;
  Process p({calvorin_exe()}, desktop.env({{"CALVORIN_SHELL_DEBUG", "1"}}));
  std::string seen;
  ASSERT_TRUE(wait_until(
      [&] {
        seen = role_states(x.display());
        // Either window will do, since the splash may already have given way between two polls.
        return seen.find("splashscreen:viewable") != std::string::npos || seen.find("main:viewable") != std::string::npos;
      },
      std::chrono::seconds(20)))
      << seen;
  // The interface hands over once it has started.
  ASSERT_TRUE(wait_until(
      [&] {
        seen = role_states(x.display());
        // The splash must be gone from the list altogether; being hidden is not enough.
        return seen.find("main:viewable") != std::string::npos && seen.find("splashscreen") == std::string::npos;
      },
      std::chrono::seconds(20)))
      << seen;
  EXPECT_TRUE(p.running());
  // The splash window's view went with its window, not at the end.
  p.kill_now(9);
  // Signal 9 cannot be caught, so nothing is written on the way out and the release line must
  // already have been in the error output.
  auto r = p.wait(std::chrono::seconds(10));
  EXPECT_NE(r.err.find("view released: splashscreen"), std::string::npos) << r.err.substr(0, 2000);
}

TEST(Program, WebDriverDrivesTheMainWindow) {
  if (!webdriver_available()) GTEST_SKIP() << "WebKitWebDriver absent";
  DisplayHome desktop;
  if (!desktop.ok()) GTEST_SKIP() << "Xvfb indisponible";
  const auto env = desktop.env();
  int port = free_loopback_port();
  Process driver({"WebKitWebDriver", "--port=" + std::to_string(port)}, env);
  std::string base = "http://127.0.0.1:" + std::to_string(port);
  // The driver needs a moment before it listens, so its status is polled before a session is
  // requested.
  ASSERT_TRUE(wait_until([&] { return http_json("GET", base + "/status", nullptr, 2).contains("value"); },
                         std::chrono::seconds(10)));

  // The driver launches the program itself from this binary path and argument, so the test starts
  // no process for it.
  json caps = {{"capabilities",
                {{"alwaysMatch",
                  {{"webkitgtk:browserOptions", {{"binary", calvorin_exe()}, {"args", json::array({"--automation"})}}}}}}}};
  json session = http_json("POST", base + "/session", caps);
  ASSERT_TRUE(session["value"].contains("sessionId")) << session.dump();
  EXPECT_EQ(session["value"]["capabilities"]["browserName"], "calvorin");
  std::string s = base + "/session/" + session["value"]["sessionId"].get<std::string>();

  EXPECT_EQ(http_json("GET", s + "/url")["value"], "calvorin://localhost/index.html");
  json r = http_json("POST", s + "/execute/sync",
                {{"script", "return [document.title, typeof window.__CALVORIN__.invoke, isSecureContext]"},
                 {"args", json::array()}});
  EXPECT_EQ(r["value"], json({"Calvorin", "function", true})) << r.dump();
  json shot = http_json("GET", s + "/screenshot");
  ASSERT_TRUE(shot["value"].is_string()) << shot.dump().substr(0, 300);
  // These characters are the base64 form of the PNG signature.
  EXPECT_EQ(shot["value"].get<std::string>().rfind("iVBORw0KGgo", 0), 0u);  // a PNG
  EXPECT_GT(shot["value"].get<std::string>().size(), 1000u);
  // Ends the session while the driver is still running; driver and then desktop are destroyed when
  // the test returns.
  http_json("DELETE", s);
}
