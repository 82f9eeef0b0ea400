/*
 * Shows a modal GTK error box and blocks until it is closed, or writes the text to standard error
 * when GTK cannot reach a display.
 */
#include <gtk/gtk.h>

#include <cstdio>

#include "platform/platform.h"

namespace calvorin::platform {

// `gtk_init_check` reports a missing display, where `gtk_init` would end the process before the
// text was shown.
void show_error_box(const std::string& text) {
  // GTK may not be initialised yet, or there may be no display at all.
  if (gdk_display_get_default() == nullptr && !gtk_init_check(nullptr, nullptr)) {
    std::fputs(text.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    return;
  }
  // The text goes through "%s" so that a percent sign in it is not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                             text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Calvorin");
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace calvorin::platform
