/*
 * Drives a hidden GTK web view that loads one document, runs control scripts in it and prints it
 * to a PDF file. A GtkPdfView can be held by another thread: its requests become jobs for the main
 * loop, where the GTK and WebKit calls are made on a shared PrintState. Loading first waits for a
 * request filter that is compiled once and then shared by the views. Destroying a view marks it
 * gone at once and tears its widgets down in a later or immediate main-loop job, so jobs check the
 * state again before they touch it.
 */
#include "shell/pdf_view.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <glib/gstdio.h>

#include <cstring>
#include <future>
#include <vector>

#include "shell/facilities.h"
#include "shell/internal.h"

namespace calvorin::shell {

namespace {

// Main thread only, but for `gone`.
struct PrintState {
  // Compared with the running application before a job is posted and again when it runs, so a job
  // left over from an ended loop does nothing.
  AppImpl* app = nullptr;
  std::string label;
  // Null once the view is torn down; jobs that run afterwards test it and leave.
  GtkWidget* offscreen = nullptr;
  WebKitWebView* view = nullptr;
  GCancellable* cancel = nullptr;
  PdfView::FailureSink failures;
  // The address on_decide lets the view navigate to, besides about:blank. Empty until the first
  // load.
  std::string allowed_uri;
  WebKitPrintOperation* op = nullptr;
  // Atomic because destroy() sets it and post() reads it on the caller's thread, while jobs read
  // it on the main thread.
  std::atomic<bool> gone{false};

  void fail(const std::string& text) {
    if (failures) failures(text);
  }
};

// Shared by the two end signals of one print operation, so that whichever comes first gives the
// answer and the other is ignored.
struct PrintJob {
  PdfView::Answer done;
  bool answered = false;
};

gboolean on_decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto* st = static_cast<PrintState*>(data);
  // Returning FALSE leaves responses to WebKit's default handling; the rules below concern
  // navigations and new windows.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* req = webkit_navigation_action_get_request(nav);
  // A request without an address becomes an empty text, since a std::string cannot be built from
  // null.
  std::string uri = webkit_uri_request_get_uri(req) ? webkit_uri_request_get_uri(req) : "";
  // The document stays where it was loaded: no link, no new window.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (uri == st->allowed_uri || uri == "about:blank"))
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
  auto* st = static_cast<PrintState*>(data);
  // A cancelled or policy-interrupted load is not a failure of the document: on_decide itself
  // interrupts loads when it refuses a navigation.
  if (!error || g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
    return FALSE;
  st->fail("le document n'a pas pu être chargé (erreur de la vue web n° " + std::to_string(error->code) + ")");
  return FALSE;
}

void on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* st = static_cast<PrintState*>(data);
  // An end requested through the API is deliberate, so it is not reported as a failure.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  st->fail("un processus de la vue web s'est arrêté pendant la génération (type 1)");
}

// A page kept blank for the life of the program: print views share its web
// process, which is then started once instead of at every export, and stays
// apart from the interface's pages.
WebKitWebView* print_host(AppImpl& app) {
  static WebKitWebView* host = nullptr;
  if (host) return host;
  // Comes first because app.web is read just below to create the view.
  app.ensure_web_context();
  GtkWidget* win = gtk_offscreen_window_new();
  host = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web, "is-controlled-by-automation",
                                      FALSE, nullptr));
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(host));
  gtk_widget_show_all(win);
  webkit_web_view_load_uri(host, "about:blank");
  return host;
}

// The print view's request filter: everything a page asks for is refused
// but data: addresses; the document itself is the frame's own load. Compiled
// once, on the main thread, on first use.
constexpr const char* kFilterRules = R"JSON([
{"trigger":{"url-filter":".*","resource-type":["image","style-sheet","script","font","raw","svg-document","media","popup","ping","fetch","websocket","other"]},"action":{"type":"block"}},
{"trigger":{"url-filter":".*","resource-type":["document"],"load-context":["child-frame"]},"action":{"type":"block"}},
{"trigger":{"url-filter":"^data:"},"action":{"type":"ignore-previous-rules"}}
])JSON";

// Compilation state shared by the print views, used on the main thread. With neither filter nor
// error the outcome is still open; once one of them is set, it is final and callers no longer
// wait.
struct RequestFilter {
  WebKitUserContentFilter* filter = nullptr;
  std::string error;
  bool compiling = false;
  std::vector<std::function<void()>> waiting;
};

RequestFilter& request_filter() {
  static RequestFilter f;
  return f;
}

// Ends the compilation begun by with_request_filter. It takes over the directory name and the
// store reference from there, and releases both whether or not compiling worked.
void filter_done(GObject* source, GAsyncResult* res, gpointer dir) {
  RequestFilter& f = request_filter();
  GError* err = nullptr;
  f.filter = webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), res, &err);
  if (!f.filter) {
    // A text is stored even without a GError, because a non-empty error is what marks the failure
    // as settled for later callers.
    f.error = err ? err->message : "?";
    if (err) g_error_free(err);
  }
  g_object_unref(source);
  // The compiled filter is mapped in memory: its files are not needed again.
  if (GDir* d = g_dir_open(static_cast<char*>(dir), 0, nullptr)) {
    while (const char* name = g_dir_read_name(d)) {
      gchar* p = g_build_filename(static_cast<char*>(dir), name, nullptr);
      g_remove(p);
      g_free(p);
    }
    g_dir_close(d);
  }
  // A directory can be removed only when empty, which is why its files are deleted first.
  g_rmdir(static_cast<char*>(dir));
  g_free(dir);
  f.compiling = false;
  // The outcome is recorded before the waiting calls run, since they read it. Taking the list out
  // first also leaves the shared one empty, so no call is run twice.
  auto waiting = std::move(f.waiting);
  for (auto& k : waiting) k();
}

// Runs `k` on the main thread once the filter is compiled (or has failed).
void with_request_filter(std::function<void()> k) {
  RequestFilter& f = request_filter();
  // Once the outcome is known, success or failure, the call runs immediately; it has to look at
  // f.filter itself to tell which.
  if (f.filter || !f.error.empty()) return k();
  // Queued before the test for a running compilation: if three loads arrive while the filter is
  // compiling, the first starts it and the other two just join the list.
  f.waiting.push_back(std::move(k));
  if (f.compiling) return;
  GError* err = nullptr;
  gchar* dir = g_dir_make_tmp("calvorin-filtre-XXXXXX", &err);
  if (!dir) {
    f.error = err ? err->message : "?";
    if (err) g_error_free(err);
    auto waiting = std::move(f.waiting);
    for (auto& w : waiting) w();
    return;
  }
  f.compiling = true;
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(dir);
  // The bytes are not copied; the rules are a constant that lives as long as the program, so the
  // asynchronous save can read them after this function returns.
  GBytes* rules = g_bytes_new_static(kFilterRules, std::strlen(kFilterRules));
  // From here filter_done owns dir: it empties the directory, removes it and frees the name.
  webkit_user_content_filter_store_save(store, "calvorin-impression", rules, nullptr, filter_done, dir);
  g_bytes_unref(rules);
}

// Must run on the main thread. The signal handlers receive the address of st, so the state must
// stay in place until teardown disconnects them.
void build(PrintState& st) {
  st.offscreen = gtk_offscreen_window_new();
  gtk_window_set_title(GTK_WINDOW(st.offscreen), "Calvorin \xE2\x80\x94 génération PDF");
  gtk_window_set_default_size(GTK_WINDOW(st.offscreen), 794, 1123);
  gtk_window_set_accept_focus(GTK_WINDOW(st.offscreen), FALSE);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_print_backgrounds(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The page's scripts never run; ours (the probes) still do.
  webkit_settings_set_enable_javascript_markup(settings, FALSE);
  webkit_settings_set_enable_dns_prefetching(settings, FALSE);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  st.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", print_host(*st.app), "settings",
                                         settings, "user-content-manager", content, "is-controlled-by-automation",
                                         FALSE, nullptr));
  // The view holds its own references to the settings and the content manager, so the local ones
  // are dropped.
  g_object_unref(settings);
  g_object_unref(content);
  gtk_widget_set_size_request(GTK_WIDGET(st.view), 794, 1123);
  // No base fill: a sheet holds what its page paints, so that one printed
  // sheet can be laid over another.
  GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(st.view, &clear);
  gtk_widget_set_can_focus(GTK_WIDGET(st.view), FALSE);
  gtk_container_add(GTK_CONTAINER(st.offscreen), GTK_WIDGET(st.view));
  g_signal_connect(st.view, "decide-policy", G_CALLBACK(on_decide), &st);
  g_signal_connect(st.view, "load-failed", G_CALLBACK(on_load_failed), &st);
  g_signal_connect(st.view, "web-process-terminated", G_CALLBACK(on_process_ended), &st);
  // One cancellable serves every script run in this view, so teardown can stop them together.
  st.cancel = g_cancellable_new();
  gtk_widget_show_all(st.offscreen);
  // Accepted by on_decide although allowed_uri is still empty, because about:blank is always let
  // through.
  webkit_web_view_load_uri(st.view, "about:blank");
}

// Gives up the reference to the previous print operation, if there is one. Called before each new
// print and at teardown, so st holds at most one operation.
void drop_print(PrintState& st) {
  if (!st.op) return;
  g_signal_handlers_disconnect_matched(st.op, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, nullptr, nullptr);
  g_object_unref(st.op);
  st.op = nullptr;
}

// Undoes build, on the main thread. A second call finds offscreen null and does nothing. The
// handlers go before the widgets, so that destroying the view cannot call back into a state being
// taken apart.
void teardown(PrintState& st) {
  if (!st.offscreen) return;
  // Scripts still running finish with a cancellation error, which run_script swallows, so their
  // answers are released without being called.
  g_cancellable_cancel(st.cancel);
  g_object_unref(st.cancel);
  st.cancel = nullptr;
  drop_print(st);
  g_signal_handlers_disconnect_by_data(st.view, &st);
  // Releases whatever the caller's sink had captured, even if the state itself lives on in a
  // queued job.
  st.failures = nullptr;
  // Destroys the view inside the window too, hence both pointers are cleared.
  gtk_widget_destroy(st.offscreen);
  st.offscreen = nullptr;
  st.view = nullptr;
}

// A thin handle on the shared state. Jobs hold the state as well, so it outlives the handle for as
// long as one of them is pending.
class GtkPdfView final : public PdfView {
 public:
  explicit GtkPdfView(std::shared_ptr<PrintState> st) : st_(std::move(st)) {}
  ~GtkPdfView() override { destroy(); }

  std::optional<std::string> load(std::optional<std::string> html, std::string url, std::string base_url,
                                  FailureSink failures, Answer done) override {
    // The state is captured a second time as keep because the load may wait for the filter, long
    // after the posted job and its own reference are gone.
    return post([keep = st_, html = std::move(html), url = std::move(url), base = std::move(base_url),
                 failures = std::move(failures), done = std::move(done)](PrintState& st) mutable {
      st.failures = std::move(failures);
      auto go = [view = st.view, keep = std::move(keep), html = std::move(html), url = std::move(url),
                 base = std::move(base), done = std::move(done)]() mutable {
        PrintState& st = *keep;
        if (!st.offscreen || st.view != view) return;  // destroyed meanwhile: `done` is released
        RequestFilter& f = request_filter();
        // Without the filter the document is not loaded at all, rather than loaded with its
        // requests unrestricted.
        if (!f.filter) {
          done(false, "filtre des chargements indisponible (" + f.error + ")");
          return;
        }
        webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(st.view), f.filter);
        if (html) {
          // Set before the load starts, because on_decide compares the navigation with it.
          st.allowed_uri = base;
          webkit_web_view_load_html(st.view, html->c_str(), base.c_str());
        } else {
          st.allowed_uri = url;
          webkit_web_view_load_uri(st.view, url.c_str());
        }
        // Says that the load was started, not that it finished; a later failure goes to the
        // failure sink instead.
        done(true, {});
      };
      with_request_filter(std::move(go));
    });
  }

  std::optional<std::string> run_script(std::string script, Answer done) override {
    return post([script = std::move(script), done = std::move(done)](PrintState& st) mutable {
      // The C callback carries a single pointer, so the answer moves to the heap; the unique_ptr
      // in the callback frees it on each path, including the silent one.
      auto* answer = new Answer(std::move(done));
      webkit_web_view_evaluate_javascript(
          st.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, st.cancel,
          [](GObject* source, GAsyncResult* res, gpointer data) {
            std::unique_ptr<Answer> a(static_cast<Answer*>(data));
            GError* err = nullptr;
            JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &err);
            if (!v) {
              bool cancelled = g_error_matches(err, G_IO_ERROR, G_IO_ERROR_CANCELLED);
              std::string msg = err ? err->message : "?";
              if (err) g_error_free(err);
              if (!cancelled) (*a)(false, "script de contrôle refusé (" + msg + ")");
              return;  // a cancelled script belongs to a destroyed view
            }
            std::string text;
            // A string answers without quotes and other values as JSON: "a" gives a, and [1,2]
            // gives [1,2]. When no text comes back, as for undefined, the answer is ok and empty.
            char* s = jsc_value_is_string(v) ? jsc_value_to_string(v) : jsc_value_to_json(v, 0);
            if (s) text = s;
            g_free(s);
            g_object_unref(v);
            (*a)(true, text);
          },
          answer);
    });
  }

  std::optional<std::string> print_to_pdf(std::string path, PrintMargins margins, Answer done) override {
    return post([path = std::move(path), margins, done = std::move(done)](PrintState& st) mutable {
      drop_print(st);
      GError* err = nullptr;
      // The print settings take the output as a URI. The conversion fails for a relative path, and
      // the request is then answered with a failure before any print starts.
      gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &err);
      if (!uri) {
        std::string msg = err ? err->message : "?";
        if (err) g_error_free(err);
        done(false, "impression PDF refusée (" + msg + ")");
        return;
      }
      GtkPrintSettings* ps = gtk_print_settings_new();
      gtk_print_settings_set_printer(ps, "Print to File");
      gtk_print_settings_set(ps, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
      gtk_print_settings_set(ps, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
      gtk_print_settings_set_orientation(ps, GTK_PAGE_ORIENTATION_PORTRAIT);
      gtk_print_settings_set_scale(ps, 100.0);
      gtk_print_settings_set_print_pages(ps, GTK_PRINT_PAGES_ALL);
      g_free(uri);
      // Paper and margins come from the page setup: the view reads no
      // margin from the page's CSS.
      GtkPageSetup* setup = gtk_page_setup_new();
      GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
      gtk_page_setup_set_paper_size(setup, a4);
      gtk_paper_size_free(a4);
      gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
      gtk_page_setup_set_top_margin(setup, margins.top, GTK_UNIT_MM);
      gtk_page_setup_set_bottom_margin(setup, margins.bottom, GTK_UNIT_MM);
      gtk_page_setup_set_left_margin(setup, margins.left, GTK_UNIT_MM);
      gtk_page_setup_set_right_margin(setup, margins.right, GTK_UNIT_MM);
      st.op = webkit_print_operation_new(st.view);
      webkit_print_operation_set_print_settings(st.op, ps);
      webkit_print_operation_set_page_setup(st.op, setup);
      g_object_unref(ps);
      g_object_unref(setup);
      // Owned by the "failed" handler, whose destroy notice deletes it; the "finished" handler
      // merely borrows it, so the two must stay connected together.
      auto* job = new PrintJob{std::move(done)};
      g_signal_connect_data(
          st.op, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* e, gpointer data) {
            auto* j = static_cast<PrintJob*>(data);
            if (j->answered) return;
            j->answered = true;
            j->done(false, std::string("impression PDF en erreur (") + (e ? e->message : "?") + ")");
          }),
          job, [](gpointer data, GClosure*) { delete static_cast<PrintJob*>(data); }, GConnectFlags(0));
      // WebKit emits "finished" after "failed" as well, so without the answered flag a failed
      // print would be answered a second time, as a success.
      g_signal_connect(st.op, "finished", G_CALLBACK(+[](WebKitPrintOperation*, gpointer data) {
                         auto* j = static_cast<PrintJob*>(data);
                         if (j->answered) return;
                         j->answered = true;
                         j->done(true, {});
                       }),
                       job);
      // Prints without a dialog and returns before the file is written; the answer comes from one
      // of the two signals.
      webkit_print_operation_print(st.op);
    });
  }

  void destroy() override {
    // The exchange lets a single caller through, so an explicit destroy() followed by the
    // destructor posts one teardown.
    if (st_->gone.exchange(true)) return;
    // Posted without unless_gone: the flag has just been set, and the teardown would otherwise
    // skip itself.
    post_always([](PrintState& st) { teardown(st); });
  }

 private:
  using Work = std::function<void(PrintState&)>;

  std::optional<std::string> post(Work work) {
    // An early refusal for the caller. The view can still go between this test and the job, which
    // is why post_always tests again on the main thread.
    if (st_->gone) return "la fenêtre " + st_->label + " n'existe plus";
    if (g_running_app.load() != st_->app) return "la boucle de l'application est terminée";
    post_always(std::move(work), true);
    return std::nullopt;
  }

  // Hands work to the main loop along with a reference to the state. If the calling thread already
  // owns the main context, GLib runs the job right here, so done may be called before the request
  // returns.
  void post_always(Work work, bool unless_gone = false) {
    struct Job {
      std::shared_ptr<PrintState> st;
      Work work;
      bool unless_gone;
    };
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* j = static_cast<Job*>(data);
          // Leaving without running the work still deletes the job through its destroy notice,
          // which releases the captured answer uncalled.
          if (j->st->app != g_running_app.load() || !j->st->offscreen) return G_SOURCE_REMOVE;
          if (j->unless_gone && j->st->gone) return G_SOURCE_REMOVE;
          j->work(*j->st);
          return G_SOURCE_REMOVE;
        },
        new Job{st_, std::move(work), unless_gone}, [](gpointer data) { delete static_cast<Job*>(data); });
  }

  std::shared_ptr<PrintState> st_;
};

}  // namespace

std::unique_ptr<PdfView> AppImpl::create_pdf_view(const std::string& label) {
  auto st = std::make_shared<PrintState>();
  st->app = this;
  st->label = label;
  // On the main thread the view is built directly, so this path needs no running loop and waits
  // for nothing.
  if (std::this_thread::get_id() == main_thread) {
    build(*st);
    return std::make_unique<GtkPdfView>(st);
  }
  if (g_running_app.load() != this) throw ShellError("la boucle de l'application est terminée");
  struct Job {
    std::shared_ptr<PrintState> st;
    std::promise<void> built;
  };
  auto* job = new Job{st, {}};
  // Taken before the job is handed over, since the main thread may run and delete it at any moment
  // afterwards.
  std::future<void> built = job->built.get_future();
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* j = static_cast<Job*>(data);
        // Deleting the job destroys its promise unfulfilled, which wakes the waiting thread with a
        // future_error instead of leaving it blocked.
        if (j->st->app != g_running_app.load()) return G_SOURCE_REMOVE;  // the promise breaks
        build(*j->st);
        j->built.set_value();
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<Job*>(data); });
  try {
    // Blocks the calling thread until the view exists, so the handle returned below can be used at
    // once. A broken promise is turned into the same ShellError as a loop that had already ended.
    built.get();
  } catch (const std::future_error&) {
    throw ShellError("la boucle de l'application est terminée");
  }
  return std::make_unique<GtkPdfView>(st);
}

}  // namespace calvorin::shell
