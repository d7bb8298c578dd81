/*
 * Shows a modal error box without waiting for it: the function returns once the box is up, and
 * `closed` runs later from the response handler. Without a window the box simply has no parent.
 * With one it is destroyed along with the window, and then no response arrives to run `closed`.
 */
#include <memory>
#include <utility>

#include "callback_guard.hpp"
#include "kivo/shell/shell.hpp"
#include "shell_state.hpp"

namespace kivo::shell {
namespace {

constexpr int kMessageWidthChars = 80;

}  // namespace

void show_error_dialog(const std::string& title, const std::string& message, std::function<void()> closed) {
  ShellState* shell = current_shell();
  GtkWindow* parent = shell != nullptr && shell->window != nullptr ? GTK_WINDOW(shell->window) : nullptr;
  // Both texts go through "%s", so a percent sign in them is shown as it is.
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  // Wide enough that a line holding a 64-character digest stays whole.
  GList* labels =
      gtk_container_get_children(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))));
  for (GList* label = labels; label != nullptr; label = label->next) {
    if (GTK_IS_LABEL(label->data)) gtk_label_set_max_width_chars(GTK_LABEL(label->data), kMessageWidthChars);
  }
  g_list_free(labels);
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint, gpointer data) {
        // The callable is moved out before it runs, so a second response finds it empty. The heap
        // copy is freed with the signal's closure.
        auto& on_closed = *static_cast<std::function<void()>*>(data);
        if (on_closed) guard_callback("error dialog", std::exchange(on_closed, nullptr));
        gtk_widget_destroy(GTK_WIDGET(self));
      }),
      new std::function<void()>(std::move(closed)),
      [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }, G_CONNECT_DEFAULT);
  gtk_widget_show(dialog);
}

}  // namespace kivo::shell
