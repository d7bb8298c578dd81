// The shell's own commands that the page may call: the window's minimize, maximize toggle,
// close and start of a move drag; events emitted by the page; name and version; and, with
// their plugins, the dialogs and the opener. Anything else of these sets is refused.
#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "callback_guard.hpp"
#include "kivo/shell/navigation.hpp"
#include "shell_state.hpp"

namespace kivo::shell {
namespace {

// A missing key and a value of another type both give the empty string, so callers treat absent,
// mistyped and empty alike. `args` must be a JSON object, which `receive` ensures for the
// command's arguments.
std::string text_arg(const nlohmann::json& args, const char* key) {
  const auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a JSON true counts: the number 1 and the string "true" both give false, as does a missing
// key.
bool bool_arg(const nlohmann::json& args, const char* key) {
  const auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

GtkWindow* window_of(ShellState& shell) { return GTK_WINDOW(shell.window); }

// An invoke carries no mouse event, so the pointer's present position is asked from the default
// seat and handed to GTK as the start of the move. Button 1 is the left one.
void start_dragging(ShellState& shell) {
  GdkDisplay* display = gtk_widget_get_display(shell.window);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window_of(shell), 1, x, y, GDK_CURRENT_TIME);
}

// Queries return early with their value, while plain actions fall through to the shared null
// answer at the end. A false result must leave the responder unused, because `dispatch` then
// rejects the call through it.
bool window_command(ShellState& shell, std::string_view name, Invoke& invoke) {
  if (name == "minimize") {
    gtk_window_iconify(window_of(shell));
  } else if (name == "toggle_maximize") {
    if (gtk_window_is_maximized(window_of(shell))) {
      gtk_window_unmaximize(window_of(shell));
    } else {
      gtk_window_maximize(window_of(shell));
    }
  } else if (name == "close") {
    // Through the page, so that its unload handlers run before the window goes.
    webkit_web_view_try_close(shell.view);
  } else if (name == "start_dragging") {
    start_dragging(shell);
  } else if (name == "is_maximized") {
    return invoke.responder.resolve(static_cast<bool>(gtk_window_is_maximized(window_of(shell)))), true;
  } else if (name == "title") {
    return invoke.responder.resolve(gtk_window_get_title(window_of(shell))), true;
  } else if (name == "inner_size") {
    int width = 0;
    int height = 0;
    gtk_window_get_size(window_of(shell), &width, &height);
    // The nested braces build a JSON object, so a window of 800 by 600 answers {"width": 800,
    // "height": 600}.
    return invoke.responder.resolve({{"width", width}, {"height", height}}), true;
  } else {
    return false;
  }
  invoke.responder.resolve(nullptr);
  return true;
}

// --- dialogs -----------------------------------------------------------------------

struct PendingDialog {
  // Kept on the heap because the Invoke ends long before the user answers; the dialog's response
  // handler takes it over and frees it.
  Responder responder;
};

// Malformed filter entries and extensions that are not strings are passed over, so one bad item
// does not stop the dialog from opening.
void add_filters(GtkFileChooser* chooser, const nlohmann::json& args) {
  const auto it = args.find("filters");
  if (it == args.end() || !it->is_array()) return;
  for (const auto& entry : *it) {
    if (!entry.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, text_arg(entry, "name").c_str());
    if (const auto ext = entry.find("extensions"); ext != entry.end() && ext->is_array()) {
      for (const auto& extension : *ext) {
        if (!extension.is_string()) continue;
        // Patterns are case-sensitive in GTK 3: accept both cases.
        std::string lower = "*." + extension.get<std::string>();
        std::string upper = lower;
        // The cast to unsigned char matters: toupper is undefined for negative values, which the
        // bytes of non-ASCII text can be where char is signed.
        for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        gtk_file_filter_add_pattern(filter, lower.c_str());
        // "png" gives the patterns *.png and *.PNG; "001" has no letters to change, so its pattern
        // is added once.
        if (upper != lower) gtk_file_filter_add_pattern(filter, upper.c_str());
      }
    }
    // A new filter has a floating reference that the chooser takes over, so it is not released
    // here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Shows the chooser and returns at once; the page's promise stays open until the response handler
// answers it. The responder is moved away here, so the caller must not answer afterwards.
void file_dialog(ShellState& shell, Invoke& invoke, bool save) {
  const bool directory = bool_arg(invoke.args, "directory");
  // `save` wins over `directory`: a save dialog asks for a file even when the page sets both.
  const auto action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                           : (directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN);
  auto title = text_arg(invoke.args, "title");
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), window_of(shell), action, nullptr, nullptr);
  // GTK does not support selecting several files in save mode, so `multiple` counts only when
  // opening.
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), !save && bool_arg(invoke.args, "multiple"));
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
  if (const auto name = text_arg(invoke.args, "defaultPath"); save && !name.empty()) {
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), name.c_str());
  }
  add_filters(GTK_FILE_CHOOSER(dialog), invoke.args);

  auto* pending = new PendingDialog{std::move(invoke.responder)};
  // The handler is a captureless lambda, as a C callback must be, so the flag travels on the
  // dialog itself: a non-null pointer means several files were allowed.
  g_object_set_data_full(G_OBJECT(dialog), "kivo-multiple",
                         GINT_TO_POINTER(!save && bool_arg(invoke.args, "multiple") ? 1 : 0), nullptr);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
                     // Takes back ownership of the pending answer, so it is freed when the handler
                     // ends, whichever button was used.
                     std::unique_ptr<PendingDialog> answer_to(static_cast<PendingDialog*>(data));
                     GSList* files = response == GTK_RESPONSE_ACCEPT
                                         ? gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native))
                                         : nullptr;
                     const bool multiple = g_object_get_data(G_OBJECT(native), "kivo-multiple") != nullptr;
                     guard_callback("file dialog", [&] {
                       nlohmann::json paths = nlohmann::json::array();
                       for (GSList* f = files; f != nullptr; f = f->next) paths.push_back(static_cast<char*>(f->data));
                       // The answer's shape follows the request, not the number of files: with
                       // `multiple`, one chosen file still gives an array of one path, otherwise
                       // the bare path. Cancelling gives null in both cases.
                       if (multiple) {
                         answer_to->responder.resolve(response == GTK_RESPONSE_ACCEPT ? paths : nlohmann::json());
                       } else {
                         answer_to->responder.resolve(paths.empty() ? nlohmann::json() : paths.front());
                       }
                     });
                     g_slist_free_full(files, g_free);
                     // Drops the reference obtained at creation, which kept the native dialog
                     // alive while it was shown.
                     g_object_unref(native);
                   }),
                   pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

GtkMessageType message_type(const std::string& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

void message_dialog(ShellState& shell, Invoke& invoke, bool question) {
  const auto message = text_arg(invoke.args, "message");
  const auto title = text_arg(invoke.args, "title");
  // The page's text goes in as an argument to "%s", never as the format itself, so a message like
  // "100% done" is shown unchanged.
  GtkWidget* dialog = gtk_message_dialog_new(
      window_of(shell), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      question ? GTK_MESSAGE_QUESTION : message_type(text_arg(invoke.args, "kind")),
      question ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.empty() ? shell.context.product_name.c_str() : title.c_str());
  auto* pending = new PendingDialog{std::move(invoke.responder)};
  g_object_set_data(G_OBJECT(dialog), "kivo-question", GINT_TO_POINTER(question ? 1 : 0));
  g_signal_connect(
      dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
        std::unique_ptr<PendingDialog> answer_to(static_cast<PendingDialog*>(data));
        const bool asked = g_object_get_data(G_OBJECT(self), "kivo-question") != nullptr;
        guard_callback("message dialog", [&] {
          // A question answers true for Yes and false for any other response, closing the dialog
          // included; a plain message answers null.
          answer_to->responder.resolve(asked ? nlohmann::json(response == GTK_RESPONSE_YES) : nlohmann::json());
        });
        gtk_widget_destroy(GTK_WIDGET(self));
      }),
      pending);
  gtk_widget_show(dialog);
}

// The helpers return void, so the comma operator supplies the true that marks the command as
// handled, although its answer comes later.
bool dialog_command(ShellState& shell, std::string_view name, Invoke& invoke) {
  if (name == "open") return file_dialog(shell, invoke, false), true;
  if (name == "save") return file_dialog(shell, invoke, true), true;
  if (name == "message") return message_dialog(shell, invoke, false), true;
  if (name == "ask") return message_dialog(shell, invoke, true), true;
  return false;
}

// --- opener ------------------------------------------------------------------------

// Asks the desktop's file manager to show the item (D-Bus FileManager1), else opens its
// folder with the default handler. Everything is asynchronous: the window never waits.
struct PendingReveal {
  std::string path;
  std::string uri;
  std::string parent_uri;
  Responder responder;
};

// Takes the error.
void reveal_answer(std::unique_ptr<PendingReveal> pending, GError* error) {
  if (error == nullptr) return pending->responder.resolve(nullptr);
  std::unique_ptr<GError, decltype(&g_error_free)> owned(error, g_error_free);
  pending->responder.reject(fmt::format("failed to reveal {}: {}", pending->path, error->message));
}

void reveal_with_default_handler(std::unique_ptr<PendingReveal> pending) {
  // Copied first because the call below also releases `pending`, and the order in which arguments
  // are evaluated is not fixed.
  const auto uri = pending->parent_uri;
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<PendingReveal> launched(static_cast<PendingReveal*>(data));
        GError* error = nullptr;
        g_app_info_launch_default_for_uri_finish(result, &error);
        // The exchange hands the error over and leaves null behind, so the g_clear_error below
        // cannot free it twice.
        guard_callback("reveal", [&] { reveal_answer(std::move(launched), std::exchange(error, nullptr)); });
        g_clear_error(&error);
      },
      pending.release());
}

// Tries the session bus first and falls back to opening the folder. One PendingReveal passes from
// callback to callback; each step releases it to the next, and the last one answers.
void reveal_item(const std::string& path, Responder responder) {
  GFile* file = g_file_new_for_path(path.c_str());
  GFile* parent = g_file_get_parent(file);
  char* uri = g_file_get_uri(file);
  // The root "/" has no parent, so it stands in for its own folder.
  char* parent_uri = g_file_get_uri(parent != nullptr ? parent : file);
  auto pending = std::make_unique<PendingReveal>(PendingReveal{path, uri, parent_uri, std::move(responder)});
  g_free(uri);
  g_free(parent_uri);
  if (parent != nullptr) g_object_unref(parent);
  g_object_unref(file);

  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<PendingReveal> asked(static_cast<PendingReveal*>(data));
        GDBusConnection* bus = g_bus_get_finish(result, nullptr);
        if (bus == nullptr) return guard_callback("reveal", [&] { reveal_with_default_handler(std::move(asked)); });
        // The array may live on the stack, since g_variant_new copies the strings before the
        // asynchronous call goes out.
        const char* uris[] = {asked->uri.c_str(), nullptr};
        g_dbus_connection_call(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
            [](GObject* source, GAsyncResult* call, gpointer reveal) {
              std::unique_ptr<PendingReveal> waiting(static_cast<PendingReveal*>(reveal));
              GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), call, nullptr);
              if (reply != nullptr) g_variant_unref(reply);
              guard_callback("reveal", [&] {
                // A null reply means the call failed, for instance because no file manager offers
                // the service. After the unref above, the pointer is only compared, not read.
                if (reply == nullptr) return reveal_with_default_handler(std::move(waiting));
                waiting->responder.resolve(nullptr);
              });
            },
            asked.release());
        g_object_unref(bus);
      },
      pending.release());
}

bool opener_command(std::string_view name, Invoke& invoke) {
  if (name == "open_url") {
    const auto url = text_arg(invoke.args, "url");
    // Checked before anything is launched, so a "file:" address is rejected here and does not
    // reach the default handler.
    if (!is_external_address(url)) return invoke.responder.reject(fmt::format("not allowed to open {}", url)), true;
    open_externally(url, std::move(invoke.responder));
    return true;
  }
  if (name == "reveal_item_in_dir") {
    const auto path = text_arg(invoke.args, "path");
    // A relative path would depend on the program's working directory, which the page does not
    // know.
    if (path.empty() || !std::filesystem::path(path).is_absolute()) {
      return invoke.responder.reject("reveal needs an absolute path"), true;
    }
    reveal_item(path, std::move(invoke.responder));
    return true;
  }
  return false;
}

bool event_command(ShellState& shell, std::string_view name, Invoke& invoke) {
  if (name != "emit" && name != "emit_to") return false;
  const auto event = text_arg(invoke.args, "event");
  if (event.empty()) return invoke.responder.reject("event name must not be empty"), true;
  // With the label "main", a target of "other" or a missing target succeeds without emitting
  // anything.
  if (name == "emit_to" && text_arg(invoke.args, "target") != shell.context.window.label) {
    return invoke.responder.resolve(nullptr), true;  // no such window: nobody listens
  }
  // A missing payload is sent as null, so listeners still get the event.
  const auto payload = invoke.args.contains("payload") ? invoke.args["payload"] : nlohmann::json();
  shell.app->emit(event, payload);
  invoke.responder.resolve(nullptr);
  return true;
}

bool app_command(ShellState& shell, std::string_view name, Invoke& invoke) {
  if (name == "version") return invoke.responder.resolve(shell.context.version), true;
  if (name == "name") return invoke.responder.resolve(shell.context.product_name), true;
  return false;
}

}  // namespace

// Answers once the launch has finished, with null or the error's text. The address is not checked
// here; `opener_command` does that before calling.
void open_externally(const std::string& url, Responder responder) {
  struct PendingOpen {
    std::string url;
    Responder responder;
  };
  g_app_info_launch_default_for_uri_async(
      url.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<PendingOpen> pending(static_cast<PendingOpen*>(data));
        GError* error = nullptr;
        const bool opened = g_app_info_launch_default_for_uri_finish(result, &error);
        guard_callback("open url", [&] {
          if (opened) return pending->responder.resolve(nullptr);
          pending->responder.reject(
              fmt::format("failed to open {}: {}", pending->url, error != nullptr ? error->message : "unknown error"));
        });
        g_clear_error(&error);
      },
      new PendingOpen{url, std::move(responder)});
}

// True means the command has been answered or will be by a pending callback; false makes
// `dispatch` reject it as not found. `is_builtin_name` has already ensured that the name contains
// a colon.
bool run_builtin_command(ShellState& shell, Invoke& invoke) {
  const std::string_view command = invoke.command;
  const auto colon = command.find(':');
  const auto set = command.substr(0, colon);
  // Splits at the first colon: "window:minimize" gives the set "window" and the name "minimize".
  // Both are views into `invoke.command`, which must stay unchanged while they are used.
  const auto name = command.substr(colon + 1);
  if (set == "window") return window_command(shell, name, invoke);
  // Without the plugin the dialog code is not entered, and the page gets the same answer as for an
  // unknown command.
  if (set == "dialog") return shell.has(Plugin::Dialog) && dialog_command(shell, name, invoke);
  if (set == "opener") return shell.has(Plugin::Opener) && opener_command(name, invoke);
  if (set == "event") return event_command(shell, name, invoke);
  if (set == "app") return app_command(shell, name, invoke);
  return false;
}

}  // namespace kivo::shell
