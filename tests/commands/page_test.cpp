// Commands called from the real main window's page, through the shell's
// bridge and the dispatcher, as the interface calls them.
#include <gtest/gtest.h>

#include <algorithm>

#include "test_support.h"
#include "webdriver.h"

namespace t = calvorin::testing;
using nlohmann::json;

using PageCommands = t::DesktopTest;

TEST_F(PageCommands, RepliesAndRejectionsReachThePage) {
  t::WebDriverSession wd(desktop.env());
  ASSERT_TRUE(wd.ok()) << wd.error();

  // A first start: the interface hands over from the splash and draws the
  // first-run tree in the main window.
  json screen;
  // Polls every 200 ms for up to 20 seconds. The script answers null until the element exists, and
  // the last answer is kept outside the lambda so that a failure can print it.
  ASSERT_TRUE(t::wait_until(
      [&] {
        screen = wd.execute(
            "const e = document.querySelector('[data-ecran]'); return e ? e.getAttribute('data-ecran') : null;");
        return screen == "premier-demarrage";
      },
      std::chrono::seconds(20), std::chrono::milliseconds(200)))
      << screen.dump();
  // Prints one window id per line for the visible windows titled exactly "Calvorin".
  auto visible = [&] {
    return t::run({"xdotool", "search", "--onlyvisible", "--name", "^Calvorin$"}, {{"DISPLAY", desktop.x.display()}}).out;
  };
  std::string windows;
  ASSERT_TRUE(t::wait_until(
      [&] {
        // One line end means one window: the wait lasts until the handover has left a single
        // visible one.
        windows = visible();
        return std::count(windows.begin(), windows.end(), '\n') == 1;
      },
      std::chrono::seconds(20)))
      << windows;

  // The last argument is the callback that ends the script. settle turns a rejection into an "err"
  // value, so one refused call does not stop the rest. The calls are awaited one by one because
  // later ones read what earlier ones stored: set before get, key before list, write before read.
  json r = wd.execute_async(R"(
    const done = arguments[arguments.length - 1];
    const b = window.__CALVORIN__;
    const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: e }));
    (async () => {
      const out = {};
      out.set = await settle(b.invoke('settings_set', { key: 'download_dir', value: ' /tmp/x ' }));
      out.get = await settle(b.invoke('settings_get', { key: 'download_dir' }));
      out.absent = await settle(b.invoke('settings_get', { key: 'jamais' }));
      out.missing = await settle(b.invoke('settings_get', {}));
      out.unknown = await settle(b.invoke('quote_lis', {}));
      out.key = await settle(b.invoke('api_key_set', { provider: 'claude', value: 'sk-1234567' }));
      out.list = await settle(b.invoke('api_key_list', {}));
      out.join = await settle(b.invoke('join_path', { dir: '/a', filename: 'b.pdf' }));
      out.bytes = await settle(b.invoke('save_file', { path: '/dev/null/x', bytes: [1] }));
      out.cancel = await settle(b.invoke('account_cancel_login', {}));
      out.write = await settle(b.invoke('journal_write', { level: 'INFO', source: 'interface', message: 'depuis la page' }));
      out.read = await settle(b.invoke('journal_read', { lines: 1 }));
      done(out);
    })();
  )");
  ASSERT_TRUE(r.is_object()) << r.dump();
  EXPECT_EQ(r["set"], json({{"ok", nullptr}}));
  // The spaces around the value come back, so settings are not trimmed.
  EXPECT_EQ(r["get"], json({{"ok", " /tmp/x "}}));
  // A key never stored answers null, whereas leaving out the parameter is an error, as the next
  // check shows.
  EXPECT_EQ(r["absent"], json({{"ok", nullptr}}));
  EXPECT_EQ(r["missing"],
            json({{"err", "invalid args `key` for command `settings_get`: command settings_get missing required key key"}}));
  EXPECT_EQ(r["unknown"], json({{"err", "Command quote_lis not found"}}));
  EXPECT_EQ(r["key"]["ok"]["provider"], "claude");
  // The hint is the last four characters of the stored key.
  EXPECT_EQ(r["key"]["ok"]["hint"], "4567");
  EXPECT_EQ(r["list"], json({{"ok", json::array({"claude"})}}));
  EXPECT_EQ(r["join"], json({{"ok", "/a/b.pdf"}}));
  // The parent is a device and not a folder, so this write fails even for root. Only the presence
  // of an error is required.
  EXPECT_TRUE(r["bytes"].contains("err")) << r["bytes"].dump();
  EXPECT_EQ(r["cancel"], json({{"ok", nullptr}}));
  EXPECT_EQ(r["write"], json({{"ok", nullptr}}));
  ASSERT_TRUE(r["read"]["ok"].is_string()) << r["read"].dump();
  // One line was asked for, and it must be the one just written.
  EXPECT_NE(r["read"]["ok"].get<std::string>().find("[INFO] interface — depuis la page"), std::string::npos);
}
