/*
 * Drives the program's page from a test through WebKitWebDriver. A session starts the driver on a
 * free loopback port and has it launch the program; the helpers then send JavaScript to the page
 * over HTTP and read the "value" of the reply. Helpers that return a bool compare that value with
 * true, so an error reply counts as "not yet" or "no", and the waiting ones ask again until their
 * time is up. Reloads mark the old window first, so that its content is not mistaken for the new
 * page's.
 */
#include "webdriver.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iostream>

namespace calvorin::testing {
using nlohmann::json;
namespace fs = std::filesystem;

namespace {
size_t collect(char* p, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(p, size * n);
  // curl aborts the transfer when the count returned differs from the count it handed over.
  return size * n;
}
}  // namespace

// Transport errors and unreadable replies come back as values, not exceptions: an object with
// "curl_error", or a discarded value for text that is not JSON. Callers can therefore poll a
// server that is still starting and simply test for a key.
json http_json(const std::string& method, const std::string& url, const json& body, long timeout_s) {
  CURL* c = curl_easy_init();
  std::string out, payload = body.is_null() ? "" : body.dump();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  // curl keeps this pointer without copying the text, so payload has to live until the transfer is
  // over.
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

int free_loopback_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in the address is 0, which lets the system choose a free one; getsockname then reads
  // the choice back. The socket is closed before returning, so nothing reserves the number and the
  // caller should use it at once.
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  close(s);
  return port;
}

bool webdriver_available() { return tool_present("WebKitWebDriver"); }

WebDriverSession::WebDriverSession(const std::map<std::string, std::string>& env, const std::string& binary) {
  int port = free_loopback_port();
  driver_ = std::make_unique<Process>(std::vector<std::string>{"WebKitWebDriver", "--port=" + std::to_string(port)}, env);
  base_ = "http://127.0.0.1:" + std::to_string(port);
  // Each question has its own 2 s limit, so a driver that accepts but does not answer cannot hold
  // the loop much beyond the 10 s.
  if (!wait_until([&] { return http_json("GET", base_ + "/status", nullptr, 2).contains("value"); },
                  std::chrono::seconds(10))) {
    error_ = "WebKitWebDriver did not answer";
    return;
  }
  // The driver launches the program itself, so the program gets its environment by inheriting the
  // one given to the driver above.
  json caps = {{"capabilities",
                {{"alwaysMatch",
                  {{"webkitgtk:browserOptions",
                    {{"binary", binary}, {"args", json::array({"--automation"})}}}}}}}};
  json s = http_json("POST", base_ + "/session", caps);
  // A refused session also carries a "value", holding the error, so the session id is what tells
  // success. On failure session_ stays empty, and the destructor then sends nothing.
  if (!s.contains("value") || !s["value"].contains("sessionId")) {
    error_ = s.dump();
    return;
  }
  session_ = base_ + "/session/" + s["value"]["sessionId"].get<std::string>();
}

WebDriverSession::~WebDriverSession() {
  // Ends the session while the driver still runs: the members, the driver process among them, are
  // destroyed after this body.
  if (!session_.empty()) http_json("DELETE", session_, nullptr, 20);
}

json WebDriverSession::execute(const std::string& script, const json& args) {
  // A reply without "value", such as a transport error, gives null here, and a script that throws
  // gives an object describing the error. Neither equals true, which the helpers below rely on.
  return http_json("POST", session_ + "/execute/sync", {{"script", script}, {"args", args}})["value"];
}

json WebDriverSession::execute_async(const std::string& script, const json& args) {
  // The driver adds a callback as the last of the script's arguments and replies once the script
  // calls it, so each script sent this way has to reach that call.
  return http_json("POST", session_ + "/execute/async", {{"script", script}, {"args", args}})["value"];
}

json WebDriverSession::get(const std::string& what) { return http_json("GET", session_ + "/" + what)["value"]; }

nlohmann::json wait_for_notices(WebDriverSession& wd, const std::string& scope, std::chrono::milliseconds timeout) {
  nlohmann::json notices;
  wait_until(
      [&] {
        notices = wd.execute(R"(
          return Array.from(document.querySelectorAll(arguments[0] + '.g-toast'))
            .map((n) => ({ tone: n.getAttribute('data-tone'), text: n.textContent.trim() }))
            .filter((n) => n.tone !== 'info');
        )",
                             nlohmann::json::array({scope}));
        // The array test sets apart a reply that holds an error or null, which happens while the
        // page is loading; the question is then asked again.
        return notices.is_array() && !notices.empty();
      },
      timeout, std::chrono::milliseconds(250));
  return notices.is_array() ? notices : nlohmann::json::array();
}

nlohmann::json notices_of_tone(WebDriverSession& wd, const std::string& tone) {
  return wd.execute(
      "return Array.from(document.querySelectorAll('.g-toast')).filter((n) => n.getAttribute('data-tone') === arguments[0])"
      ".map((n) => n.textContent.trim())",
      nlohmann::json::array({tone}));
}

bool type_into(WebDriverSession& wd, const std::string& selector, const std::string& value) {
  // The value goes in through the prototype's setter because frameworks such as React put their
  // own value property on the element; a plain assignment would go through that one, and the input
  // event would then look like no change.
  return wd.execute(R"(
    const [selecteur, valeur] = arguments;
    const el = document.querySelector(selecteur);
    if (!el) return false;
    const proto = el.tagName === 'TEXTAREA' ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, valeur);
    el.dispatchEvent(new Event('input', { bubbles: true }));
    return true;
  )",
                    nlohmann::json::array({selector, value})) == true;
}

bool press_button(WebDriverSession& wd, const std::string& scope, const std::string& name) {
  // The name must equal the whole trimmed text or the aria-label: "Supprimer" does not match a
  // button reading "Supprimer tout", whereas click_button() would accept it.
  return wd.execute(R"(
    const [scope, nom] = arguments;
    const b = Array.from(document.querySelectorAll(scope + ' button'))
      .find((x) => x.getAttribute('aria-label') === nom || x.textContent.trim() === nom);
    if (!b) return false;
    b.click();
    return true;
  )",
                    json::array({scope, name})) == true;
}

bool screen_shown(WebDriverSession& wd, std::chrono::milliseconds timeout) {
  return wait_until([&] { return wd.execute("return !!document.querySelector('[data-ecran]')") == true; }, timeout,
                    std::chrono::milliseconds(200));
}

bool element_shown(WebDriverSession& wd, const std::string& selector, std::chrono::milliseconds timeout) {
  return wait_until(
      [&] { return wd.execute("return !!document.querySelector(arguments[0])", json::array({selector})) == true; }, timeout,
      std::chrono::milliseconds(200));
}

bool click_element(WebDriverSession& wd, const std::string& selector) {
  return wd.execute("const b = document.querySelector(arguments[0]); if (!b) return false; b.click(); return true;",
                    json::array({selector})) == true;
}

bool follow_recorder(WebDriverSession& wd) {
  // The time is noted at the recorder's start event, not at the call, so time spent getting the
  // microphone ready is left out. Call this before recording begins and again after a reload,
  // since a new page has the unwrapped method.
  return wd.execute(R"(
    const start = MediaRecorder.prototype.start;
    MediaRecorder.prototype.start = function (...a) {
      this.addEventListener('start', () => (window.__enregistrementDebut = performance.now()), { once: true });
      return start.apply(this, a);
    };
    return true;)") == true;
}

bool recorder_ran(WebDriverSession& wd, std::chrono::milliseconds recorded, std::chrono::milliseconds timeout) {
  return wait_until(
      [&] {
        // Both times come from the page's own clock, so slow driver calls do not distort the
        // measure. With a start at 1200 ms and 500 ms wanted, this becomes true from 1700 ms;
        // before any start it is false.
        return wd.execute("return window.__enregistrementDebut !== undefined && "
                          "performance.now() - window.__enregistrementDebut >= arguments[0];",
                          json::array({recorded.count()})) == true;
      },
      timeout, std::chrono::milliseconds(50));
}

bool click_button(WebDriverSession& wd, const std::string& scope, const std::string& text) {
  // The beginning of the text is enough, and the first match in document order is clicked:
  // "Enregistrer" also finds "Enregistrer sous".
  return wd.execute(R"(
    const [portee, debut] = arguments;
    const b = Array.from(document.querySelectorAll(portee + ' button')).find((x) => x.textContent.trim().startsWith(debut));
    if (!b) return false;
    b.click();
    return true;
  )",
                    json::array({scope, text})) == true;
}

std::string notice_starting(WebDriverSession& wd, const std::string& start, std::chrono::milliseconds timeout) {
  std::string found;
  wait_until(
      [&] {
        json shown = wd.execute("return Array.from(document.querySelectorAll('.g-toast')).map((n) => n.textContent.trim())");
        // When several notices begin with the text, the last one in the page is kept. The result
        // stays empty if none appears in time.
        for (const auto& n : shown)
          if (n.get<std::string>().rfind(start, 0) == 0) found = n.get<std::string>();
        return !found.empty();
      },
      timeout, std::chrono::milliseconds(200));
  return found;
}

std::string ok_notice(WebDriverSession& wd, const std::string& start, json& others, std::chrono::milliseconds timeout) {
  std::string found;
  wait_until(
      [&] {
        for (const auto& n : notices_of_tone(wd, "ok")) {
          if (n.get<std::string>().rfind(start, 0) == 0) found = n.get<std::string>();
        }
        // Errors and warnings end the wait as well, so a failed action is reported at once instead
        // of after the full timeout. The list is rebuilt at each reading, and both a found notice
        // and others may come back together.
        others = notices_of_tone(wd, "error");
        for (const auto& w : notices_of_tone(wd, "warn")) others.push_back(w);
        return !found.empty() || !others.empty();
      },
      timeout, std::chrono::milliseconds(250));
  return found;
}

const char* const kInvoicingProfile =
    R"({"current":"default","all":[{"id":"default","name":"Atelier Bois","initials":"AB","owner":"Alex Bois",
  "regime":"auto-entrepreneur","cadence":"quarterly","client_prefix":"CL","siren":"732829320","siret":"73282932000074",
  "address":"1 rue des Lilas, 75011 Paris","invoice_prefix":"F-","quote_prefix":"DEV-","payment_method_default":"virement",
  "penalty_rate":10,"recovery_fee":40,"iban":"FR7630006000011234567890189","bic":"AGRIFRPPXXX","bank":"Banque Test"}]})";

json page_invoke(WebDriverSession& wd, const std::string& command, const json& args) {
  // Rejection reaches the callback too, so a command that fails gives ok false with its error text
  // instead of leaving the driver to run into its script timeout.
  return wd.execute_async(
      "const [cmd, args, fin] = arguments;"
      "window.__CALVORIN__.invoke(cmd, args).then((v) => fin({ ok: true, value: v }),"
      " (e) => fin({ ok: false, error: String(e) }));",
      json::array({command, args}));
}

void DesktopTest::SetUp() {
  // A machine without the driver skips the test, while a display that does not start counts as a
  // failure.
  if (!webdriver_available()) GTEST_SKIP() << "WebKitWebDriver absent";
  ASSERT_TRUE(desktop.x.ok()) << "Xvfb n'a pas démarré";
}

void DesktopTest::TearDown() {
  if (!HasFailure()) return;
  const fs::path log = desktop.home.app_dir() / "calvorin.log";
  std::error_code ec;
  if (!fs::exists(log, ec)) return;
  const std::string text = read_file(log);
  // Prints at most the last 6000 bytes: a log of 10000 is shown from byte 4000, a shorter one in
  // full.
  std::cerr << "--- fin du journal du programme ---\n"
            << text.substr(text.size() > 6000 ? text.size() - 6000 : 0) << "\n---\n";
}

json stored_list(WebDriverSession& wd, const std::string& key) {
  // A key that was never stored reads as an empty list.
  return wd.execute("return JSON.parse(localStorage.getItem(arguments[0]) || '[]')", json::array({key}));
}

namespace {
// Reloads once the core has stored every change sent so far (the new page
// reads what the core holds), marking the old page so that it is told apart.
const char* const kReloadOnceStored =
    "const __fin = arguments[arguments.length - 1];"
    "const __outils = window.__calvorinStockage;"
    "Promise.resolve(__outils && __outils.ecrituresTerminees ? __outils.ecrituresTerminees() : undefined)"
    "  .catch(() => undefined)"
    "  .then(() => { window.__avantRechargement = true; location.reload(); __fin(true); });";

// The page marked before a reload is gone and `shown` is there.
bool new_page_shows(WebDriverSession& wd, const std::string& shown, std::chrono::milliseconds timeout) {
  return wait_until(
      [&] {
        // The mark is a property of the old window and vanishes with it. Without that test, an old
        // page already showing the element would pass before the reload had happened. Calls that
        // fail during the change of page do not equal true and are repeated.
        return wd.execute("return !window.__avantRechargement && !!document.querySelector(arguments[0])",
                          json::array({shown})) == true;
      },
      timeout, std::chrono::milliseconds(200));
}
}  // namespace

bool reopen_at(WebDriverSession& wd, const std::string& hash, const json& stored, const std::string& shown) {
  // The first screen has to be up before anything is stored, so that the page's own storage code
  // is there to pass the changes to the core.
  if (!screen_shown(wd, std::chrono::seconds(60))) return false;
  // Changing the hash does not load a new page by itself; the reload that follows makes the
  // program start again from the stored values at that address. A null `stored` becomes an empty
  // object, which adds no key beyond the onboarding one.
  wd.execute_async(
      "localStorage.setItem('calvorin.onboarded', '1');"
      "for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v);"
      "location.hash = arguments[1];" + std::string(kReloadOnceStored),
      json::array({stored.is_null() ? json::object() : stored, hash}));
  return new_page_shows(wd, shown, std::chrono::seconds(60));
}

bool reload_page(WebDriverSession& wd, const std::string& before, const std::string& shown,
                 std::chrono::milliseconds timeout) {
  // The braces keep names declared in `before` apart from those of the reload script, and the line
  // break ends a trailing // comment that would otherwise swallow the closing brace.
  wd.execute_async("{" + before + "\n}" + kReloadOnceStored);
  return new_page_shows(wd, shown, timeout);
}

}  // namespace calvorin::testing
