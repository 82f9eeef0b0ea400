#pragma once
// Inside the shell only: the GTK/WebKit side of the running application.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shell/shell.h"

namespace calvorin::shell {

class Facilities;

bool debug_enabled();
// "[timing] <label> painted <ms>" on standard error at the first paint of
// each window on screen, when CALVORIN_SHELL_TIMING is set (benchmarks).
bool timing_enabled();
double ms_since_start();
void debug_log(const std::string& line);
// Opens an address with the system's default handler (never through a shell).
bool open_with_system(const std::string& uri, std::string* error = nullptr);
// Environment the web engine needs on this machine, set before GTK starts.
void prepare_environment();

struct ShellView {
  std::string label;
  GtkWidget* window = nullptr;
  // While a window has never been shown its view lives in an offscreen
  // window: the page then runs as a visible one (animation frames, timers),
  // which the interface's start-up relies on before the window appears.
  GtkWidget* offscreen = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* ucm = nullptr;
  std::string url;  // page key inside the assets
  std::multiset<std::string> listened;  // events the current page listens to
  bool transparent = false;
  bool painted = false;  // first paint on screen reported
  bool loading = false;  // its page load has been started
  WebKitUserScript* state_script = nullptr;  // owned by the content manager too
  std::uint64_t state_generation = 0;
  std::string mark_next_paint;  // start-up mark written at the next paint on screen
  bool interface_marked = false;
  bool committed_marked = false;
  struct AppImpl* app = nullptr;
};

struct AppImpl;
// The application whose loop runs; work posted from other threads is
// dropped once it has ended.
extern std::atomic<AppImpl*> g_running_app;

struct AppImpl final : public App {
  const context::AppContext* ctx = nullptr;
  bool entry_served = false;  // the start-up mark of the entry script written
  std::vector<std::unique_ptr<ShellView>> views;  // creation order
  GMainLoop* loop = nullptr;
  std::atomic<int> exit_code{0};
  std::atomic<bool> exit_requested{false};
  std::set<std::string> facilities;
  std::mutex mu;
  std::set<std::string> live;  // labels of existing windows, readable from any thread
  std::thread::id main_thread;
  InvokeHandler handler;
  TextArgs text_args;
  PageScript page_script;
  PageValue page_value;
  PageValueEnds page_value_ends;
  // Known only to the bridge of our top frames: a message without it came
  // from elsewhere (a frame, sandboxed or not, that reached the handler).
  std::string channel_token;
  WebKitWebContext* web = nullptr;
  bool automation = false;
  std::vector<std::string> argv0;  // the command line, for a restart
  // The executable as resolved at start: an update replaces that file, after
  // which /proc/self/exe names the old, deleted one.
  std::string exe_path;
  std::unique_ptr<Facilities> fac;
  std::string bridge;  // the bridge script injected into our top frames
  std::set<std::string> opened;  // windows made so far, closed ones included
  // Page calls are served once the setup step has returned; until then
  // they wait here.
  bool serving = false;
  struct HeldCall {
    ShellView* view;
    JSCValue* value;
    WebKitScriptMessageReply* reply;
  };
  std::vector<HeldCall> held;

  // The one web context of both windows and the print views.
  void ensure_web_context();
  void create_window(const context::WindowDef& def);
  void load_page(ShellView& v);
  bool open_window(const std::string& label, bool load) override;
  void open_windows() override;
  void load_pages() override;
  void run_loop_until(const std::function<bool()>& done) override;
  void wake() override;
  void serve_held_calls();

  ShellView* find(const std::string& label) {
    for (auto& v : views)
      if (v->label == label) return v.get();
    return nullptr;
  }
  ShellView* find(WebKitWebView* view) {
    for (auto& v : views)
      if (v->view == view) return v.get();
    return nullptr;
  }

  void add_facility(const std::string& name) override {
    static const std::set<std::string> known = {"updater", "process", "shell", "dialog", "fs"};
    if (!known.count(name)) throw ShellError("Module inconnu : « " + name + " ».");
    std::lock_guard lock(mu);
    facilities.insert(name);
  }
  bool has_facility(const std::string& name) {
    std::lock_guard lock(mu);
    return facilities.count(name) > 0;
  }

  enum class Op { Close, Show, Hide, Focus };

  void apply(Op op, ShellView& w) {
    switch (op) {
      case Op::Close:
        gtk_widget_destroy(w.window);  // the destroy handler drops the entry
        break;
      case Op::Show:
        show(w);
        break;
      case Op::Hide:
        gtk_widget_hide(w.window);
        break;
      case Op::Focus:
        gtk_window_present(GTK_WINDOW(w.window));
        gtk_widget_grab_focus(GTK_WIDGET(w.view));
        break;
    }
  }

  void show(ShellView& w) {
    if (w.offscreen) {
      GtkWidget* view = GTK_WIDGET(w.view);
      g_object_ref(view);
      gtk_container_remove(GTK_CONTAINER(w.offscreen), view);
      gtk_container_add(GTK_CONTAINER(w.window), view);
      g_object_unref(view);
      gtk_widget_destroy(w.offscreen);
      w.offscreen = nullptr;
    }
    gtk_widget_show_all(w.window);
    gtk_window_present(GTK_WINDOW(w.window));
  }

  // On the main thread the change is immediate; from another thread it is
  // posted to the main loop and the answer says whether the window exists now.
  bool window_op(Op op, const std::string& label) {
    if (std::this_thread::get_id() == main_thread) {
      ShellView* w = find(label);
      if (!w) return false;
      apply(op, *w);
      return true;
    }
    {
      std::lock_guard lock(mu);
      if (!live.count(label)) return false;
    }
    struct Job {
      AppImpl* app;
      Op op;
      std::string label;
    };
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* j = static_cast<Job*>(data);
          if (j->app != g_running_app.load()) return G_SOURCE_REMOVE;
          if (ShellView* w = j->app->find(j->label)) j->app->apply(j->op, *w);
          return G_SOURCE_REMOVE;
        },
        new Job{this, op, label}, [](gpointer data) { delete static_cast<Job*>(data); });
    return true;
  }

  bool close_window(const std::string& label) override { return window_op(Op::Close, label); }
  bool show_window(const std::string& label) override { return window_op(Op::Show, label); }
  bool hide_window(const std::string& label) override { return window_op(Op::Hide, label); }
  bool focus_window(const std::string& label) override { return window_op(Op::Focus, label); }

  // Runs in the page of one view; main thread only.
  void emit_to_view(ShellView& v, const std::string& event, const std::string& payload_json) {
    if (!v.listened.count(event)) return;
    std::string script = "window.__CALVORIN__&&window.__CALVORIN__.__emit(" + nlohmann::json(event).dump() + "," +
                         payload_json + ");";
    webkit_web_view_evaluate_javascript(v.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }

  void emit_main(const std::string& event, const std::string& payload_json, const std::string& only_label) {
    for (auto& v : views)
      if (only_label.empty() || v->label == only_label) emit_to_view(*v, event, payload_json);
  }

  void emit(const std::string& event, const nlohmann::json& payload) override {
    struct Job {
      AppImpl* app;
      std::string event, payload;
    };
    std::string text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* j = static_cast<Job*>(data);
          if (j->app == g_running_app.load()) j->app->emit_main(j->event, j->payload, "");
          return G_SOURCE_REMOVE;
        },
        new Job{this, event, std::move(text)}, [](gpointer data) { delete static_cast<Job*>(data); });
  }

  void exit(int code) override {
    exit_code = code;
    exit_requested = true;
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<AppImpl*>(data);
          if (self == g_running_app.load() && self->loop) g_main_loop_quit(self->loop);
          return G_SOURCE_REMOVE;
        },
        this);
  }

  bool has_windows() const override { return true; }
  std::unique_ptr<PdfView> create_pdf_view(const std::string& label) override;

  // Where the pages come from: our own origin, or the development server in
  // a development build. Always ends with "/".
  std::string page_base;

  // Gives the page its state script again when the state changed; before
  // each load of one of our pages, so the new document starts with it.
  void refresh_page_script(ShellView& v) {
    if (!page_script) return;
    std::optional<std::string> source = page_script(*this, v.label, v.state_generation);
    if (!source) return;
    if (v.state_script) {
      webkit_user_content_manager_remove_script(v.ucm, v.state_script);
      webkit_user_script_unref(v.state_script);
      v.state_script = nullptr;
    }
    std::string pattern = page_base + "*";
    const gchar* allow[] = {pattern.c_str(), nullptr};
    v.state_script = webkit_user_script_new(source->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(v.ucm, v.state_script);
    debug_log("page script given to " + v.label + " (" + std::to_string(source->size()) + " bytes)");
  }

  bool is_local(ShellView& v) {
    const char* uri = webkit_web_view_get_uri(v.view);
    if (!uri) return false;
    std::string u = uri;
    return u.compare(0, page_base.size(), page_base) == 0;
  }
};


}  // namespace calvorin::shell
