// Closing the window without losing the page's pending work. The window manager's close is
// first offered to the page: the page sends what is pending and then closes the window itself
// ("window:close"). A page that has nobody listening closes at once through its unload
// handlers; a page that does not answer in time is closed anyway.
#include <string>

#include "callback_guard.hpp"
#include "kivo/log/log.hpp"
#include "shell_state.hpp"

namespace kivo::shell {
namespace {

constexpr const char* kCloseRequested = "window://close-requested";
// Longer than the page's own wait for its pending work (2 s).
constexpr guint kPageCloseWaitMs = 3000;

void destroy_window(ShellState& shell) {
  if (shell.window != nullptr) gtk_widget_destroy(shell.window);
}

gboolean on_page_too_slow(gpointer data) {
  auto& shell = *static_cast<ShellState*>(data);
  shell.close_wait = 0;
  guard_callback("window close", [] {
    log::warn("kivo_shell", "the page did not close the window in time; closing it",
              {log::field("waited_ms", kPageCloseWaitMs)});
  });
  destroy_window(shell);
  return G_SOURCE_REMOVE;
}

// The page's answer to the close request: how many listeners heard it.
void on_request_delivered(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* heard = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  ShellState* shell = current_shell();
  if (shell != nullptr && shell->view == WEBKIT_WEB_VIEW(view)) {
    if (heard == nullptr) {
      guard_callback("window close", [&] {
        log::warn("kivo_shell", "the page could not be asked to close",
                  {log::field("error", error != nullptr ? error->message : "no reply")});
      });
      destroy_window(*shell);
    } else if (!jsc_value_is_number(heard) || jsc_value_to_int32(heard) == 0) {
      webkit_web_view_try_close(shell->view);
    }
  }
  if (heard != nullptr) g_object_unref(heard);
  g_clear_error(&error);
}

}  // namespace

bool offer_close_to_page(ShellState& shell) {
  if (shell.view == nullptr) return false;
  if (shell.close_wait != 0) return true;  // already asked; the wait's bound still holds
  shell.close_wait = g_timeout_add(kPageCloseWaitMs, on_page_too_slow, &shell);
  const auto script = event_script(kCloseRequested, nullptr);
  webkit_web_view_evaluate_javascript(shell.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, on_request_delivered, nullptr);
  return true;
}

void stop_close_wait(ShellState& shell) {
  if (shell.close_wait != 0) g_source_remove(shell.close_wait);
  shell.close_wait = 0;
}

}  // namespace kivo::shell
