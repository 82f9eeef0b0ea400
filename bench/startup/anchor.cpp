// The bare engine, as the start-up benchmarks' yardstick: one GTK window
// with one WebKitGTK view that loads one static page from a custom scheme.
// Writes "anchor-painted" to CALVORIN_STARTUP_MARKS at the first paint of the
// window after the page has drawn its first frame, and its steps before it
// ("anchor-main", "anchor-web-context", "anchor-page-served"...), which the
// benchmark reports beside the program's own.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

#include "platform/platform.h"

namespace {

constexpr const char* kPage =
    "<!doctype html><html lang=\"fr\"><head><meta charset=\"UTF-8\"><title>Repère</title></head>"
    "<body style=\"margin:0;background:#0C0C0A;color:#eee;font:16px sans-serif\">"
    "<h1 style=\"padding:40px\">Page de repère</h1>"
    "<script>requestAnimationFrame(function () {"
    " window.webkit.messageHandlers.repere.postMessage('contenu'); });</script>"
    "</body></html>";

bool content_drawn = false;
bool marked = false;

void on_request(WebKitURISchemeRequest* request, gpointer) {
  calvorin::platform::startup_mark("anchor-page-served");
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, static_cast<gssize>(std::strlen(kPage)), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(kPage)), "text/html");
  g_object_unref(stream);
}

void on_message(WebKitUserContentManager*, gpointer, gpointer view) {
  calvorin::platform::startup_mark("anchor-content-drawn");
  content_drawn = true;
  gtk_widget_queue_draw(GTK_WIDGET(view));
}

gboolean on_draw(GtkWidget*, cairo_t*, gpointer) {
  if (content_drawn && !marked) {
    marked = true;
    calvorin::platform::startup_mark("anchor-painted");
  }
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  calvorin::platform::startup_mark("anchor-main");
  gtk_init(&argc, &argv);
  calvorin::platform::startup_mark("anchor-display-open");
  WebKitWebContext* web = webkit_web_context_new();
  calvorin::platform::startup_mark("anchor-web-context");
  webkit_web_context_register_uri_scheme(web, "repere", on_request, nullptr, nullptr);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(ucm, "repere");
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", ucm, "settings", settings, nullptr));
  g_object_unref(settings);
  calvorin::platform::startup_mark("anchor-view-created");
  g_signal_connect(ucm, "script-message-received::repere", G_CALLBACK(on_message), view);

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 1380, 880);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  g_signal_connect_after(view, "draw", G_CALLBACK(on_draw), nullptr);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(win);
  webkit_web_view_load_uri(view, "repere://page/index.html");
  calvorin::platform::startup_mark("anchor-load-called");
  gtk_main();
  return 0;
}
