// The real program under a private X server: its splash, the hand-over to
// the main window, and a WebDriver session driving it.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "test_support.h"

using namespace calvorin::testing;
using nlohmann::json;

namespace {

std::string role_states(const std::string& display) {
  // "role:viewable" for each top-level window titled Calvorin.
  std::string out;
  std::istringstream ids(run({"xdotool", "search", "--name", "^Calvorin$"}, {{"DISPLAY", display}}).out);
  std::string id;
  while (ids >> id) {
    std::string props = run({"xprop", "-id", id, "WM_WINDOW_ROLE"}, {{"DISPLAY", display}}).out;
    std::string info = run({"xwininfo", "-id", id}, {{"DISPLAY", display}}).out;
    auto q = props.find('"');
    if (q == std::string::npos) continue;
    out += props.substr(q + 1, props.find('"', q + 1) - q - 1);
    out += info.find("IsViewable") != std::string::npos ? ":viewable " : ":hidden ";
  }
  return out;
}

size_t collect(char* p, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(p, size * n);
  return size * n;
}

json http(const std::string& method, const std::string& url, const json& body = nullptr, long timeout_s = 60) {
  CURL* c = curl_easy_init();
  std::string out, payload = body.is_null() ? "" : body.dump();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  if (method == "POST") curl_easy_setopt(c, CURLOPT_POSTFIELDS, payload.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &out);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, timeout_s);
  CURLcode rc = curl_easy_perform(c);
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
  if (rc != CURLE_OK) return json{{"curl_error", curl_easy_strerror(rc)}};
  return json::parse(out, nullptr, false);
}

int free_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  close(s);
  return port;
}

}  // namespace

TEST(Program, ShowsTheSplashThenTheMainWindow) {
  Xvfb x;
  if (!x.ok()) GTEST_SKIP() << "Xvfb indisponible";
  TempHome home;
  auto env = home.env();
  env["DISPLAY"] = x.display();
  env["WAYLAND_DISPLAY"] = "";
  Process p({calvorin_exe()}, env);
  std::string seen;
  ASSERT_TRUE(wait_until(
      [&] {
        seen = role_states(x.display());
        return seen.find("splashscreen:viewable") != std::string::npos || seen.find("main:viewable") != std::string::npos;
      },
      std::chrono::seconds(20)))
      << seen;
  // The interface hands over once it has started.
  ASSERT_TRUE(wait_until(
      [&] {
        seen = role_states(x.display());
        return seen.find("main:viewable") != std::string::npos && seen.find("splashscreen") == std::string::npos;
      },
      std::chrono::seconds(20)))
      << seen;
  EXPECT_TRUE(p.running());
}

TEST(Program, WebDriverDrivesTheMainWindow) {
  if (run({"sh", "-c", "command -v WebKitWebDriver"}).exit_code != 0) GTEST_SKIP() << "WebKitWebDriver absent";
  Xvfb x;
  if (!x.ok()) GTEST_SKIP() << "Xvfb indisponible";
  TempHome home;
  auto env = home.env();
  env["DISPLAY"] = x.display();
  env["WAYLAND_DISPLAY"] = "";
  int port = free_port();
  Process driver({"WebKitWebDriver", "--port=" + std::to_string(port)}, env);
  std::string base = "http://127.0.0.1:" + std::to_string(port);
  ASSERT_TRUE(wait_until([&] { return http("GET", base + "/status", nullptr, 2).contains("value"); },
                         std::chrono::seconds(10)));

  json caps = {{"capabilities",
                {{"alwaysMatch",
                  {{"webkitgtk:browserOptions", {{"binary", calvorin_exe()}, {"args", json::array({"--automation"})}}}}}}}};
  json session = http("POST", base + "/session", caps);
  ASSERT_TRUE(session["value"].contains("sessionId")) << session.dump();
  EXPECT_EQ(session["value"]["capabilities"]["browserName"], "calvorin");
  std::string s = base + "/session/" + session["value"]["sessionId"].get<std::string>();

  EXPECT_EQ(http("GET", s + "/url")["value"], "calvorin://localhost/index.html");
  json r = http("POST", s + "/execute/sync",
                {{"script", "return [document.title, typeof window.__CALVORIN__.invoke, isSecureContext]"},
                 {"args", json::array()}});
  EXPECT_EQ(r["value"], json({"Calvorin", "function", true})) << r.dump();
  json shot = http("GET", s + "/screenshot");
  ASSERT_TRUE(shot["value"].is_string()) << shot.dump().substr(0, 300);
  EXPECT_EQ(shot["value"].get<std::string>().rfind("iVBORw0KGgo", 0), 0u);  // a PNG
  EXPECT_GT(shot["value"].get<std::string>().size(), 1000u);
  http("DELETE", s);
}
