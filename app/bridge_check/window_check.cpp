// The real program under a window manager, for the test under Xvfb.
//   kivo_window_check buttons   the title bar's buttons reach the native window: Maximize
//                               maximizes, Maximize again restores, Minimize iconifies, and
//                               Close closes through the page
//   kivo_window_check manager   a close asked as the window manager asks it is offered to the
//                               page, which closes the window itself (not the shell's bound)
//   kivo_window_check second    with the window iconified, a second start of the program (this
//                               check as "second-start", the program itself) ends at once with
//                               exit code 0 and brings the first one's window forward
// Prints "window check passed" when everything held; the exit code is not 0 when a step failed.
// (HOME names a folder prepared by run_window.sh, which runs the window manager.)
#include <sys/wait.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "kivo/app/run_extras.hpp"
#include "kivo/shell/shell.hpp"
#include "main_window.hpp"
#include "page_ready.hpp"

namespace {

// Once the page runs, it says so; it clicks the title bar's buttons when asked, and reports
// the close request it hears beside the page's own listener.
constexpr const char* kScript = R"JS((async () => {
  const shell = window.__kivoShell;
  await window.__pageReady();
  shell.listen('window-check://click', ({ payload }) => {
    document.querySelector(`.title-bar button[aria-label="${payload.label}"]`).click();
  });
  shell.listen('window://close-requested', () => shell.invoke('window_check:close_heard', {}));
  await shell.invoke('window_check:ready', { bridge: document.body.dataset.bridge });
})();)JS";

struct Check {
  std::string mode;
  kivo::shell::AppHandle* app = nullptr;
  GtkWindow* window = nullptr;
  bool close_heard = false;
  bool failed = false;
  // The second start: started once the window is iconified, then its exit and the window's
  // return, in either order.
  bool second_started = false;
  bool second_ended = false;
  bool came_forward = false;

  // The buttons' steps: an action, then the window state it must lead to.
  struct Step {
    const char* name;
    std::function<void()> act;
    GdkWindowState flag;
    bool set;
  };
  std::vector<Step> steps;
  std::size_t next = 0;
};

Check g_check;

void fail(const std::string& why) {
  std::printf("window check FAILED: %s\n", why.c_str());
  std::fflush(stdout);
  g_check.failed = true;
  kivo::shell::request_exit(1);
}

void click(const char* label) { g_check.app->emit("window-check://click", {{"label", label}}); }

// Runs the next step's action from the loop, outside the event that ended the last step.
void start_next_step() {
  g_idle_add(
      [](gpointer) -> gboolean {
        auto& check = g_check;
        if (check.next < check.steps.size()) {
          check.steps[check.next].act();
        } else {
          click("Close");  // the page sends what is pending, then closes the window
        }
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer) {
  auto& check = g_check;
  if (check.next >= check.steps.size()) return FALSE;
  const auto& step = check.steps[check.next];
  if (((event->new_window_state & step.flag) != 0) != step.set) return FALSE;
  std::printf("window check: %s held\n", step.name);
  std::fflush(stdout);
  ++check.next;
  start_next_step();
  return FALSE;
}

void second_start_checked() {
  auto& check = g_check;
  if (!check.second_ended || !check.came_forward) return;
  std::printf("window check: a second start brought the window forward\n");
  std::fflush(stdout);
  click("Close");
}

void start_second() {
  auto& check = g_check;
  check.second_started = true;
  gchar* argv[] = {const_cast<gchar*>("/proc/self/exe"), const_cast<gchar*>("second-start"), nullptr};
  GPid pid = 0;
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, &error)) {
    fail(std::string("cannot start the second program: ") + error->message);
    g_error_free(error);
    return;
  }
  g_child_watch_add(
      pid,
      [](GPid child, gint status, gpointer) {
        g_spawn_close_pid(child);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail("the second start did not end with code 0");
        g_check.second_ended = true;
        second_start_checked();
      },
      nullptr);
}

gboolean on_second_window_state(GtkWidget*, GdkEventWindowState* event, gpointer) {
  auto& check = g_check;
  const bool iconified = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  if (iconified && !check.second_started) {
    start_second();
  } else if (!iconified && check.second_started && !check.came_forward) {
    check.came_forward = true;
    second_start_checked();
  }
  return FALSE;
}

// The page closed the window (through the web view's close, not the shell's bound): seen
// before the shell's own handler destroys the window.
gboolean on_view_close(GSignalInvocationHint*, guint, const GValue*, gpointer) {
  auto& check = g_check;
  const bool passed = check.mode == "buttons"  ? check.next == check.steps.size()
                      : check.mode == "second" ? check.second_ended && check.came_forward
                                               : check.close_heard;
  if (!passed) {
    fail("the window closed before the page was asked or before every step");
  } else {
    std::printf("window check passed\n");
    std::fflush(stdout);
  }
  return FALSE;
}

void begin(kivo::shell::AppHandle& app) {
  auto& check = g_check;
  check.app = &app;
  check.window = main_window();
  if (check.window == nullptr) return fail("no window");
  g_signal_add_emission_hook(g_signal_lookup("close", WEBKIT_TYPE_WEB_VIEW), 0, on_view_close, nullptr, nullptr);
  if (check.mode == "manager") {
    // What GTK does when the window manager asks the window to close.
    gtk_window_close(check.window);
    if (main_window() == nullptr) fail("the window closed without asking the page");
    return;
  }
  if (check.mode == "second") {
    g_signal_connect(check.window, "window-state-event", G_CALLBACK(on_second_window_state), nullptr);
    gtk_window_iconify(check.window);
    return;
  }
  g_signal_connect(check.window, "window-state-event", G_CALLBACK(on_window_state), nullptr);
  check.steps = {
      {"maximize", [] { click("Maximize"); }, GDK_WINDOW_STATE_MAXIMIZED, true},
      {"restore", [] { click("Maximize"); }, GDK_WINDOW_STATE_MAXIMIZED, false},
      {"minimize", [] { click("Minimize"); }, GDK_WINDOW_STATE_ICONIFIED, true},
      {"show again", [] { gtk_window_deiconify(g_check.window); }, GDK_WINDOW_STATE_ICONIFIED, false},
  };
  start_next_step();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 2 ? argv[1] : "";
  if (mode == "second-start") kivo::app::run({});
  if (mode != "buttons" && mode != "manager" && mode != "second") {
    std::fprintf(stderr, "usage: kivo_window_check buttons|manager|second\n");
    return 2;
  }
  g_check.mode = mode;
  kivo::app::RunExtras extras;
  extras.user_scripts.emplace_back(kPageReadyScript);
  extras.user_scripts.emplace_back(kScript);
  extras.commands = [](kivo::shell::Invoke& invoke, kivo::shell::AppHandle& app) {
    if (invoke.command == "window_check:ready") {
      invoke.responder.resolve(nullptr);
      if (invoke.args.value("bridge", "") != "ok") return fail("the page's bridge did not answer"), true;
      begin(app);
      return true;
    }
    if (invoke.command == "window_check:close_heard") {
      g_check.close_heard = true;
      invoke.responder.resolve(nullptr);
      return true;
    }
    return false;
  };
  kivo::app::run(std::move(extras));
}
