// The invoke bridge: the page posts {cmd, args, id} to the "kivo" message handler; the answer,
// the envelope {ok, value | error}, comes back as a script that hands it to the call with that
// id, and the page-side script settles the call's promise with it.
#include <fmt/format.h>

#include <memory>

#include "callback_guard.hpp"
#include "kivo/log/exception_text.hpp"
#include "kivo/log/log.hpp"
#include "kivo/shell/navigation.hpp"
#include "main_queue.hpp"
#include "shell_state.hpp"

namespace kivo::shell {
namespace {

// The page's message and its script context belong to WebKit: the message is valid only while
// its signal runs, and the context is WebKit's shared one, whose engine WebKit tears down on
// its own schedule (seconds after its last use). So the message is read at once and nothing of
// it is kept: WebKit answers the message itself (with undefined) once the signal returns, and
// the command's answer goes to the page later as a script naming the call, the way events do.
// No script value is made, kept or released by the shell.
Responder make_responder(std::string call_id) {
  return Responder([call_id = std::move(call_id)](nlohmann::json envelope) {
    auto script = answer_script(call_id, envelope);
    post_to_main([script = std::move(script)] {
      ShellState* shell = current_shell();
      if (shell == nullptr || shell->view == nullptr) return;
      webkit_web_view_evaluate_javascript(shell->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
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

void receive(ShellState& shell, JSCValue* message) {
  char* json_text = jsc_value_to_json(message, 0);
  auto parsed = nlohmann::json::parse(json_text == nullptr ? "" : json_text, nullptr, false);
  g_free(json_text);
  if (!parsed.is_object() || !parsed.contains("id") || !parsed["id"].is_string()) {
    // Nobody to answer: the bridge script always names its calls.
    return log::warn("kivo_shell", "invoke without a call id dropped");
  }
  Invoke invoke;
  invoke.responder = make_responder(parsed["id"].get<std::string>());

  const char* page = shell.view == nullptr ? nullptr : webkit_web_view_get_uri(shell.view);
  if (page == nullptr || !is_page_address(page)) {
    return invoke.responder.reject("invoke refused: the page is not the application's own");
  }
  if (!parsed.contains("cmd") || !parsed["cmd"].is_string()) {
    return invoke.responder.reject("invoke refused: expected {cmd, args}");
  }
  invoke.command = parsed["cmd"].get<std::string>();
  invoke.args = parsed.contains("args") && parsed["args"].is_object() ? parsed["args"] : nlohmann::json::object();
  dispatch(shell, invoke);
}

// The reply is not kept: WebKit answers the message with undefined once this returns.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply*, gpointer data) {
  guard_callback("invoke bridge", [&] { receive(*static_cast<ShellState*>(data), message); });
  return TRUE;
}

// Installed at the start of every page load: the page reaches the shell only through this.
constexpr const char* kBridgeScript = R"JS((() => {
  if (window.__kivoShell) return;
  const handler = window.webkit.messageHandlers.kivo;
  const listeners = new Map();
  let nextId = 1;
  // A call's id names this load of the page too, so that an answer meant for the page before a
  // reload finds no call here.
  const load = Math.random().toString(36).slice(2) + Date.now().toString(36);
  const calls = new Map();
  let nextCall = 1;
  const shell = {
    invoke(cmd, args) {
      const id = load + ':' + nextCall++;
      return new Promise((resolve, reject) => {
        calls.set(id, { resolve, reject });
        handler.postMessage({ cmd, args: args ?? {}, id }).catch((error) => {
          if (calls.delete(id)) reject(String(error && error.message ? error.message : error));
        });
      });
    },
    answer(id, reply) {
      const call = calls.get(id);
      if (!call) return 0;
      calls.delete(id);
      if (reply && reply.ok) call.resolve(reply.value);
      else call.reject(reply ? String(reply.error) : 'no reply');
      return 1;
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

std::string answer_script(const std::string& call_id, const nlohmann::json& envelope) {
  const auto id = nlohmann::json(call_id).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const auto reply = envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return fmt::format("window.__kivoShell ? window.__kivoShell.answer({}, {}) : 0;", id, reply);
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
