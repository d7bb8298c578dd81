/*
 * Answers each command at most once, and looks up and tears down the objects that an `AppHandle`
 * holds by type.
 */
#include "kivo/shell/app_handle.hpp"
#include "kivo/shell/invoke.hpp"

namespace kivo::shell {

Responder::Responder(Deliver deliver) : deliver_(std::move(deliver)) {}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    if (deliver_) reject("command ended without an answer");
    deliver_ = std::move(other.deliver_);
    // Leaves `other` with no answer owed, so its destructor does not reject.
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
  // Marks the command as answered before `deliver` runs, so calls made from inside it return at
  // once.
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

// Takes no lock itself. The pointer leads into `state_` and holds only until that list changes;
// null means that the type is absent.
const std::shared_ptr<void>* AppHandle::find(std::type_index type) const {
  for (const auto& [key, object] : state_) {
    if (key == type) return &object;
  }
  return nullptr;
}

void AppHandle::clear_state() {
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> state;
  {
    std::lock_guard lock(mutex_);
    // The objects leave the list under the lock but are released outside it, from last to first,
    // so a destructor that uses this handle does not meet a held mutex.
    state.swap(state_);
  }
  while (!state.empty()) state.pop_back();
}

}  // namespace kivo::shell
