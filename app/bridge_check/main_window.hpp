#pragma once
// The program's window, as the checks of the real window find it among GTK's toplevels.

#include <gtk/gtk.h>

// The window titled "Kivo", or null.
inline GtkWindow* main_window() {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(w->data)), "Kivo") == 0) found = GTK_WINDOW(w->data);
  }
  g_list_free(windows);
  return found;
}
