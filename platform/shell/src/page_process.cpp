/*
 * Reloads the page after its web process dies, unless the previous death was too recent; then it
 * shows an error box and exits with code 1 when that is closed. `last_page_death` in the shell
 * state links one death to the next.
 */
#include "kivo/shell/page_process.hpp"

#include <string>

#include "kivo/log/log.hpp"
#include "kivo/shell/shell.hpp"
#include "shell_state.hpp"

namespace kivo::shell {

// The first death always reloads. A gap of exactly `kPageDeathWindow` reloads as well; only a
// shorter one gives up.
PageDeathAction after_page_death(std::optional<std::chrono::steady_clock::time_point> previous,
                                 std::chrono::steady_clock::time_point now) {
  return previous && now - *previous < kPageDeathWindow ? PageDeathAction::GiveUp : PageDeathAction::Reload;
}

namespace {

const char* reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded the memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "ended by the program";
  }
  return "unknown";
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& shell = *static_cast<ShellState*>(data);
  const auto now = std::chrono::steady_clock::now();
  // Decided before the time is overwritten: the other way round the gap would be zero and the
  // first death would already give up.
  const auto action = after_page_death(shell.last_page_death, now);
  shell.last_page_death = now;
  const std::string why = reason_text(reason);
  log::error("kivo_shell", "web-process-terminated: the page process died",
             {log::field("reason", why), log::field("reloading", action == PageDeathAction::Reload)});
  if (action == PageDeathAction::Reload) {
    webkit_web_view_reload(view);
    return;
  }
  // The box does not block, so the exit hangs on its callback.
  show_error_dialog("Kivo: the window stopped working",
                    "The window's page stopped twice within a minute (" + why +
                        "), so Kivo closes now.\n\nYour library and imported songs are kept. Start Kivo again "
                        "to go on.",
                    [] { request_exit(1); });
}

}  // namespace

void watch_page_process(ShellState& shell) {
  g_signal_connect(shell.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &shell);
}

}  // namespace kivo::shell
