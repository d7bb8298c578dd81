// The invoke bridge: the page posts {cmd, args} to the "kivo" message handler and gets a
// promise of the envelope {ok, value | error}; the page-side script unwraps it.
#include <fmt/format.h>

#include <memory>

#include "callback_guard.hpp"
#include "kivo/log/exception_text.hpp"
#include "kivo/shell/navigation.hpp"
#include "main_queue.hpp"
#include "shell_state.hpp"

namespace kivo::shell {
namespace {

// The reply and its script context, released on the main thread whoever drops them last.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;

  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    post_to_main([reply = reply, context = context] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }
};

Responder make_responder(WebKitScriptMessageReply* reply, JSCContext* context) {
  auto pending = std::make_shared<PendingReply>(reply, context);
  return Responder([pending](nlohmann::json envelope) {
    auto text = envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    post_to_main([pending, text = std::move(text)] {
      JSCValue* value = jsc_value_new_from_json(pending->context, text.c_str());
      webkit_script_message_reply_return_value(pending->reply, value);
      g_object_unref(value);
    });
  });
}

std::string not_found(std::string_view command) { return fmt::format("Command {} not found", command); }

bool is_builtin_name(std::string_view command) {
  for (std::string_view prefix : {"window:", "webview:", "dialog:", "opener:", "event:", "app:", "path:"}) {
    if (command.starts_with(prefix)) return true;
  }
  return false;
}

// Nothing may escape into the web view's C callbacks: a throwing command is answered with
// its text.
void dispatch(ShellState& shell, Invoke& invoke) {
  try {
    const bool handled = is_builtin_name(invoke.command) ? run_builtin_command(shell, invoke)
                                                         : shell.handler && shell.handler(invoke, *shell.app);
    if (!handled) invoke.responder.reject(not_found(invoke.command));
  } catch (...) {
    invoke.responder.reject(
        fmt::format("command {} failed: {}", invoke.command, log::exception_text(std::current_exception())));
  }
}

void receive(ShellState& shell, JSCValue* message, WebKitScriptMessageReply* reply) {
  Invoke invoke;
  invoke.responder = make_responder(reply, jsc_value_get_context(message));

  const char* page = shell.view == nullptr ? nullptr : webkit_web_view_get_uri(shell.view);
  if (page == nullptr || !is_page_address(page)) {
    return invoke.responder.reject("invoke refused: the page is not the application's own");
  }
  char* json_text = jsc_value_to_json(message, 0);
  auto parsed = nlohmann::json::parse(json_text == nullptr ? "" : json_text, nullptr, false);
  g_free(json_text);
  if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
    return invoke.responder.reject("invoke refused: expected {cmd, args}");
  }
  invoke.command = parsed["cmd"].get<std::string>();
  invoke.args = parsed.contains("args") && parsed["args"].is_object() ? parsed["args"] : nlohmann::json::object();
  dispatch(shell, invoke);
}

// An exception before the command runs leaves the responder to reject as it is dropped.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  guard_callback("invoke bridge", [&] { receive(*static_cast<ShellState*>(data), message, reply); });
  return TRUE;
}

// Installed at the start of every page load: the page reaches the shell only through this.
constexpr const char* kBridgeScript = R"JS((() => {
  if (window.__kivoShell) return;
  const handler = window.webkit.messageHandlers.kivo;
  const listeners = new Map();
  let nextId = 1;
  const shell = {
    invoke(cmd, args) {
      return handler.postMessage({ cmd, args: args ?? {} }).then(
        (reply) => (reply && reply.ok ? reply.value : Promise.reject(reply ? String(reply.error) : 'no reply')),
        (error) => Promise.reject(String(error && error.message ? error.message : error)));
    },
    listen(event, callback) {
      const id = nextId++;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, callback);
      return () => { listeners.get(event)?.delete(id); };
    },
    receive(event, payload) {
      const callbacks = [...(listeners.get(event)?.values() ?? [])];
      for (const callback of callbacks) {
        try { callback({ event, payload }); } catch (error) { console.error(error); }
      }
      return callbacks.length;
    },
  };
  Object.defineProperty(window, '__kivoShell', { value: Object.freeze(shell) });
})();)JS";

}  // namespace

void connect_bridge(ShellState& shell, WebKitUserContentManager* manager) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "kivo", nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::kivo", G_CALLBACK(on_message), &shell);
  WebKitUserScript* script = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

std::string event_script(const std::string& event, const nlohmann::json& payload) {
  const auto name = nlohmann::json(event).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const auto data = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return fmt::format("window.__kivoShell ? window.__kivoShell.receive({}, {}) : 0;", name, data);
}

void deliver_event(ShellState& shell, const std::string& event, const nlohmann::json& payload) {
  if (shell.view == nullptr) return;
  const auto script = event_script(event, payload);
  webkit_web_view_evaluate_javascript(shell.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace kivo::shell
