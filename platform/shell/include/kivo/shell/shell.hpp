#pragma once
// The desktop shell: one window showing the page in a web view, the page's files served
// from memory on kivo://localhost/, the invoke bridge, broadcast events, the asset path,
// the window, dialog and opener commands, and file drag-and-drop reported as events.
// Everything here runs on the main thread except AppHandle::emit and Responder answers.

#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "kivo/shell/app_handle.hpp"
#include "kivo/shell/invoke.hpp"
#include "kivo/shell/page_files.hpp"

namespace kivo::shell {

struct WindowConfig {
  std::string label = "main";
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool decorations = true;
  bool resizable = true;
  bool file_drop = true;
};

// Fixed at build time; read before the loop starts.
struct Context {
  std::string product_name;
  std::string version;
  std::string identifier;  // names the folder that keeps local storage between runs
  WindowConfig window;
  std::string start_page = "index.html";
  std::span<const PageFile> page_files;
  std::filesystem::path asset_scope;  // the one folder the asset path may read from; empty: none
  // Lets a WebDriver session (WebKitWebDriver) drive the window: the web view is created
  // under automation and handed to the session that asks for a browsing context, on WebKit's
  // own drawing path even without a GPU. For tests only; off unless the program is asked for it.
  bool automation = false;
};

// The names under which the page reaches the shell's own commands ("window:minimize", ...).
// The plugins add theirs; every other name of these sets is refused like an unknown command.
enum class Plugin { Opener, Dialog };

using SetupHook = std::function<void(AppHandle& app)>;

class Builder {
 public:
  // Makes the plugin's commands reachable from the page.
  Builder& plugin(Plugin plugin);
  // Runs once on the main thread, after the window exists and its page has begun to load,
  // before the page's first invoke reaches the handler.
  Builder& setup(SetupHook hook);
  // Answers every command that is not one of the shell's own.
  Builder& invoke_handler(InvokeHandler handler);
  // A script run in the page at every load, after the shell's own ones.
  Builder& user_script(std::string source);

  // Creates the window when the loop is ready, starts loading the start page, calls the setup
  // hook on the main thread, and runs the loop until the window closes or exit is asked for.
  // The result is the loop's exit code; an error when the display cannot be opened, or
  // "setup failed: <text>" when the setup hook throws (the window then closes at once).
  std::expected<int, std::string> run(const Context& context);

 private:
  std::vector<Plugin> plugins_;
  SetupHook setup_;
  InvokeHandler handler_;
  std::vector<std::string> user_scripts_;
};

// Ends the running loop with this exit code (main thread or not).
void request_exit(int code);

// Shows an error message, modal over the window, with one OK button: `title` as its title and
// headline, `message` below it. The loop goes on meanwhile, so the page keeps running.
// `closed` runs once, on the main thread, when the user closes the message. Main thread,
// while the loop runs.
void show_error_dialog(const std::string& title, const std::string& message, std::function<void()> closed);

// Brings the window forward (shows it, de-iconifies it and asks for the focus); nothing when
// there is none. Main thread, while the loop runs.
void present_window();

// Runs `action` on the main thread each time the process receives `signal` (SIGHUP, SIGINT,
// SIGTERM, SIGUSR2 or SIGWINCH), from now until the loop ends. Main thread, while the loop runs.
// SIGUSR1 is refused (nothing happens): WebKit's script engine pauses threads with it.
void on_unix_signal(int signal, std::function<void()> action);

// Shows a message with one OK button and waits until it is closed, before (or without) the
// loop: for a program that ends once the user has read it. False when no display can be opened.
bool show_message_and_wait(const std::string& title, const std::string& message);

// Saves a PNG picture of what the window shows and then calls `done` with the outcome;
// main thread, while the loop runs.
void save_window_picture(const std::filesystem::path& file, std::function<void(std::expected<void, std::string>)> done);

}  // namespace kivo::shell
