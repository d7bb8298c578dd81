// The real program started beside a damaged model archive, for the test under Xvfb: the
// model step fails, the error dialog is up while the page runs, the page's script has the
// dialog's OK button pressed, and the program must then end with exit code 1. Prints "fatal
// dialog as expected" when the dialog showed the expected title and text, and leaves a
// picture of the dialog.
//   kivo_fatal_dialog_check <picture.png>   (run_fatal_dialog.sh lays out the archive and HOME)
#include <cstdio>
#include <string>

#include <gtk/gtk.h>

#include "kivo/app/bundled_archive.hpp"
#include "kivo/app/run_extras.hpp"
#include "kivo/core/file_hash.hpp"
#include "kivo/shell/executable_dir.hpp"
#include "kivo/shell/shell.hpp"

namespace {

constexpr const char* kScript = "window.__kivoShell.invoke('fatal_dialog_check:answer', {});";

std::string expected_message() {
  const auto actual = kivo::core::sha256_file(*kivo::shell::executable_dir() / "models.dat");
  return "Kivo cannot launch because the bundled model archive is corrupted or incomplete.\n\n"
         "bundled model archive is corrupted (SHA mismatch).\nExpected: " +
         std::string(kivo::app::kBundledModelsDigest) + "\nActual:   " + actual.value_or("?") +
         "\nReinstall Kivo.\n\nPlease reinstall Kivo.";
}

GtkMessageDialog* open_message_dialog() {
  GList* windows = gtk_window_list_toplevels();
  GtkMessageDialog* found = nullptr;
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
      found = GTK_MESSAGE_DIALOG(w->data);
    }
  }
  g_list_free(windows);
  return found;
}

void save_picture(GtkWidget* widget, const char* picture) {
  GdkWindow* window = gtk_widget_get_window(widget);
  GdkPixbuf* pixels =
      gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
  GError* error = nullptr;
  if (pixels == nullptr || !gdk_pixbuf_save(pixels, picture, "png", &error, nullptr)) {
    std::printf("dialog picture not saved: %s\n", error != nullptr ? error->message : "nothing drawn");
  }
  g_clear_error(&error);
  if (pixels != nullptr) g_object_unref(pixels);
}

// Reports what the dialog shows, then presses its OK button as a user would.
void answer_dialog(const char* picture) {
  GtkMessageDialog* dialog = open_message_dialog();
  if (dialog == nullptr) {
    std::printf("fatal dialog check FAILED: no dialog is open\n");
    return kivo::shell::request_exit(2);
  }
  gchar* text = nullptr;
  gchar* secondary = nullptr;
  g_object_get(dialog, "text", &text, "secondary-text", &secondary, nullptr);
  const std::string title = gtk_window_get_title(GTK_WINDOW(dialog));
  const bool modal = gtk_window_get_modal(GTK_WINDOW(dialog));
  const bool as_expected = title == "Kivo: bundled models check failed" && text == title && secondary != nullptr &&
                           secondary == expected_message() && modal;
  std::printf("%s\ntitle: %s\ntext: %s\nsecondary text: %s\n",
              as_expected ? "fatal dialog as expected" : "fatal dialog check FAILED", title.c_str(),
              text != nullptr ? text : "", secondary != nullptr ? secondary : "");
  std::fflush(stdout);
  save_picture(GTK_WIDGET(dialog), picture);
  g_free(text);
  g_free(secondary);
  gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kivo_fatal_dialog_check <picture.png>\n");
    return 2;
  }
  static const char* picture = argv[1];
  kivo::app::RunExtras extras;
  extras.user_scripts.emplace_back(kScript);
  extras.commands = [](kivo::shell::Invoke& invoke, kivo::shell::AppHandle&) {
    if (invoke.command != "fatal_dialog_check:answer") return false;
    invoke.responder.resolve(nullptr);
    // After every pending redraw, so the picture shows the dialog drawn.
    g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer) -> gboolean {
          answer_dialog(picture);
          return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
    return true;
  };
  kivo::app::run(std::move(extras));
}
