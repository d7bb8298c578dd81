/*
 * Finds stored objects by type and clears them last entry first, with the mutex released so that
 * their destructors may take it.
 */
#include "kivo/shell/app_handle.hpp"

namespace kivo::shell {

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
    state.swap(state_);
  }
  while (!state.empty()) state.pop_back();
}

}  // namespace kivo::shell
