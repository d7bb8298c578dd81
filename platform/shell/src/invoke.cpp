/*
 * Turns a command's outcome into a JSON envelope and hands it to `deliver_` at most once. A filled
 * `deliver_` means that an answer is still owed; answering empties it, and destruction or
 * assignment rejects what is still owed.
 */
#include "kivo/shell/invoke.hpp"

namespace kivo::shell {

Responder::Responder(Deliver deliver) : deliver_(std::move(deliver)) {}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    if (deliver_) reject("command ended without an answer");
    deliver_ = std::move(other.deliver_);
    // A moved-from std::function has no guaranteed state, so it is emptied by hand.
    other.deliver_ = nullptr;
  }
  return *this;
}

Responder::~Responder() {
  if (deliver_) reject("command ended without an answer");
}

void Responder::resolve(nlohmann::json value) {
  if (!deliver_) return;
  auto deliver = std::move(deliver_);
  // Emptied before the call, so a nested answer finds nothing left to do.
  deliver_ = nullptr;
  deliver(ok_envelope(std::move(value)));
}

void Responder::reject(std::string error) {
  if (!deliver_) return;
  auto deliver = std::move(deliver_);
  deliver_ = nullptr;
  deliver(error_envelope(std::move(error)));
}

nlohmann::json Responder::ok_envelope(nlohmann::json value) {
  nlohmann::json envelope = nlohmann::json::object();
  envelope["ok"] = true;
  envelope["value"] = std::move(value);
  return envelope;
}

nlohmann::json Responder::error_envelope(std::string error) {
  nlohmann::json envelope = nlohmann::json::object();
  envelope["ok"] = false;
  envelope["error"] = std::move(error);
  return envelope;
}

}  // namespace kivo::shell
