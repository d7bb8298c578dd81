#pragma once
// The invoke bridge as the command handler sees it: a command name, JSON arguments and a
// responder that answers the page exactly once, from any thread.

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace kivo::shell {

class AppHandle;

// Answers one invoke. Move-only; the first answer wins and later ones are ignored. A
// responder dropped without answering rejects with "command ended without an answer".
class Responder {
 public:
  using Deliver = std::function<void(nlohmann::json envelope)>;

  Responder() = default;
  explicit Responder(Deliver deliver);
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&&) noexcept;
  ~Responder();

  // The page's promise resolves with the value, or rejects with the plain text.
  void resolve(nlohmann::json value);
  void reject(std::string error);
  // True once answered (or moved from).
  bool answered() const { return !deliver_; }

  // The reply as the page receives it: {"ok": true, "value": ...} or {"ok": false, "error": "..."}.
  static nlohmann::json ok_envelope(nlohmann::json value);
  static nlohmann::json error_envelope(std::string error);

 private:
  Deliver deliver_;
};

struct Invoke {
  std::string command;
  nlohmann::json args;  // always an object
  Responder responder;
};

// Returns false when the name is not one of its commands; the shell then answers
// "Command {name} not found". A handler that returns true has answered, or has moved the
// responder away to answer later.
using InvokeHandler = std::function<bool(Invoke& invoke, AppHandle& app)>;

}  // namespace kivo::shell
