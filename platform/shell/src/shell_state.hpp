#pragma once
// The one running shell of the process, shared by the GTK callbacks. Main thread only.

#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kivo/shell/shell.hpp"

namespace kivo::shell {

struct ShellState {
  Context context;
  std::vector<Plugin> plugins;
  InvokeHandler handler;
  std::shared_ptr<AppHandle> app;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::optional<int> exit_code;
  std::optional<std::string> start_failure;  // the setup hook's exception, which ends the loop
  guint close_wait = 0;                      // the bound on the page's answer to a close request
  std::optional<std::chrono::steady_clock::time_point> last_page_death;  // of the page process

  bool has(Plugin plugin) const;
};

// Null outside Builder::run.
ShellState* current_shell();

// The shell's own commands ("window:minimize", "dialog:open", ...). Returns false when the
// name is not one of them; answers through the responder otherwise.
bool run_builtin_command(ShellState& shell, Invoke& invoke);

// Hands an address to the system's default handler without waiting; the responder hears
// once the handler has started, or why it could not.
void open_externally(const std::string& url, Responder responder);

// Broadcasts an event to the page; main thread.
void deliver_event(ShellState& shell, const std::string& event, const nlohmann::json& payload);

// The page script that settles the call `call_id` with the envelope; 0 when no call has that id.
std::string answer_script(const std::string& call_id, const nlohmann::json& envelope);

// The page script that hands an event to its listeners and evaluates to how many heard it.
std::string event_script(const std::string& event, const nlohmann::json& payload);

// The window manager asks the window to close: the page is told ("window://close-requested")
// and closes the window once its pending work is sent; without a listener it closes at once
// through its unload handlers, and after a bound it is closed anyway. False without a page.
bool offer_close_to_page(ShellState& shell);

// The window is going: the bound on the page's answer is no longer needed.
void stop_close_wait(ShellState& shell);

// File drag-and-drop on the web view, reported as "drag://enter|over|leave|drop" events.
void connect_file_drop(ShellState& shell);

// The kivo:// scheme: page files and the asset path.
void handle_scheme_request(WebKitURISchemeRequest* request, gpointer shell);

// Reloads the page once when its process dies; a second death within a minute tells the user
// and ends the program.
void watch_page_process(ShellState& shell);

// The invoke bridge's message handler.
void connect_bridge(ShellState& shell, WebKitUserContentManager* manager);

}  // namespace kivo::shell
