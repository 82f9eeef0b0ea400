/*
 * Answers the page's "plugin:facility|command" calls with GTK, WebKit and system services, and
 * reports file drags and downloads to the page as events. Facilities::handle splits the name and
 * passes the call to the member for that facility, which answers through c.respond, either at once
 * or, for a dialog, later from GTK's response signal. attach_view gives a web view a DragState,
 * which the four drag handlers share to turn GTK's signals into enter, over, drop and leave
 * events. Downloads go to one process-wide folder, so the page has to set it before a download
 * asks for its destination.
 */
#include "shell/facilities.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/platform.h"

namespace calvorin::shell {
namespace fs = std::filesystem;

namespace {

const char* const kUnavailable = "Cette fonction n'est pas disponible dans cette version de Calvorin.";

// A value of the wrong type counts as absent, so nested calls give an order of preference. The
// contains test must come first: [] on a const JSON object requires the key to exist.
std::string str_arg(const nlohmann::json& a, const char* key, const std::string& fallback = {}) {
  if (a.is_object() && a.contains(key) && a[key].is_string()) return a[key].get<std::string>();
  return fallback;
}

// True for a JSON true and nothing else: the number 1 or the string "true" gives false, as does a
// missing key.
bool bool_arg(const nlohmann::json& a, const char* key) {
  return a.is_object() && a.contains(key) && a[key].is_boolean() && a[key].get<bool>();
}

std::vector<std::string> uri_list_paths(const gchar* const* uris) {
  std::vector<std::string> out;
  for (auto p = uris; p && *p; ++p) {
    if (gchar* f = g_filename_from_uri(*p, nullptr, nullptr)) {
      out.emplace_back(f);
      g_free(f);
    }
  }
  return out;
}

}  // namespace

// Tries GLib's default application first, then the platform opener. GLib's own error is dropped,
// so `error`, which may be null, is written only when both have failed and holds the second one's
// reason.
bool open_with_system(const std::string& uri, std::string* error) {
  GError* err = nullptr;
  // Variables set for our own engine only are not passed on.
  GAppLaunchContext* launch = g_app_launch_context_new();
  for (const auto& name : platform::own_library_variables()) g_app_launch_context_unsetenv(launch, name.c_str());
  bool launched = g_app_info_launch_default_for_uri(uri.c_str(), launch, &err);
  g_object_unref(launch);
  if (launched) return true;
  if (err) g_error_free(err);
  // Without a desktop session: the system opener, as the core starts it.
  auto failed = platform::open_with_system(uri);
  if (!failed) return true;
  if (error) *error = *failed;
  return false;
}

void Facilities::handle(FacilityCall c) {
  // The caller must pass a name of at least 7 characters: substr throws on a shorter one, and this
  // is still outside the try below. "plugin:dialog|open" leaves "dialog|open", which gives
  // facility "dialog" and command "open".
  std::string rest = c.name.substr(7);  // after "plugin:"
  auto bar = rest.find('|');
  if (bar == std::string::npos) {
    c.respond(Reply::failure("Command " + c.name + " not found"));
    return;
  }
  std::string facility = rest.substr(0, bar), cmd = rest.substr(bar + 1);
  // These five exist only in an app that registered them. Otherwise the answer is the one a
  // malformed name gets, so the page sees no such command. The other facilities need no
  // registration.
  static const std::set<std::string> registered_only = {"dialog", "shell", "fs", "updater", "process"};
  if (registered_only.count(facility) && !app_.has_facility(facility)) {
    c.respond(Reply::failure("Command " + c.name + " not found"));
    return;
  }
  // JSON access throws when an argument has the wrong type, for example a text "code" for exit or
  // arguments that are no object. The catch turns that into a failure reply, so the page's call
  // still gets an answer.
  try {
    if (facility == "event") return event(cmd, c);
    if (facility == "dialog") return dialog(cmd, c);
    if (facility == "window") return window(cmd, c);
    if (facility == "app") return app_info(cmd, c);
    if (facility == "shell" && cmd == "open") {
      // "path" wins over "url" when both are texts. The target is checked before any opener sees
      // it, so a refused address starts no program.
      std::string target = str_arg(c.args, "path", str_arg(c.args, "url"));
      if (!context::shell_open_allowed(target)) {
        c.respond(Reply::failure("Adresse refusée : seules les adresses web (http, https), de courriel (mailto:) "
                                 "ou de téléphone (tel:) peuvent être ouvertes."));
        return;
      }
      std::string why;
      if (open_with_system(target, &why)) c.respond(Reply::success(nullptr));
      else c.respond(Reply::failure("Impossible d'ouvrir l'adresse avec le système : " + why + "."));
      return;
    }
    if (facility == "process") {
      if (cmd == "restart") return restart(c);
      if (cmd == "exit") {
        int code = c.args.value("code", 0);
        // The answer is sent before the exit is requested, as nothing can be delivered once the
        // application has stopped.
        c.respond(Reply::success(nullptr));
        app_.exit(code);
        return;
      }
    }
    if (facility == "updater") return updater(cmd, c);
    if (facility == "download" && cmd == "set_folder") return set_download_folder(c);
    if (facility == "resources" && cmd == "close") {
      release_resource(c.args.value("rid", -1L));
      c.respond(Reply::success(nullptr));
      return;
    }
    if (facility == "fs") {
      // The file-system facility has no path in its scope: every path is refused.
      std::string p = str_arg(c.args, "path");
      c.respond(Reply::failure("Chemin refusé par la portée du système de fichiers : " + p + "."));
      return;
    }
    if (facility == "webview") {
      if (cmd == "get_all_webviews") {
        nlohmann::json list = nlohmann::json::array();
        // A view and its window share one label, so the same value fills both fields.
        for (auto& v : app_.views) list.push_back({{"label", v->label}, {"windowLabel", v->label}});
        c.respond(Reply::success(list));
        return;
      }
      if (cmd == "internal_toggle_devtools") {
        c.respond(Reply::success(nullptr));
        return;
      }
      // An unknown window or any other webview command falls through to the "not available" reply
      // at the end of the try block.
      if (ShellView* v = app_.find(c.window); v && (cmd == "webview_size" || cmd == "webview_position")) {
        GtkAllocation a;
        gtk_widget_get_allocation(GTK_WIDGET(v->view), &a);
        if (cmd == "webview_size") c.respond(Reply::success({{"width", a.width}, {"height", a.height}}));
        else c.respond(Reply::success({{"x", a.x}, {"y", a.y}}));
        return;
      }
    }
    c.respond(Reply::failure(kUnavailable));
  } catch (const std::exception& e) {
    c.respond(Reply::failure(std::string("Arguments invalides pour ") + c.name + " : " + e.what()));
  }
}

void Facilities::event(const std::string& cmd, FacilityCall& c) {
  ShellView* v = app_.find(c.window);
  std::string name = str_arg(c.args, "event");
  if (cmd == "listen") {
    if (v && !name.empty()) v->listened.insert(name);
    // The page gets back the handler value it sent, or null if it sent none. This reply is the
    // same when the window is unknown or the name is empty, though nothing is recorded then.
    c.respond(Reply::success(c.args.value("handler", nlohmann::json(nullptr))));
  } else if (cmd == "unlisten") {
    if (v) {
      auto it = v->listened.find(name);
      // Erasing by iterator removes a single entry; erase(name) would remove all equal ones and
      // could silence listeners that are still active.
      if (it != v->listened.end()) v->listened.erase(it);
    }
    c.respond(Reply::success(nullptr));
  } else if (cmd == "emit" || cmd == "emit_to") {
    nlohmann::json payload = c.args.value("payload", nlohmann::json(nullptr));
    std::string target = cmd == "emit_to" ? str_arg(c.args, "target") : "";
    // The target may be plain text (for emit_to) or an object with a label, and the object form
    // counts for "emit" too: {"target": {"label": "main"}} gives "main". With neither form the
    // target stays empty.
    if (c.args.contains("target") && c.args["target"].is_object()) target = str_arg(c.args["target"], "label");
    app_.emit_main(name, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), target);
    c.respond(Reply::success(nullptr));
  } else {
    c.respond(Reply::failure(kUnavailable));
  }
}

// --- dialogs ----------------------------------------------------------------

namespace {

// What a dialog needs to answer after Facilities::dialog has returned. It is allocated when the
// dialog is built and deleted by the response handler once the reply is sent, so nothing may use
// it afterwards.
struct DialogJob {
  std::function<void(Reply)> respond;
  std::string ok_label, cancel_label;
  bool multiple = false;
  bool save = false;
};

// Null when no view has this label; GTK accepts that and shows the dialog without a parent.
GtkWindow* parent_of(AppImpl& app, const std::string& label) {
  ShellView* v = app.find(label);
  return v ? GTK_WINDOW(v->window) : nullptr;
}

// Adds one chooser filter per object in "filters", in their order. Entries of the wrong type are
// passed over, and without a "filters" array the chooser shows all files.
void add_filters(GtkFileChooser* chooser, const nlohmann::json& args) {
  if (!args.contains("filters") || !args["filters"].is_array()) return;
  for (auto& f : args["filters"]) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, str_arg(f, "name", "Fichiers").c_str());
    if (f.contains("extensions") && f["extensions"].is_array()) {
      for (auto& e : f["extensions"]) {
        if (!e.is_string()) continue;
        std::string ext = e.get<std::string>();
        if (ext == "*") {
          gtk_file_filter_add_pattern(filter, "*");
          continue;
        }
        // Case-insensitive match of the extension.
        std::string pat = "*.";
        // Glob patterns are case-sensitive, so each ASCII letter becomes a pair of both cases and
        // other characters stay as they are: "mp3" gives "*.[mM][pP]3", which also matches
        // "SON.MP3".
        for (char ch : ext) {
          if (g_ascii_isalpha(ch)) {
            pat += '[';
            pat += g_ascii_tolower(ch);
            pat += g_ascii_toupper(ch);
            pat += ']';
          } else {
            pat += ch;
          }
        }
        gtk_file_filter_add_pattern(filter, pat.c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Answers null when the user cancels or closes the chooser. With `multiple` the reply is an array
// even for a single file; otherwise it is the path itself as text.
void on_file_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* job = static_cast<DialogJob*>(data);
  nlohmann::json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    nlohmann::json list = nlohmann::json::array();
    for (GSList* l = files; l; l = l->next) {
      // The JSON value copies the text, so the name can be freed right after. g_slist_free
      // releases only the list cells, not the names in them.
      list.push_back(static_cast<char*>(l->data));
      g_free(l->data);
    }
    g_slist_free(files);
    if (job->multiple) result = list;
    else if (!list.empty()) result = list[0];
  }
  job->respond(Reply::success(result));
  delete job;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* job = static_cast<DialogJob*>(data);
  // The reply is the label of the button, not a yes or no. Escape or closing the window counts as
  // cancel, but with no cancel label it gives the ok label: a plain "message" closed that way
  // answers "Ok".
  std::string pressed = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES ? job->ok_label
                        : !job->cancel_label.empty()                                 ? job->cancel_label
                                                                                     : job->ok_label;
  job->respond(Reply::success(pressed));
  delete job;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

// Opens the dialog and returns without waiting. No nested main loop runs, so the page and other
// windows keep working until the response handler sends the answer.
void Facilities::dialog(const std::string& cmd, FacilityCall& c) {
  GtkWindow* parent = parent_of(app_, c.window);
  const nlohmann::json& a = c.args;
  if (cmd == "message" || cmd == "ask" || cmd == "confirm") {
    std::string kind = str_arg(a, "kind", "info");
    GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING
                          : kind == "error" ? GTK_MESSAGE_ERROR
                                            : GTK_MESSAGE_INFO;
    auto* job = new DialogJob;
    job->respond = c.respond;
    // When "buttons" is not an object, this is a null value, from which str_arg takes its
    // fallback. Each label is thus looked up as okLabel or cancelLabel, then in "buttons", then by
    // default: "Ok" alone for "message", "Oui" and "Non" for "ask" and "confirm".
    nlohmann::json buttons = a.contains("buttons") && a["buttons"].is_object() ? a["buttons"] : nlohmann::json();
    job->ok_label = str_arg(a, "okLabel", str_arg(buttons, "ok", cmd == "message" ? "Ok" : "Oui"));
    job->cancel_label = str_arg(a, "cancelLabel", str_arg(buttons, "cancel", cmd == "message" ? "" : "Non"));
    // The text goes in through "%s", so a percent sign in the page's message is shown and not read
    // as a format.
    GtkWidget* d = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                          GTK_BUTTONS_NONE, "%s", str_arg(a, "message").c_str());
    gtk_window_set_title(GTK_WINDOW(d), str_arg(a, "title", app_.ctx->product_name).c_str());
    if (!job->cancel_label.empty()) gtk_dialog_add_button(GTK_DIALOG(d), job->cancel_label.c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(d), job->ok_label.c_str(), GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
    g_signal_connect(d, "response", G_CALLBACK(on_message_response), job);
    gtk_widget_show_all(d);
    return;
  }
  if (cmd == "open" || cmd == "save") {
    bool save = cmd == "save";
    bool directory = !save && bool_arg(a, "directory");
    auto* job = new DialogJob;
    job->respond = c.respond;
    job->multiple = !save && bool_arg(a, "multiple");
    job->save = save;
    GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                              : GTK_FILE_CHOOSER_ACTION_OPEN;
    std::string title = str_arg(a, "title", save ? "Enregistrer" : directory ? "Choisir un dossier" : "Ouvrir");
    GtkWidget* d = gtk_file_chooser_dialog_new(title.c_str(), parent, action, "Annuler", GTK_RESPONSE_CANCEL,
                                               save ? "Enregistrer" : directory ? "Choisir" : "Ouvrir",
                                               GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(d), TRUE);
    // Enter on a typed folder path chooses it (without a default response it
    // only goes into the folder).
    if (directory) gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(d);
    gtk_file_chooser_set_select_multiple(chooser, job->multiple);
    // GTK asks before an existing file is chosen, so an accepted path has already been confirmed
    // by the user.
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    std::string def = str_arg(a, "defaultPath");
    if (!def.empty()) {
      fs::path p(def);
      std::error_code ec;
      // A default path that is a folder is opened. Otherwise its parent is opened and, when
      // saving, its last part is proposed as the name: "/tmp/facture.pdf" opens "/tmp" with
      // "facture.pdf" filled in. With the error code, an unreadable path counts as no folder
      // instead of throwing.
      if (fs::is_directory(p, ec)) {
        gtk_file_chooser_set_current_folder(chooser, def.c_str());
      } else {
        if (p.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
        if (save) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
      }
    }
    add_filters(chooser, a);
    g_signal_connect(d, "response", G_CALLBACK(on_file_response), job);
    gtk_widget_show_all(d);
    return;
  }
  c.respond(Reply::failure(kUnavailable));
}

// --- windows and application ----------------------------------------------

void Facilities::window(const std::string& cmd, FacilityCall& c) {
  // Without a label, the command applies to the window that sent it.
  std::string label = str_arg(c.args, "label", c.window);
  ShellView* v = app_.find(label);
  if (!v) {
    c.respond(Reply::failure("Fenêtre introuvable : « " + label + " »."));
    return;
  }
  GtkWindow* w = GTK_WINDOW(v->window);
  // There is no GdkWindow until the widget is realized. The state is then 0, and the minimized,
  // fullscreen and on-top queries answer false.
  GdkWindow* gw = gtk_widget_get_window(v->window);
  GdkWindowState state = gw ? gdk_window_get_state(gw) : GdkWindowState(0);
  auto ok = [&](nlohmann::json j) { c.respond(Reply::success(std::move(j))); };
  if (cmd == "close") {
    // Answered first, because the window being closed may be the one waiting for the reply.
    ok(nullptr);
    app_.close_window(label);
  } else if (cmd == "minimize") {
    gtk_window_iconify(w);
    ok(nullptr);
  } else if (cmd == "toggle_maximize" || cmd == "internal_toggle_maximize") {
    if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
    else gtk_window_maximize(w);
    ok(nullptr);
  } else if (cmd == "start_dragging") {
    // The command brings no coordinates, so the pointer is asked for its position on the screen,
    // which is what the window manager needs to start the move. The 1 below is the primary mouse
    // button.
    GdkDisplay* display = gtk_widget_get_display(v->window);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    int x = 0, y = 0;
    if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr)
      gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(w, 1, x, y, gtk_get_current_event_time());
    ok(nullptr);
  } else if (cmd == "is_visible") {
    ok(static_cast<bool>(gtk_widget_get_visible(v->window)));
  } else if (cmd == "is_focused") {
    ok(static_cast<bool>(gtk_window_is_active(w)));
  } else if (cmd == "is_maximized") {
    ok(static_cast<bool>(gtk_window_is_maximized(w)));
  } else if (cmd == "is_minimized") {
    ok((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  } else if (cmd == "is_fullscreen") {
    ok((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  } else if (cmd == "is_resizable") {
    ok(static_cast<bool>(gtk_window_get_resizable(w)));
  } else if (cmd == "is_decorated") {
    ok(static_cast<bool>(gtk_window_get_decorated(w)));
  } else if (cmd == "is_always_on_top") {
    ok((state & GDK_WINDOW_STATE_ABOVE) != 0);
  } else if (cmd == "is_closable" || cmd == "is_maximizable" || cmd == "is_minimizable" || cmd == "is_enabled") {
    ok(true);
  } else if (cmd == "title") {
    ok(std::string(gtk_window_get_title(w) ? gtk_window_get_title(w) : ""));
  } else if (cmd == "inner_size" || cmd == "outer_size") {
    int wd = 0, ht = 0;
    gtk_window_get_size(w, &wd, &ht);
    // GTK counts in logical pixels and the page is given physical ones: 800 by 600 at scale 2 is
    // reported as 1600 by 1200.
    int scale = gtk_widget_get_scale_factor(v->window);
    ok({{"width", wd * scale}, {"height", ht * scale}});
  } else if (cmd == "inner_position" || cmd == "outer_position") {
    int x = 0, y = 0;
    gtk_window_get_position(w, &x, &y);
    ok({{"x", x}, {"y", y}});
  } else if (cmd == "scale_factor") {
    ok(gtk_widget_get_scale_factor(v->window));
  } else if (cmd == "theme") {
    ok("dark");
  } else if (cmd == "get_all_windows") {
    nlohmann::json list = nlohmann::json::array();
    for (auto& x : app_.views) list.push_back(x->label);
    ok(list);
  } else {
    c.respond(Reply::failure(kUnavailable));
  }
}

void Facilities::app_info(const std::string& cmd, FacilityCall& c) {
  const auto& ctx = *app_.ctx;
  if (cmd == "version") c.respond(Reply::success(ctx.version));
  else if (cmd == "name") c.respond(Reply::success(ctx.product_name));
  else if (cmd == "identifier") c.respond(Reply::success(ctx.identifier));
  else if (cmd == "supports_multiple_windows") c.respond(Reply::success(true));
  else if (cmd == "bundle_type") c.respond(Reply::success(nullptr));
  else if (cmd == "shell_version")
    c.respond(Reply::success(std::to_string(webkit_get_major_version()) + "." +
                             std::to_string(webkit_get_minor_version()) + "." +
                             std::to_string(webkit_get_micro_version())));
  else if (cmd == "register_listener" || cmd == "remove_listener") c.respond(Reply::success(nullptr));
  else c.respond(Reply::failure(kUnavailable));
}

// Replaces the running process with a new instance by execv, so the process id stays the same. The
// reply goes out first, and a 50 ms timer leaves the main loop time to deliver it.
void Facilities::restart(FacilityCall& c) {
  c.respond(Reply::success(nullptr));
  // Let the answer leave first, then become a new instance of ourselves. The
  // lock and every other descriptor of ours are close-on-exec.
  // The process's own command line, whatever part of it reached the shell.
  auto* argv = new std::vector<std::string>();
  {
    // Each argument in this file ends with a NUL byte, so reading up to NUL keeps spaces and empty
    // arguments intact. If nothing can be read, the command line kept by the app is used.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    while (std::getline(in, arg, '\0')) argv->push_back(arg);
  }
  if (argv->empty()) *argv = app_.argv0;
  // Owns `args`. Both are freed by the timer's destroy function, which runs only if execv failed;
  // on success the whole memory image is replaced.
  struct Restart {
    std::vector<std::string>* args;
    App* app;
    std::string exe;  // resolved at start: an installed update replaced that file
  };
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 50,
      [](gpointer data) -> gboolean {
        auto* r = static_cast<Restart*>(data);
        r->app->run_exit_steps();  // queued writes end before the new instance reads them
        // execv wants a null-terminated array of char pointers. These point into the strings of
        // `args`, which must stay unchanged until the call.
        std::vector<char*> v;
        for (auto& s : *r->args) v.push_back(s.data());
        v.push_back(nullptr);
        // Buffered output lives in this process's memory and would be lost when execv replaces it.
        std::fflush(stdout);
        std::fflush(stderr);
        // Returns only on failure. The message is then printed, and the timer ends without another
        // try.
        execv(r->exe.empty() ? "/proc/self/exe" : r->exe.c_str(), v.data());
        std::fprintf(stderr, "redémarrage impossible : %s\n", g_strerror(errno));
        return G_SOURCE_REMOVE;
      },
      new Restart{argv, &app_, app_.exe_path}, [](gpointer d) {
        auto* r = static_cast<Restart*>(d);
        delete r->args;
        delete r;
      });
}

// --- drag and drop -----------------------------------------------------------

namespace {

using DragState = Facilities::DragState;

// The paths go with enter and drop only; over events carry just the position, as they come with
// every pointer move.
nlohmann::json drag_payload(const DragState& s, int x, int y, bool with_paths) {
  nlohmann::json p = {{"position", {{"x", x}, {"y", y}}}};
  if (with_paths) p["paths"] = s.paths;
  return p;
}

// Built on first use and kept for the life of the process, so callers must not unref it.
GtkTargetList* uri_targets() {
  static GtkTargetList* list = [] {
    GtkTargetList* l = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_uri_targets(l, 0);
    return l;
  }();
  return list;
}

bool carries_files(GtkWidget* w, GdkDragContext* ctx) {
  return gtk_drag_dest_find_target(w, ctx, uri_targets()) != GDK_NONE;
}

// Returning TRUE claims the drag and keeps the web view's own handler from running. The first
// motion only requests the file list, which arrives later in on_drag_data; over events wait for
// have_paths, so the page never gets one before its enter event.
gboolean on_drag_motion(GtkWidget* w, GdkDragContext* ctx, gint x, gint y, guint time, gpointer data) {
  auto* s = static_cast<DragState*>(data);
  if (!carries_files(w, ctx)) return FALSE;  // the page handles its own drags
  // The pointer is back before the delay ran out, so the pending leave is dropped and the drag
  // goes on without a second enter event.
  if (s->leave_timer) {
    g_source_remove(s->leave_timer);
    s->leave_timer = 0;
  }
  gdk_drag_status(ctx, GDK_ACTION_COPY, time);
  if (!s->inside) {
    s->inside = true;
    s->have_paths = false;
    s->want_drop = false;
    gtk_drag_get_data(w, ctx, gtk_drag_dest_find_target(w, ctx, uri_targets()), time);
  } else if (s->have_paths) {
    s->owner_emit("calvorin://drag-over", drag_payload(*s, x, y, false));
  }
  // The position is kept on the widget for on_drag_data, which reads it there when the file list
  // arrives.
  g_object_set_data(G_OBJECT(w), "calvorin-drag-x", GINT_TO_POINTER(x));
  g_object_set_data(G_OBJECT(w), "calvorin-drag-y", GINT_TO_POINTER(y));
  return TRUE;
}

gboolean on_drag_drop(GtkWidget* w, GdkDragContext* ctx, gint x, gint y, guint time, gpointer data) {
  auto* s = static_cast<DragState*>(data);
  if (!carries_files(w, ctx)) return FALSE;
  if (s->leave_timer) {
    g_source_remove(s->leave_timer);
    s->leave_timer = 0;
  }
  // Tells on_drag_data that the next file list belongs to a drop. The pending leave was cancelled
  // above; otherwise it could remain armed after the drop.
  s->want_drop = true;
  g_object_set_data(G_OBJECT(w), "calvorin-drag-x", GINT_TO_POINTER(x));
  g_object_set_data(G_OBJECT(w), "calvorin-drag-y", GINT_TO_POINTER(y));
  gtk_drag_get_data(w, ctx, gtk_drag_dest_find_target(w, ctx, uri_targets()), time);
  return TRUE;
}

void on_drag_data(GtkWidget* w, GdkDragContext* ctx, gint, gint, GtkSelectionData* sel, guint, guint time,
                  gpointer data) {
  auto* s = static_cast<DragState*>(data);
  // Outside a file drag, the data belongs to a request of the web view itself and is left to its
  // own handler.
  if (!s->inside) return;
  // This signal has no return value with which to claim it, so the emission is stopped by name;
  // otherwise the web view would handle the same data too.
  g_signal_stop_emission_by_name(w, "drag-data-received");
  gchar** uris = gtk_selection_data_get_uris(sel);
  s->paths = uri_list_paths(uris);
  g_strfreev(uris);
  int x = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "calvorin-drag-x"));
  int y = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "calvorin-drag-y"));
  if (s->want_drop) {
    s->owner_emit("calvorin://drag-drop", drag_payload(*s, x, y, true));
    // TRUE reports success to the source, and FALSE tells it not to delete its data: the dropped
    // files stay where they are.
    gtk_drag_finish(ctx, TRUE, FALSE, time);
    s->inside = false;
    s->want_drop = false;
    s->have_paths = false;
  } else if (!s->have_paths) {
    s->have_paths = true;
    s->owner_emit("calvorin://drag-enter", drag_payload(*s, x, y, true));
  }
}

void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
  auto* s = static_cast<DragState*>(data);
  if (!s->inside) return;
  // GTK sends a leave just before a drop: wait a moment before calling it one.
  if (s->leave_timer) g_source_remove(s->leave_timer);
  s->leave_timer = g_timeout_add(
      80,
      [](gpointer d) -> gboolean {
        auto* st = static_cast<DragState*>(d);
        // The source ends with this call, so its id is cleared first; a later g_source_remove must
        // not be given a dead id. If a drop came 5 ms after the leave, this never runs; with no
        // drop or motion for 80 ms, the page gets the leave event.
        st->leave_timer = 0;
        if (st->inside && !st->want_drop) {
          st->inside = false;
          st->have_paths = false;
          st->owner_emit("calvorin://drag-leave", nlohmann::json::object());
        }
        return G_SOURCE_REMOVE;
      },
      s);
}

}  // namespace

void Facilities::DragState::owner_emit(const std::string& event, const nlohmann::json& payload) {
  // A file name need not be valid UTF-8: such bytes are replaced, never thrown
  // out of a GTK signal handler.
  owner->app_.emit_main(event, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), label);
}

// The handlers hold a bare pointer to the state while drags_ owns it. Moving the unique_ptr does
// not move the object, so the pointer stays good, but the entry must last as long as the view can
// send drag signals.
void Facilities::attach_view(WebKitWebView* view, const std::string& label) {
  auto s = std::make_unique<DragState>();
  s->owner = this;
  s->label = label;
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), s.get());
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), s.get());
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data), s.get());
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), s.get());
  drags_[label] = std::move(s);
}

// --- downloads of the page ---------------------------------------------------

namespace {

// The folder the interface writes its files into (the user's choice), told
// before it hands a file to the page's own download; empty until then.
// Only touched on the GTK main thread.
fs::path& chosen_download_folder() {
  static fs::path chosen;
  return chosen;
}

// The chosen folder, else the one the page is told of by default_download_dir,
// by the same XDG rules (GLib would take a relative XDG_CONFIG_HOME as it is).
fs::path download_folder() {
  if (!chosen_download_folder().empty()) return chosen_download_folder();
  if (auto d = platform::download_dir()) return *d;
  return fs::path(g_get_home_dir()) / "Downloads";
}

// "name.ext", then "name (1).ext", "name (2).ext", …
fs::path unused_name(const fs::path& dir, const std::string& suggested) {
  // Only the last part of the suggestion is used, so "../x/a.pdf" cannot leave `dir`. The number
  // goes before the last extension: "a.tar.gz" becomes "a.tar (1).gz".
  fs::path base = fs::path(suggested).filename();
  std::string stem = base.stem().string(), ext = base.extension().string();
  if (stem.empty() || stem == "." || stem == "..") stem = "telechargement";
  fs::path candidate = dir / (stem + ext);
  std::error_code ec;
  for (int i = 1; fs::exists(candidate, ec) && i < 10000; ++i)
    candidate = dir / (stem + " (" + std::to_string(i) + ")" + ext);
  return candidate;
}

// Called by WebKit before it writes anything. A failure to create the folder is not reported here.
// The destination is passed as a URI, and TRUE tells WebKit that it has been chosen.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  fs::path dir = download_folder();
  std::error_code ec;
  fs::create_directories(dir, ec);
  fs::path target = unused_name(dir, suggested ? suggested : "");
  gchar* uri = g_filename_to_uri(target.c_str(), nullptr, nullptr);
  webkit_download_set_destination(download, uri ? uri : target.c_str());
  g_free(uri);
  return TRUE;
}

}  // namespace

void Facilities::set_download_folder(FacilityCall& c) {
  std::string p = str_arg(c.args, "path");
  // A JSON text may contain a NUL, at which system calls would cut the path short. A relative path
  // would depend on the working directory. An empty or missing path is accepted and brings the
  // default folder back.
  if (p.find('\0') != std::string::npos || (!p.empty() && !fs::path(p).is_absolute())) {
    c.respond(Reply::failure("Dossier de téléchargement refusé : « " + p + " » n'est pas un chemin absolu."));
    return;
  }
  chosen_download_folder() = fs::path(p);
  c.respond(Reply::success(nullptr));
}

void Facilities::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  auto* f = static_cast<Facilities*>(self);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer data) {
                     auto* fac = static_cast<Facilities*>(data);
                     // WebKit sends "finished" after "failed" as well. The mark set by the failure
                     // handler keeps the page from being told that a failed download succeeded.
                     if (g_object_get_data(G_OBJECT(d), "calvorin-failed")) return;
                     const char* dest = webkit_download_get_destination(d);
                     std::string path = dest ? dest : "";
                     // Turns the destination back into a file path for the page; if it is not a
                     // file URI, the text is passed on as it is.
                     if (gchar* p = g_filename_from_uri(path.c_str(), nullptr, nullptr)) {
                       path = p;
                       g_free(p);
                     }
                     fac->app_.emit_main("calvorin://download-finished",
                                         nlohmann::json({{"path", path}})
                                             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                                         "");
                   }),
                   f);
  g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload* d, GError* err, gpointer data) {
                     auto* fac = static_cast<Facilities*>(data);
                     // The mark sits on the download object itself, so several downloads at once
                     // do not affect one another.
                     g_object_set_data(G_OBJECT(d), "calvorin-failed", GINT_TO_POINTER(1));
                     std::string why = err ? err->message : "";
                     fac->app_.emit_main("calvorin://download-failed",
                                         nlohmann::json({{"error", "Le téléchargement a échoué : " + why}}).dump(), "");
                   }),
                   f);
}

}  // namespace calvorin::shell
