#include "shell/shell.h"

#include <gtk/gtk.h>
#include <time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "shell/bridge.h"
#include "shell/facilities.h"
#include "shell/internal.h"
#include "shell/message.h"
#include "json/text_reader.h"
#include "shell/serve.h"
#include "platform/platform.h"

namespace calvorin::shell {

namespace fs = std::filesystem;

std::atomic<AppImpl*> g_running_app{nullptr};

bool timing_enabled() {
  static const bool on = std::getenv("CALVORIN_SHELL_TIMING") != nullptr;
  return on;
}

namespace {
const gint64 g_start_us = g_get_monotonic_time();
}

double ms_since_start() { return static_cast<double>(g_get_monotonic_time() - g_start_us) / 1000.0; }

bool debug_enabled() {
  static const bool on = [] {
    const char* v = std::getenv("CALVORIN_SHELL_DEBUG");
    return v && *v && std::string(v) != "0";
  }();
  return on;
}

void debug_log(const std::string& line) {
  if (debug_enabled()) {
    std::fprintf(stderr, "[shell %.1f] %s\n", ms_since_start(), line.c_str());
    std::fflush(stderr);
  }
}

// Without a session bus the accessibility bridge cannot work, and trying to
// reach one costs start-up time: leave it out in that case only.
void prepare_environment() {
  // A relative XDG folder is to be ignored; GLib, the graphics and font
  // libraries and the web processes would each take it as it is.
  for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    const char* v = std::getenv(var);
    if (v && *v != '/') unsetenv(var);
  }
  if (std::getenv("NO_AT_BRIDGE")) return;
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus && *bus) return;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  if (runtime && *runtime && fs::exists(fs::path(runtime) / "bus", ec)) return;
  setenv("NO_AT_BRIDGE", "1", 0);
}

namespace {

constexpr const char* kScheme = "calvorin";
constexpr const char* kHandlerName = "calvorin";

// State of one pending page call; whatever happens, the page gets one answer.
struct PendingReply {
  WebKitScriptMessageReply* reply = nullptr;
  JSCContext* js = nullptr;
  std::string command;
  std::atomic<bool> done{false};

  ~PendingReply() {
    // Released without an answer: the command is not known to anyone.
    if (!done.exchange(true)) deliver(Reply::failure("Command " + command + " not found"), reply, js);
    else if (reply || js) release(reply, js);
  }

  static void release(WebKitScriptMessageReply* r, JSCContext* js) {
    struct Rel {
      WebKitScriptMessageReply* r;
      JSCContext* js;
    };
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer d) -> gboolean {
          auto* x = static_cast<Rel*>(d);
          if (x->r) webkit_script_message_reply_unref(x->r);
          if (x->js) g_object_unref(x->js);
          return G_SOURCE_REMOVE;
        },
        new Rel{r, js}, [](gpointer d) { delete static_cast<Rel*>(d); });
  }

  // Hands the answer to the main thread, which passes it to the page and
  // releases the reply handle.
  static void deliver(Reply r, WebKitScriptMessageReply* reply, JSCContext* js) {
    nlohmann::json msg;
    msg["ok"] = r.ok;
    if (r.ok) msg["value"] = std::move(r.value);
    else msg["error"] = std::move(r.error);
    struct Job {
      std::string text;
      WebKitScriptMessageReply* reply;
      JSCContext* js;
    };
    std::string text;
    if (r.ok && r.json_text) {
      // Already written by the record writers: sent as it is, field order kept.
      text = "{\"ok\":true,\"value\":" + *r.json_text + "}";
    } else {
      try {
        text = msg.dump();
      } catch (const std::exception&) {
        // Invalid UTF-8 in a value: replace rather than lose the answer.
        text = msg.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      }
    }
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer d) -> gboolean {
          auto* j = static_cast<Job*>(d);
          JSCValue* v = jsc_value_new_string(j->js, j->text.c_str());
          webkit_script_message_reply_return_value(j->reply, v);
          g_object_unref(v);
          webkit_script_message_reply_unref(j->reply);
          g_object_unref(j->js);
          return G_SOURCE_REMOVE;
        },
        new Job{std::move(text), reply, js}, [](gpointer d) { delete static_cast<Job*>(d); });
  }

  void answer(Reply r) {
    if (done.exchange(true)) return;  // a second answer is dropped
    WebKitScriptMessageReply* rp = reply;
    JSCContext* c = js;
    reply = nullptr;
    js = nullptr;
    deliver(std::move(r), rp, c);
  }
};

}  // namespace

// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------

namespace {

struct Owned {
  AppImpl* app;
  std::string label;
};

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* d = static_cast<Owned*>(data);
  AppImpl* app = d->app;
  auto& vs = app->views;
  for (auto it = vs.begin(); it != vs.end(); ++it) {
    if ((*it)->label == d->label) {
      if ((*it)->offscreen) gtk_widget_destroy((*it)->offscreen);
      vs.erase(it);
      break;
    }
  }
  {
    std::lock_guard lock(app->mu);
    app->live.erase(d->label);
  }
  debug_log("window closed: " + d->label);
  if ((d->label == "main" || vs.empty()) && app->loop) g_main_loop_quit(app->loop);
}

namespace {

// Answers a request of our origin with bytes owned by `owner`, kept alive
// until the engine has read them.
template <class Owner>
void finish_request(WebKitURISchemeRequest* request, Owner* owner, const char* data, gsize size, const std::string& type,
                    const std::string& csp, bool no_store, const std::string& allow_origin = "",
                    const std::vector<std::pair<std::string, std::string>>& extra = {}) {
  GBytes* bytes = g_bytes_new_with_free_func(data, size, [](gpointer p) { delete static_cast<Owner*>(p); }, owner);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", type.c_str());
  soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
  if (no_store) soup_message_headers_replace(headers, "Cache-Control", "no-store");
  if (!allow_origin.empty()) soup_message_headers_replace(headers, "Access-Control-Allow-Origin", allow_origin.c_str());
  for (const auto& [name, value] : extra) soup_message_headers_replace(headers, name.c_str(), value.c_str());
  if (!allow_origin.empty() && !extra.empty()) {
    std::string names;
    for (const auto& e : extra) names += (names.empty() ? "" : ", ") + e.first;
    soup_message_headers_replace(headers, "Access-Control-Expose-Headers", names.c_str());
  }
  if (!csp.empty()) soup_message_headers_replace(headers, "Content-Security-Policy", csp.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void refuse_request(WebKitURISchemeRequest* request, const char* uri) {
  std::fprintf(stderr, "ressource introuvable dans l'interface : %s\n", uri);
  GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Ressource introuvable : %s", uri);
  webkit_uri_scheme_request_finish_error(request, err);
  g_error_free(err);
}

constexpr std::string_view kStoredValuePath = "/__stockage/";
constexpr std::string_view kStoredEndsPath = "/__stockage-fins/";
// The same as kStoredValuePath, in gzip form when the core has it (said by
// kPackedHeader): for reads that do not hold the page's thread.
constexpr std::string_view kStoredPackedPath = "/__stockage-gz/";
constexpr const char* kPackedHeader = "X-Calvorin-Compression";
// The number of the element ends known for the text given.
constexpr const char* kEndsHeader = "X-Calvorin-Decoupe";

// The view asking, when it is one of ours showing one of our pages: another
// origin's frame never reads a stored value.
ShellView* local_asker(AppImpl* app, WebKitURISchemeRequest* request) {
  WebKitWebView* asking = webkit_uri_scheme_request_get_web_view(request);
  for (const auto& v : app->views)
    if (v->view == asking) return app->is_local(*v) ? v.get() : nullptr;
  return nullptr;
}

// A development build's page comes from the development server: its origin,
// and it alone, may read the answer.
std::string allowed_origin(AppImpl* app) {
  if (app->page_base.compare(0, app->ctx->origin.size(), app->ctx->origin) == 0) return "";
  auto end = app->page_base.find('/', app->page_base.find("://") + 3);
  return app->page_base.substr(0, end);
}

// A long stored value, for the page of the view that asked.
void serve_stored_value(AppImpl* app, WebKitURISchemeRequest* request, const char* uri, const std::string& path,
                        bool packed) {
  ShellView* view = local_asker(app, request);
  const std::string key(std::string_view(path).substr(packed ? kStoredPackedPath.size() : kStoredValuePath.size()));
  StoredValue value;
  if (view && app->page_value) value = app->page_value(*app, view->label, percent_decode(key));
  if (!value.text) return refuse_request(request, uri);
  platform::startup_mark(("valeur-lue:" + key).c_str());
  std::vector<std::pair<std::string, std::string>> extra;
  std::string type = "text/plain; charset=utf-8";
  if (packed && value.packed) {
    value.text = std::move(value.packed);
    extra.emplace_back(kPackedHeader, "gzip");
    type = "application/gzip";
  }
  auto* owner = new std::shared_ptr<const std::string>(std::move(value.text));
  if (value.ends) extra.emplace_back(kEndsHeader, std::to_string(value.ends));
  finish_request(request, owner, (*owner)->data(), (*owner)->size(), type, "", true, allowed_origin(app), extra);
}

// Where the elements of a long list read with a number end: native 32-bit
// integers, under /__stockage-fins/<number>/<key>.
void serve_stored_ends(AppImpl* app, WebKitURISchemeRequest* request, const char* uri, const std::string& path) {
  ShellView* view = local_asker(app, request);
  std::string_view rest = std::string_view(path).substr(kStoredEndsPath.size());
  auto slash = rest.find('/');
  std::uint64_t number = 0;
  std::shared_ptr<const std::vector<std::uint32_t>> ends;
  if (view && app->page_value_ends && slash != std::string_view::npos && slash > 0 && slash <= 19 &&
      rest.substr(0, slash).find_first_not_of("0123456789") == std::string_view::npos) {
    number = std::stoull(std::string(rest.substr(0, slash)));
    ends = app->page_value_ends(*app, view->label, percent_decode(rest.substr(slash + 1)), number);
  }
  if (!ends) return refuse_request(request, uri);
  auto* owner = new std::shared_ptr<const std::vector<std::uint32_t>>(std::move(ends));
  finish_request(request, owner, reinterpret_cast<const char*>((*owner)->data()),
                 (*owner)->size() * sizeof(std::uint32_t), "application/octet-stream", "", true, allowed_origin(app));
}

}  // namespace

// The asset server of the application's origin.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<AppImpl*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED_PATH, nullptr);
  std::string host = parsed && g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  std::string path = parsed ? g_uri_get_path(parsed) : "";
  if (parsed) g_uri_unref(parsed);

  if (host == "localhost" && path.compare(0, kStoredValuePath.size(), kStoredValuePath) == 0)
    return serve_stored_value(app, request, uri, path, false);
  if (host == "localhost" && path.compare(0, kStoredPackedPath.size(), kStoredPackedPath) == 0)
    return serve_stored_value(app, request, uri, path, true);
  if (host == "localhost" && path.compare(0, kStoredEndsPath.size(), kStoredEndsPath) == 0)
    return serve_stored_ends(app, request, uri, path);
  std::optional<Served> served;
  if (host == "localhost" && app->ctx->assets)
    served = serve_path(*app->ctx->assets, path, app->ctx->csp, app->ctx->csp_keep);
  if (!served) return refuse_request(request, uri);
  for (auto& f : served->fallbacks) debug_log("asset " + f + " absent, trying the next form");
  if (!app->entry_served) {
    if (path == "/" || path == "/index.html") {
      platform::startup_mark("index-served");
    } else if (path.rfind("/assets/index-", 0) == 0 && path.size() > 3 && path.compare(path.size() - 3, 3, ".js") == 0) {
      platform::startup_mark("entry-script-served");
      app->entry_served = true;
    }
  }

  auto* owner = new std::string(std::move(served->bytes));
  finish_request(request, owner, owner->data(), owner->size(), served->mime, served->csp, false);
}

// The text of a JavaScript string, owned by GLib.
struct JsText {
  char* s = nullptr;
  explicit JsText(JSCValue* v) : s(v && jsc_value_is_string(v) ? jsc_value_to_string(v) : nullptr) {}
  ~JsText() { g_free(s); }
  JsText(const JsText&) = delete;
  JsText& operator=(const JsText&) = delete;
  std::string_view view() const { return s ? std::string_view(s) : std::string_view(); }
};

// What a page posted: one text, or [header, joined text] (a long text
// argument sent as it is). The joined text is read with its length: it may
// hold U+0000.
// Whether `text` (UTF-8) has as many UTF-16 units as the string `v`. The
// length read is the primitive's own, which no page script can redefine.
bool same_length(JSCValue* v, std::string_view text) {
  JSCValue* length = jsc_value_object_get_property(v, "length");
  bool number = length && jsc_value_is_number(length);
  double units = number ? jsc_value_to_double(length) : -1;
  if (length) g_object_unref(length);
  if (!number) return false;
  double got = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) got += 1;  // one per code point…
    if (c >= 0xF0) got += 1;           // …and two for one outside the BMP
  }
  return got == units;
}

struct Posted {
  std::unique_ptr<JsText> header;
  GBytes* joined = nullptr;
  bool framed = false;
  bool cut = false;
  explicit Posted(JSCValue* v) {
    if (!v || !jsc_value_is_array(v)) {
      header = std::make_unique<JsText>(v);
      return;
    }
    framed = true;
    JSCValue* length = jsc_value_object_get_property(v, "length");
    bool pair = length && jsc_value_is_number(length) && jsc_value_to_int32(length) == 2;
    if (length) g_object_unref(length);
    if (!pair) return;
    JSCValue* first = jsc_value_object_get_property_at_index(v, 0);
    JSCValue* second = jsc_value_object_get_property_at_index(v, 1);
    if (first && jsc_value_is_string(first) && second && jsc_value_is_string(second)) {
      header = std::make_unique<JsText>(first);
      joined = jsc_value_to_string_as_bytes(second);
      // A lone surrogate has no UTF-8 form: the engine then gives only part
      // of the text. What came must be the whole string, unit for unit.
      if (joined && !same_length(second, joined_text())) {
        g_bytes_unref(joined);
        joined = nullptr;
        cut = true;
      }
    }
    if (first) g_object_unref(first);
    if (second) g_object_unref(second);
  }
  ~Posted() {
    if (joined) g_bytes_unref(joined);
  }
  Posted(const Posted&) = delete;
  Posted& operator=(const Posted&) = delete;
  std::string_view joined_text() const {
    gsize n = 0;
    const void* p = joined ? g_bytes_get_data(joined, &n) : nullptr;
    return p ? std::string_view(static_cast<const char*>(p), n) : std::string_view();
  }
  MessageRead read() const {
    if (!framed) return read_message(header->view());
    if (cut)
      return MessageRead{std::nullopt,
                         "Appel mal formé : le texte joint contient un caractère incomplet (demi-paire UTF-16) ; rien "
                         "n'a été enregistré."};
    if (!header || !joined) return MessageRead{std::nullopt, "Appel mal formé : attendu un en-tête et un texte joint."};
    return read_message(header->view(), joined_text());
  }
};

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* v = static_cast<ShellView*>(data);
  AppImpl* app = v->app;
  if (!app->serving) {
    // The setup step has not returned (its error box may run a nested
    // loop): the call waits until the core is ready.
    app->held.push_back({v, JSC_VALUE(g_object_ref(value)), webkit_script_message_reply_ref(reply)});
    return TRUE;
  }

  auto text = std::make_shared<const Posted>(value);
  MessageRead read = text->read();
  if (!read.message) {
    debug_log("malformed call from " + v->label + ": " + read.error);
    // The framed reader's refusals are French sentences; syntax faults are not shown.
    bool french = read.error.starts_with("Appel mal formé");
    webkit_script_message_reply_return_error_message(reply, french ? read.error.c_str() : "Appel mal formé.");
    return TRUE;
  }
  Message& msg = *read.message;
  auto pending = std::make_shared<PendingReply>();
  pending->command = msg.cmd;
  pending->reply = webkit_script_message_reply_ref(reply);
  pending->js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));

  const std::string& cmd = pending->command;
  // Only our bridge knows the token, and only the top frame of our own page
  // has the bridge: a message from any other frame is refused as a foreign
  // page is.
  bool local = app->is_local(*v) && same_secret(msg.token, app->channel_token);
  auto decision = app->ctx->permissions.check(cmd, v->label, v->label, local);
  if (!decision.allowed || !local) {
    debug_log("refused " + cmd + " from " + v->label);
    pending->answer(Reply::failure(context::acl_refusal(cmd)));
    return TRUE;
  }

  bool as_text = !cmd.starts_with("plugin:") && app->handler && app->text_args && app->text_args(cmd);
  nlohmann::json args = nlohmann::json::object();
  if (as_text) {
    // Read later from where it lies in the message, which the call keeps.
  } else if (!msg.args.empty()) {
    auto parsed = json::parse(msg.args);
    if (!parsed) {
      pending->answer(Reply::failure(parsed.error()));
      return TRUE;
    }
    if (!parsed->is_null()) args = std::move(parsed).value();
  }
  if (!as_text && !msg.raw_key.empty()) args[msg.raw_key] = std::string(msg.raw);
  if (!as_text) text.reset();  // the message may be large: let it go once read

  auto respond = [pending](Reply r) { pending->answer(std::move(r)); };
  if (cmd.rfind("plugin:", 0) == 0) {
    FacilityCall fc;
    fc.name = cmd;
    fc.args = std::move(args);
    fc.window = v->label;
    fc.respond = respond;
    app->fac->handle(std::move(fc));
    return TRUE;
  }
  if (!app->handler) {
    pending->answer(Reply::failure("Command " + cmd + " not found"));
    return TRUE;
  }
  Call call;
  call.command = cmd;
  if (as_text) {
    call.args_in_message = msg.args;
    call.raw_key = std::move(msg.raw_key);
    call.raw_text = msg.raw;
    call.message = std::move(text);
  } else {
    call.args = std::move(args);
  }
  call.app = app;
  call.window = v->label;
  call.respond = respond;
  try {
    app->handler(std::move(call));
  } catch (const std::exception& e) {
    pending->answer(Reply::failure(e.what()));
  }
  return TRUE;
}

bool navigation_allowed(AppImpl* app, const std::string& uri) {
  const std::string& base = app->page_base;
  if (uri + "/" == base || uri.compare(0, base.size(), base) == 0) return true;
  if (uri == "about:blank" || uri == "about:srcdoc") return true;
  const std::string blob = "blob:" + base;
  return uri.compare(0, blob.size(), blob) == 0;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* v = static_cast<ShellView*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* req = webkit_navigation_action_get_request(nav);
  std::string uri = webkit_uri_request_get_uri(req) ? webkit_uri_request_get_uri(req) : "";
  bool allowed = navigation_allowed(v->app, uri);
  if (allowed && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    if (uri.compare(0, v->app->page_base.size(), v->app->page_base) == 0) v->app->refresh_page_script(*v);
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Leaving our origin never happens in the view; a link the user followed
  // goes to the system browser instead. New windows are never opened.
  bool user_link = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                   webkit_navigation_action_get_navigation_type(nav) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  debug_log("navigation refused: " + uri);
  webkit_policy_decision_ignore(decision);
  if (user_link && !allowed && context::shell_open_allowed(uri)) open_with_system(uri);
  return TRUE;
}

// The microphone, for dictation: audio alone, asked while the view shows our
// own page. Frames of another origin never get here (the microphone's
// default permission policy is the page's own origin).
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;  // WebKit's default: refused
  auto* v = static_cast<ShellView*>(data);
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  const char* uri = webkit_web_view_get_uri(view);
  const std::string& base = v->app->page_base;
  bool ours = uri != nullptr && !base.empty() && std::string_view(uri).substr(0, base.size()) == base;
  bool audio_only = webkit_user_media_permission_is_for_audio_device(media) &&
                    !webkit_user_media_permission_is_for_video_device(media) &&
                    !webkit_user_media_permission_is_for_display_device(media);
  if (ours && audio_only) webkit_permission_request_allow(request);
  else webkit_permission_request_deny(request);
  debug_log(std::string("microphone ") + (ours && audio_only ? "granted" : "refused") + " in " + v->label);
  return TRUE;
}

// Tests record from WebKit's mock microphone; only with the developer switch.
bool mock_capture_enabled() {
  static const bool on = [] {
    const char* dev = std::getenv("CALVORIN_DEV_LOOPBACK");
    const char* mock = std::getenv("CALVORIN_DEV_MOCK_CAPTURE");
    return dev && std::string(dev) == "1" && mock && std::string(mock) == "1";
  }();
  return on;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* v = static_cast<ShellView*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) v->listened.clear();  // a new page has no listeners yet
  if (event == WEBKIT_LOAD_COMMITTED) debug_log("page committed in " + v->label);
  if (event == WEBKIT_LOAD_COMMITTED && !v->committed_marked) {
    v->committed_marked = true;
    platform::startup_mark((v->label + "-committed").c_str());
  }
  if (event == WEBKIT_LOAD_FINISHED) debug_log("page loaded in " + v->label);
}

// The start-up benchmark's marks (CALVORIN_STARTUP_MARKS): besides the first
// paint of each window, the first paint of the main window once the page's
// own splash has begun to fade, which the page is watched for.
bool marks_enabled() {
  const char* file = std::getenv("CALVORIN_STARTUP_MARKS");
  return file && *file;
}

// The page's own steps go with it: its navigation timing and its
// "calvorin:" marks, each as milliseconds since the epoch.
constexpr const char* kMarksHandler = "calvorinMarks";
constexpr const char* kMarksScript =
    "var calvorinGaps = [], calvorinLast = 0, calvorinSent = false;"
    "(function frame(t) {"
    "  if (calvorinLast && t - calvorinLast > 50) calvorinGaps.push([calvorinLast, t]);"
    "  calvorinLast = t;"
    "  if (calvorinGaps.length < 40 && !calvorinSent) requestAnimationFrame(frame);"
    "})(0);"
    "new MutationObserver(function (m, o) {"
    "  var s = document.getElementById('g-splash');"
    "  if (s && s.classList.contains('hidden')) {"
    "    o.disconnect();"
    "    calvorinSent = true;"
    "    var t0 = performance.timeOrigin, out = [];"
    "    var n = performance.getEntriesByType('navigation')[0];"
    "    if (n) ['fetchStart', 'responseStart', 'responseEnd', 'domInteractive', 'domContentLoadedEventEnd']"
    "      .forEach(function (k) { if (n[k] > 0) out.push(['page-' + k, t0 + n[k]]); });"
    "    performance.getEntriesByType('resource').forEach(function (r) {"
    "      if (/\\/assets\\/index-[^/]*\\.js$/.test(r.name)) out.push(['page-entry-script-loaded', t0 + r.responseEnd]);"
    "    });"
    "    performance.getEntriesByType('mark').forEach(function (k) {"
    "      if (k.name.indexOf('calvorin:') === 0) out.push(['page-' + k.name.slice(9), t0 + k.startTime]);"
    "    });"
    "    calvorinGaps.slice(0, 6).forEach(function (g, i) {"
    "      out.push(['page-frame-gap' + i + '-from', t0 + g[0]], ['page-frame-gap' + i + '-to', t0 + g[1]]);"
    "    });"
    "    out.push(['page-hidden-class', t0 + performance.now()]);"
    "    window.webkit.messageHandlers.calvorinMarks.postMessage(JSON.stringify(out));"
    "  }"
    "}).observe(document, {subtree: true, childList: true, attributes: true, attributeFilter: ['class']});";

void on_marks_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* v = static_cast<ShellView*>(data);
  if (v->interface_marked) return;
  JSCValue* value = result ? webkit_javascript_result_get_js_value(result) : nullptr;
  // Epoch milliseconds of the page brought to our monotonic clock.
  if (value && jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    try {
      timespec mono{}, real{};
      clock_gettime(CLOCK_MONOTONIC, &mono);
      clock_gettime(CLOCK_REALTIME, &real);
      const double offset_ms = (static_cast<double>(real.tv_sec) - static_cast<double>(mono.tv_sec)) * 1e3 +
                               (static_cast<double>(real.tv_nsec) - static_cast<double>(mono.tv_nsec)) / 1e6;
      for (const auto& m : nlohmann::json::parse(text)) {
        auto name = m.at(0).get<std::string>();
        double at_ms = m.at(1).get<double>() - offset_ms;
        platform::startup_mark_at(name.c_str(), static_cast<long long>(at_ms * 1e6));
      }
    } catch (const std::exception&) {
      // marks only
    }
    g_free(text);
  }
  v->mark_next_paint = "interface-painted";
  gtk_widget_queue_draw(GTK_WIDGET(v->view));
}

gboolean on_view_draw(GtkWidget* widget, cairo_t*, gpointer data) {
  auto* v = static_cast<ShellView*>(data);
  bool on_screen = gtk_widget_get_toplevel(widget) == v->window && gtk_widget_get_mapped(v->window);
  if (on_screen && !v->mark_next_paint.empty()) {
    platform::startup_mark(v->mark_next_paint.c_str());
    v->mark_next_paint.clear();
    v->interface_marked = true;
  }
  if (!v->painted && on_screen) {
    v->painted = true;
    platform::startup_mark((v->label == "splashscreen" ? std::string("splash-painted") : v->label + "-painted").c_str());
    if (timing_enabled()) {
      std::fprintf(stderr, "[timing] %s painted %.1f\n", v->label.c_str(), ms_since_start());
      std::fflush(stderr);
    }
  }
  return FALSE;
}

void on_view_close(WebKitWebView*, gpointer data) {
  auto* v = static_cast<ShellView*>(data);
  v->app->close_window(v->label);
}

gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* v = static_cast<ShellView*>(data);
  debug_log("web process of " + v->label + " ended (" + std::to_string(static_cast<int>(reason)) + "), reloading");
  if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) webkit_web_view_reload(view);
  return FALSE;
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto* app = static_cast<AppImpl*>(data);
  ShellView* v = app->find("main");
  if (!v) return nullptr;
  app->show(*v);
  return v->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* app = static_cast<AppImpl*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "calvorin");
  webkit_application_info_set_version(info, static_cast<guint64>(app->ctx->version_major),
                                      static_cast<guint64>(app->ctx->version_minor),
                                      static_cast<guint64>(app->ctx->version_patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), app);
}

// GLib takes a relative XDG variable as it is; the platform's folders follow
// the XDG rules (ignored unless absolute).
std::string data_root(const context::AppContext& ctx, bool cache) {
  auto base = cache ? platform::app_cache_dir(ctx.identifier, nullptr) : platform::app_data_dir(ctx.identifier, nullptr);
  if (!base) base = fs::path(cache ? g_get_user_cache_dir() : g_get_user_data_dir()) / ctx.identifier;
  return (*base / "webview").string();
}

// CALVORIN_COMPOSITING=always|never overrides the default. Automation needs
// compositing: the engine's screenshots never complete without it.
WebKitHardwareAccelerationPolicy acceleration_policy(bool automation) {
  const char* v = std::getenv("CALVORIN_COMPOSITING");
  std::string s = v ? v : "";
  if (s == "always") return WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
  if (s == "never") return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
  if (automation) return WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
  return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
}

void set_window_icon(const context::AppContext& ctx) {
  if (ctx.icon_png.empty()) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return;
  GError* err = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(ctx.icon_png.data()), ctx.icon_png.size(),
                              &err) &&
      gdk_pixbuf_loader_close(loader, &err)) {
    if (GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(pb);
  } else {
    std::fprintf(stderr, "icône de la fenêtre indisponible : %s\n", err ? err->message : "?");
    if (err) g_error_free(err);
  }
  g_object_unref(loader);
}

// 256 random bits, fresh for each run of the program.
std::string new_channel_token() {
  std::random_device rd;
  std::string out;
  static const char* hex = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) {
    unsigned v = rd() & 0xFF;
    out += hex[v >> 4];
    out += hex[v & 15];
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------

// One window of the context and its view; its page loads with load_page.
void AppImpl::create_window(const context::WindowDef& def) {
  auto sv = std::make_unique<ShellView>();
  sv->label = def.label;
  sv->url = def.url;
  sv->app = this;
  sv->transparent = def.transparent;

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), def.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(win), def.width, def.height);
  gtk_window_set_resizable(GTK_WINDOW(win), def.resizable);
  gtk_window_set_decorated(GTK_WINDOW(win), def.decorations);
  gtk_window_set_keep_above(GTK_WINDOW(win), def.always_on_top);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(win), def.skip_taskbar);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(win), def.skip_taskbar);
  gtk_window_set_role(GTK_WINDOW(win), def.label.c_str());
  if (def.centered) gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
  if (def.min_width > 0 || def.min_height > 0) {
    GdkGeometry geo{};
    geo.min_width = def.min_width;
    geo.min_height = def.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &geo, GDK_HINT_MIN_SIZE);
  }
  if (!def.resizable) gtk_widget_set_size_request(win, def.width, def.height);
  if (def.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(win);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(win, rgba);
    gtk_widget_set_app_paintable(win, TRUE);
  }

  sv->ucm = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(sv->ucm, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(sv->ucm, kHandlerName, nullptr);
  if (marks_enabled() && def.label == "main") {
    WebKitUserScript* marks = webkit_user_script_new(kMarksScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(sv->ucm, marks);
    webkit_user_script_unref(marks);
    webkit_user_content_manager_register_script_message_handler(sv->ucm, kMarksHandler);
    g_signal_connect(sv->ucm, (std::string("script-message-received::") + kMarksHandler).c_str(),
                     G_CALLBACK(on_marks_message), sv.get());
  }
  g_signal_connect(sv->ucm, (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
                   G_CALLBACK(on_script_message), sv.get());

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, acceleration_policy(automation));
  webkit_settings_set_enable_developer_extras(settings, debug_enabled());
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  if (debug_enabled()) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  if (mock_capture_enabled()) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);

  // Both pages share one web process: one start-up cost, less memory.
  WebKitWebView* related = views.empty() ? nullptr : views.front()->view;
  auto* view = related ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                      "user-content-manager", sv->ucm, "settings", settings,
                                                      "is-controlled-by-automation", automation ? TRUE : FALSE,
                                                      nullptr))
                       : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web,
                                                      "user-content-manager", sv->ucm, "settings", settings,
                                                      "is-controlled-by-automation", automation ? TRUE : FALSE,
                                                      nullptr));
  g_object_unref(settings);
  g_object_unref(sv->ucm);  // the view keeps it
  if (def.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  if (def.visible) {
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  } else {
    sv->offscreen = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(sv->offscreen), def.width, def.height);
    gtk_container_add(GTK_CONTAINER(sv->offscreen), GTK_WIDGET(view));
  }
  sv->window = win;
  sv->view = view;
  // The debug log shows that a closed window's view goes with it.
  g_object_weak_ref(
      G_OBJECT(view),
      [](gpointer label, GObject*) {
        debug_log("view released: " + *static_cast<std::string*>(label));
        delete static_cast<std::string*>(label);
      },
      new std::string(def.label));

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), sv.get());
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), sv.get());
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), sv.get());
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), sv.get());
  g_signal_connect_after(view, "draw", G_CALLBACK(on_view_draw), sv.get());
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), sv.get());
  fac->attach_view(view, def.label);
  g_signal_connect_data(win, "destroy", G_CALLBACK(on_window_destroy), new Owned{this, def.label},
                        [](gpointer d, GClosure*) { delete static_cast<Owned*>(d); }, GConnectFlags(0));

  gtk_widget_show(GTK_WIDGET(view));
  if (def.visible) gtk_widget_show_all(win);
  else gtk_widget_show_all(sv->offscreen);
  {
    std::lock_guard lock(mu);
    live.insert(def.label);
  }
  views.push_back(std::move(sv));
  debug_log("window created: " + def.label);
  platform::startup_mark((def.label + "-view-created").c_str());
}

// Before the load starts, so that the new document begins with the script.
void AppImpl::load_page(ShellView& v) {
  if (v.loading) return;
  v.loading = true;
  refresh_page_script(v);
  std::string uri = page_base + v.url;
  webkit_web_view_load_uri(v.view, uri.c_str());
  debug_log("page loading in " + v.label);
  platform::startup_mark((v.label + "-load-called").c_str());
}

void AppImpl::ensure_web_context() {
  if (web) return;
  // One web context for both windows, its data rooted in the application's
  // folder so local storage survives restarts and updates.
  std::string data_dir = data_root(*ctx, false), cache_dir = data_root(*ctx, true);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  web = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(web, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(web, kScheme, on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  if (automation) {
    webkit_web_context_set_automation_allowed(web, TRUE);
    g_signal_connect(web, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  fac = std::make_unique<Facilities>(*this);
  g_signal_connect(web, "download-started", G_CALLBACK(Facilities::on_download_started), fac.get());

  g_signal_connect(web, "initialize-web-extensions",
                   G_CALLBACK(+[](WebKitWebContext*, gpointer) { platform::startup_mark("web-process-launch"); }),
                   nullptr);
  debug_log("web context ready");
  platform::startup_mark("web-context");
}

bool AppImpl::open_window(const std::string& label, bool load) {
  if (ShellView* open = find(label)) {
    if (load) load_page(*open);
    return true;
  }
  for (const auto& def : ctx->windows) {
    if (def.label != label || !opened.insert(label).second) continue;
    ensure_web_context();
    create_window(def);
    if (load) load_page(*views.back());
    return true;
  }
  return false;
}

void AppImpl::open_windows() {
  for (const auto& def : ctx->windows)
    if (!opened.count(def.label)) open_window(def.label, true);
}

void AppImpl::load_pages() {
  for (auto& v : views) load_page(*v);
}

void AppImpl::run_loop_until(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

void AppImpl::wake() { g_main_context_wakeup(nullptr); }

void AppImpl::serve_held_calls() {
  serving = true;
  for (auto& h : std::exchange(held, {})) {
    bool alive = false;
    for (auto& v : views) alive = alive || v.get() == h.view;
    if (alive) on_script_message(nullptr, h.value, h.reply, h.view);
    else webkit_script_message_reply_return_error_message(h.reply, "Fenêtre fermée.");
    g_object_unref(h.value);
    webkit_script_message_reply_unref(h.reply);
  }
}

struct Builder::Impl {
  std::set<std::string> facilities;
  InvokeHandler handler;
  TextArgs text_args;
  SetupStep setup;
  PageScript page_script;
  PageValue page_value;
  PageValueEnds page_value_ends;
  const context::AssetTable* assets_override = nullptr;
};

Builder::Builder() : impl_(std::make_unique<Impl>()) {}
Builder::~Builder() = default;

Builder& Builder::facility(const std::string& name) {
  impl_->facilities.insert(name);
  return *this;
}
Builder& Builder::invoke_handler(InvokeHandler handler) {
  impl_->handler = std::move(handler);
  return *this;
}
Builder& Builder::text_args(TextArgs which) {
  impl_->text_args = std::move(which);
  return *this;
}
Builder& Builder::setup(SetupStep step) {
  impl_->setup = std::move(step);
  return *this;
}
Builder& Builder::page_script(PageScript script) {
  impl_->page_script = std::move(script);
  return *this;
}
Builder& Builder::page_value_ends(PageValueEnds ends) {
  impl_->page_value_ends = std::move(ends);
  return *this;
}

Builder& Builder::page_value(PageValue value) {
  impl_->page_value = std::move(value);
  return *this;
}

int Builder::run(const context::AppContext& ctx_in, int argc, char** argv) {
  // Our own flags are taken out before GTK sees the command line.
  std::vector<std::string> original(argv, argv + argc);
  bool automation = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::string(argv[i]) == "--automation") automation = true;
    else args.push_back(argv[i]);
  }
  int gargc = static_cast<int>(args.size());
  args.push_back(nullptr);
  char** gargv = args.data();

  platform::startup_mark("shell-run");
  prepare_environment();
  // Without compositing the engine never draws through its DMA-BUF renderer,
  // yet probing for it sets up the graphics driver on the main thread before
  // the first page can load.
  if (acceleration_policy(automation) == WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER)
    platform::set_for_own_libraries("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  // The desktop groups the windows under the menu entry by this name: the
  // X11 WM_CLASS (both parts) and the Wayland application id are the entry's
  // id, which its StartupWMClass repeats.
  if (!ctx_in.identifier.empty()) g_set_prgname(ctx_in.identifier.c_str());
  g_set_application_name(ctx_in.product_name.c_str());
  if (!gtk_init_check(&gargc, &gargv))
    throw ShellError("impossible d'ouvrir l'affichage : aucune session graphique n'est disponible.");
  if (!ctx_in.identifier.empty()) gdk_set_program_class(ctx_in.identifier.c_str());
  debug_log("display open");
  platform::startup_mark("display-open");

  // Never destroyed: asynchronous tasks may still hold the application (and
  // its context) while the process ends after the loop.
  context::AppContext& ctx = *new context::AppContext(ctx_in);
  AppImpl& app = *new AppImpl();
  app.ctx = &ctx;
  app.automation = automation;
  app.argv0 = original;
  {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    app.exe_path = ec ? std::string() : exe.string();
  }
  app.handler = impl_->handler;
  app.text_args = impl_->text_args;
  app.page_script = impl_->page_script;
  app.page_value = impl_->page_value;
  app.page_value_ends = impl_->page_value_ends;
  app.channel_token = new_channel_token();
  for (auto& f : impl_->facilities) app.facilities.insert(f);
  app.loop = g_main_loop_new(nullptr, FALSE);
  app.main_thread = std::this_thread::get_id();
  g_running_app = &app;
#ifdef CALVORIN_DEV_SERVER
  // Development build: the interface comes from the development server.
  app.page_base = ctx.dev_url;
#else
  app.page_base = ctx.origin + "/";
#endif
  if (app.page_base.empty() || app.page_base.back() != '/') app.page_base += '/';

  set_window_icon(ctx);
  platform::startup_mark("icon-set");

  app.bridge = bridge_script(app.channel_token);
  // The setup step opens the windows itself once the instance is its own
  // (see App::open_window); those it did not open come afterwards.
  if (impl_->setup) impl_->setup(app);
  debug_log("setup done");

  if (!app.exit_requested) {
    app.open_windows();
    app.load_pages();
    app.serve_held_calls();
    g_main_loop_run(app.loop);
  }
  app.run_exit_steps();

  std::vector<GtkWidget*> remaining;
  for (auto& v : app.views) remaining.push_back(v->window);
  for (auto* w : remaining) gtk_widget_destroy(w);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  g_running_app = nullptr;
  app.fac.reset();
  if (app.web) g_object_unref(app.web);
  g_main_loop_unref(app.loop);
  app.loop = nullptr;
  return app.exit_code;
}

}  // namespace calvorin::shell
