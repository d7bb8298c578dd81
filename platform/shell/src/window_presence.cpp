// Bringing the window forward from outside the page: a second start of the program asks the
// running one through a signal, and before the loop a plain message can stand in for it.
#include <csignal>

#include <glib-unix.h>

#include <memory>
#include <utility>

#include "callback_guard.hpp"
#include "kivo/shell/shell.hpp"
#include "shell_state.hpp"

namespace kivo::shell {

void present_window() {
  ShellState* shell = current_shell();
  if (shell == nullptr || shell->window == nullptr) return;
  GtkWindow* window = GTK_WINDOW(shell->window);
  gtk_window_deiconify(window);
  gtk_window_present(window);
}

void on_unix_signal(int signal, std::function<void()> action) {
  if (signal == SIGUSR1) return;
  g_unix_signal_add_full(
      G_PRIORITY_DEFAULT, signal,
      [](gpointer data) -> gboolean {
        guard_callback("unix signal", *static_cast<std::function<void()>*>(data));
        return G_SOURCE_CONTINUE;
      },
      new std::function<void()>(std::move(action)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool show_message_and_wait(const std::string& title, const std::string& message) {
  if (!gtk_init_check(nullptr, nullptr)) return false;
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  return true;
}

}  // namespace kivo::shell
