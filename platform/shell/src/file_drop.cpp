// Files dragged onto the window are reported to the page as events instead of being opened
// by the web view: "drag://enter", "drag://over" {position}, "drag://leave" and
// "drag://drop" {paths, position}. Positions are in the window's pixels.
#include <memory>

#include "callback_guard.hpp"
#include "shell_state.hpp"

namespace kivo::shell {
namespace {

nlohmann::json position(int x, int y) { return {{"x", x}, {"y", y}}; }

// Emits the event whose payload `make_payload` builds; nothing escapes into GTK.
template <typename MakePayload>
void report(ShellState& shell, const char* event, MakePayload make_payload) {
  // The payload is built inside the guard too, so a failed allocation there costs one event and
  // the GTK handler still finishes its own steps.
  guard_callback("file drop", [&] { shell.app->emit(event, make_payload()); });
}

// Looks through the types the drag source offers. gdk_atom_name returns a new string, hence the
// g_free before the result is used.
bool carries_files(GdkDragContext* context) {
  for (GList* t = gdk_drag_context_list_targets(context); t != nullptr; t = t->next) {
    char* name = gdk_atom_name(GDK_POINTER_TO_ATOM(t->data));
    const bool uris = g_strcmp0(name, "text/uri-list") == 0;
    g_free(name);
    if (uris) return true;
  }
  return false;
}

// FALSE leaves a drag without files, such as selected text, to the web view. TRUE claims the drag,
// so the view's own handler does not see it.
gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  if (!carries_files(context)) return FALSE;
  auto& shell = *static_cast<ShellState*>(data);
  const bool entering = g_object_get_data(G_OBJECT(widget), "kivo-dragging") == nullptr;
  if (entering) {
    g_object_set_data(G_OBJECT(widget), "kivo-dragging", GINT_TO_POINTER(1));
    report(shell, "drag://enter", [&] { return nlohmann::json{{"position", position(x, y)}}; });
  }
  report(shell, "drag://over", [&] { return nlohmann::json{{"position", position(x, y)}}; });
  // Each motion needs a status answer, or the source would not learn that a copy is accepted here.
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  if (!carries_files(context)) return;
  auto& shell = *static_cast<ShellState*>(data);
  // GTK also sends a leave just before a drop; the drop handler reports that one.
  if (g_object_get_data(G_OBJECT(widget), "kivo-dropping") == nullptr)
    report(shell, "drag://leave", [] { return nlohmann::json::object(); });
  // With the mark cleared, the next motion over the view is an enter again.
  g_object_set_data(G_OBJECT(widget), "kivo-dragging", nullptr);
  // This signal has no return value to claim it with, so the emission is stopped by name to keep
  // it from the web view.
  g_signal_stop_emission_by_name(widget, "drag-leave");
}

// A drop carries no data yet: this handler stores the position and asks for the URI list, which
// `on_data` receives later.
gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer) {
  if (!carries_files(context)) return FALSE;
  g_object_set_data(G_OBJECT(widget), "kivo-dropping", GINT_TO_POINTER(1));
  g_object_set_data(G_OBJECT(widget), "kivo-drop-x", GINT_TO_POINTER(x));
  g_object_set_data(G_OBJECT(widget), "kivo-drop-y", GINT_TO_POINTER(y));
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
             gpointer data) {
  // Data that `on_drop` did not ask for is left to the other handlers.
  if (g_object_get_data(G_OBJECT(widget), "kivo-dropping") == nullptr) return;
  auto& shell = *static_cast<ShellState*>(data);
  // Null when the transfer failed or held no URIs; the page then still gets a drop, with an empty
  // list of paths.
  char** uris = gtk_selection_data_get_uris(selection);
  const int x = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "kivo-drop-x"));
  const int y = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "kivo-drop-y"));
  // Both marks are cleared before the report, so the next drag starts afresh whatever happens to
  // this event.
  g_object_set_data(G_OBJECT(widget), "kivo-dropping", nullptr);
  g_object_set_data(G_OBJECT(widget), "kivo-dragging", nullptr);
  report(shell, "drag://drop", [&] {
    nlohmann::json paths = nlohmann::json::array();
    for (char** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
      // Null for a URI that names no local file, such as a web address; such entries are left out,
      // so `paths` can be shorter than the list dropped.
      std::unique_ptr<char, decltype(&g_free)> path(g_filename_from_uri(*uri, nullptr, nullptr), g_free);
      if (path) paths.push_back(path.get());
    }
    return nlohmann::json{{"paths", paths}, {"position", position(x, y)}};
  });
  g_strfreev(uris);
  // Tells the source that the drop succeeded and that it must not delete the originals.
  gtk_drag_finish(context, TRUE, FALSE, time);
  g_signal_stop_emission_by_name(widget, "drag-data-received");
}

}  // namespace

// The handlers keep the address of `shell`, so it must outlive the view's signals.
void connect_file_drop(ShellState& shell) {
  GtkWidget* view = GTK_WIDGET(shell.view);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), &shell);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), &shell);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), &shell);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), &shell);
}

}  // namespace kivo::shell
