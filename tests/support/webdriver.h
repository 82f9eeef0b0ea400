#pragma once
// A small WebDriver client for driving the real program through Debian's
// WebKitWebDriver (the program runs with --automation).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "test_support.h"

namespace calvorin::testing {

nlohmann::json http_json(const std::string& method, const std::string& url, const nlohmann::json& body = nullptr,
                         long timeout_s = 60);
int free_loopback_port();
bool webdriver_available();

class WebDriverSession {
 public:
  // Starts the driver and a session of the program with `env` (DISPLAY and
  // the temporary home). ok() tells whether both came up. `binary` is the
  // program to start, the one built by default.
  explicit WebDriverSession(const std::map<std::string, std::string>& env, const std::string& binary = calvorin_exe());
  ~WebDriverSession();
  bool ok() const { return !session_.empty(); }
  const std::string& error() const { return error_; }

  // The script's value; the page's `arguments` end with the callback of
  // execute/async.
  nlohmann::json execute(const std::string& script, const nlohmann::json& args = nlohmann::json::array());
  nlohmann::json execute_async(const std::string& script, const nlohmann::json& args = nlohmann::json::array());
  nlohmann::json get(const std::string& what);  // "url", "screenshot", …

 private:
  std::unique_ptr<Process> driver_;
  std::string base_, session_, error_;
};

// The notices other than "info" shown under `scope` (a selector prefix,
// empty for the whole page), waited for up to `timeout`; empty when none came.
nlohmann::json wait_for_notices(WebDriverSession& wd, const std::string& scope, std::chrono::milliseconds timeout);

// The texts of the notices of one tone ("ok", "warn", "error") shown now.
nlohmann::json notices_of_tone(WebDriverSession& wd, const std::string& tone);

// Types `value` into the field matched by `selector` as React sees it (the
// native value setter, then an input event); false when no field matches.
bool type_into(WebDriverSession& wd, const std::string& selector, const std::string& value);

// Clicks the first button under `scope` (a selector, empty for the page)
// whose aria-label or text is `name`; false when there is none.
bool press_button(WebDriverSession& wd, const std::string& scope, const std::string& name);

// Whether a screen of the interface came up within `timeout`.
bool screen_shown(WebDriverSession& wd, std::chrono::milliseconds timeout);

// Whether an element matching `selector` came up within `timeout`.
bool element_shown(WebDriverSession& wd, const std::string& selector,
                   std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Clicks the first element matching `selector`; false when none matches.
bool click_element(WebDriverSession& wd, const std::string& selector);

// Dictation: notes when the page's recorder really starts (the microphone
// granted, which a loaded machine can do long after the click)...
bool follow_recorder(WebDriverSession& wd);
// ...and waits until it has recorded `recorded` of its own clock.
bool recorder_ran(WebDriverSession& wd, std::chrono::milliseconds recorded, std::chrono::milliseconds timeout);

// Clicks the first button under `scope` (a selector) whose text starts with
// `text`; false when none does.
bool click_button(WebDriverSession& wd, const std::string& scope, const std::string& text);

// A notice of any tone whose text starts with `start`, waited for; empty when
// none came.
std::string notice_starting(WebDriverSession& wd, const std::string& start,
                            std::chrono::milliseconds timeout = std::chrono::seconds(20));

// The first "ok" notice that starts with `start`, waited for; the warnings
// and errors shown meanwhile come back in `others`, and end the wait.
std::string ok_notice(WebDriverSession& wd, const std::string& start, nlohmann::json& others,
                      std::chrono::milliseconds timeout = std::chrono::seconds(200));

// The stored profiles (key "calvorin.profiles") of an auto-entrepreneur, id
// "default", complete enough to issue invoices and their Factur-X.
extern const char* const kInvoicingProfile;

// A desktop test of the real program: skipped without WebKitWebDriver, with
// its home and started display in `desktop`.
class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // On a failure, the end of the program's journal goes to the output.
  void TearDown() override;
  DesktopHome desktop;
};

// A command called as the page's API module calls it: {"ok": true, "value"}
// or {"ok": false, "error"}.
nlohmann::json page_invoke(WebDriverSession& wd, const std::string& command, const nlohmann::json& args);

// The list the page stores under `key`, parsed; empty when there is none.
nlohmann::json stored_list(WebDriverSession& wd, const std::string& key);

// Plants `stored` (storage key → text) in the page's storage with the first
// run marked done, then reloads the page at `hash`; true once an element
// matching `shown` came up.
bool reopen_at(WebDriverSession& wd, const std::string& hash, const nlohmann::json& stored, const std::string& shown);

// Runs `before` in the page, reloads it, and waits until the new page (not
// the old one, which can linger on a busy machine) shows `shown`.
bool reload_page(WebDriverSession& wd, const std::string& before, const std::string& shown,
                 std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace calvorin::testing
