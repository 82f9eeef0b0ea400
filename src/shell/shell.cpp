#include "shell/shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace calvorin::shell {
namespace {

struct Window {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string url;
};

class AppImpl final : public App {
 public:
  std::vector<Window> windows;  // creation order; entries removed when destroyed
  GMainLoop* loop = nullptr;
  std::atomic<int> exit_code{0};
  std::atomic<bool> exit_requested{false};
  std::set<std::string> facilities;
  std::mutex mu;

  Window* find(const std::string& label) {
    for (auto& w : windows)
      if (w.label == label) return &w;
    return nullptr;
  }

  void add_facility(const std::string& name) override {
    static const std::set<std::string> known = {"updater", "process", "shell", "dialog", "fs"};
    if (!known.count(name)) throw ShellError("Module inconnu : « " + name + " ».");
    std::lock_guard lock(mu);
    facilities.insert(name);
  }

  std::thread::id main_thread;
  std::set<std::string> live;  // labels of existing windows, readable from any thread

  enum class Op { Close, Show, Hide, Focus };

  void apply(Op op, Window& w) {
    switch (op) {
      case Op::Close:
        gtk_widget_destroy(w.window);  // the destroy handler drops the entry
        break;
      case Op::Show:
        gtk_widget_show_all(w.window);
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

  // On the main thread the change is immediate; from another thread it is
  // posted to the main loop and the answer says whether the window exists now.
  bool window_op(Op op, const std::string& label) {
    if (std::this_thread::get_id() == main_thread) {
      Window* w = find(label);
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
          if (Window* w = j->app->find(j->label)) j->app->apply(j->op, *w);
          return G_SOURCE_REMOVE;
        },
        new Job{this, op, label}, [](gpointer data) { delete static_cast<Job*>(data); });
    return true;
  }

  bool close_window(const std::string& label) override { return window_op(Op::Close, label); }
  bool show_window(const std::string& label) override { return window_op(Op::Show, label); }
  bool hide_window(const std::string& label) override { return window_op(Op::Hide, label); }
  bool focus_window(const std::string& label) override { return window_op(Op::Focus, label); }

  void emit(const std::string& event, const nlohmann::json& payload) override {
    std::string script = "window.__CALVORIN__&&window.__CALVORIN__.__emit(" +
                         nlohmann::json(event).dump() + "," + payload.dump() + ");";
    auto* copy = new std::string(std::move(script));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* s = static_cast<std::string*>(data);
          (void)s;
          return G_SOURCE_REMOVE;
        },
        copy, [](gpointer data) { delete static_cast<std::string*>(data); });
  }

  void exit(int code) override {
    exit_code = code;
    exit_requested = true;
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<AppImpl*>(data);
          if (self->loop) g_main_loop_quit(self->loop);
          return G_SOURCE_REMOVE;
        },
        this);
  }
};

}  // namespace

struct Builder::Impl {
  std::set<std::string> facilities;
  InvokeHandler handler;
  SetupStep setup;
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
Builder& Builder::setup(SetupStep step) {
  impl_->setup = std::move(step);
  return *this;
}

namespace {

struct DestroyCtx {
  AppImpl* app;
  std::string label;
};

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* d = static_cast<DestroyCtx*>(data);
  AppImpl* app = d->app;
  auto& ws = app->windows;
  for (auto it = ws.begin(); it != ws.end(); ++it) {
    if (it->label == d->label) {
      ws.erase(it);
      break;
    }
  }
  {
    std::lock_guard lock(app->mu);
    app->live.erase(d->label);
  }
  if ((d->label == "main" || ws.empty()) && app->loop) g_main_loop_quit(app->loop);
}

}  // namespace

int Builder::run(const context::AppContext& ctx, int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv))
    throw ShellError("Impossible d'ouvrir l'affichage : aucune session graphique n'est disponible.");

  AppImpl app;
  for (auto& f : impl_->facilities) app.facilities.insert(f);
  app.loop = g_main_loop_new(nullptr, FALSE);
  app.main_thread = std::this_thread::get_id();

  for (const auto& def : ctx.windows) {
    Window w;
    w.label = def.label;
    w.url = def.url;
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(win), def.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(win), def.width, def.height);
    gtk_window_set_resizable(GTK_WINDOW(win), def.resizable);
    gtk_window_set_decorated(GTK_WINDOW(win), def.decorations);
    gtk_window_set_keep_above(GTK_WINDOW(win), def.always_on_top);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(win), def.skip_taskbar);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(win), def.skip_taskbar);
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
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    if (def.transparent) {
      GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(view, &clear);
    }
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
    g_signal_connect_data(win, "destroy", G_CALLBACK(on_window_destroy), new DestroyCtx{&app, def.label},
                          [](gpointer d, GClosure*) { delete static_cast<DestroyCtx*>(d); },
                          GConnectFlags(0));
    w.window = win;
    w.view = view;
    gtk_widget_show(GTK_WIDGET(view));
    if (def.visible) gtk_widget_show_all(win);
    app.windows.push_back(w);
    app.live.insert(def.label);
  }

  if (impl_->setup) impl_->setup(app);

  if (!app.exit_requested) {
    for (auto& w : app.windows) {
      std::string html = "<!doctype html><html lang=\"fr\"><title>Calvorin</title><body>" + w.label + "</body></html>";
      webkit_web_view_load_html(w.view, html.c_str(), nullptr);
    }
    g_main_loop_run(app.loop);
  }

  for (auto& w : std::vector<Window>(app.windows)) gtk_widget_destroy(w.window);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  g_main_loop_unref(app.loop);
  app.loop = nullptr;
  return app.exit_code;
}

}  // namespace calvorin::shell
