#pragma once
// What commands and the setup hook may use of the running shell: managed state, broadcast
// events and the installation's resource folder.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace kivo::shell {

// The shell keeps its handle in a shared pointer, so work that outlives a command (a task on
// another thread) may hold it with shared_from_this().
class AppHandle : public std::enable_shared_from_this<AppHandle> {
 public:
  using Emitter = std::function<void(const std::string& event, const nlohmann::json& payload)>;
  using ResourceDir = std::expected<std::filesystem::path, std::string>;

  AppHandle(Emitter emitter, ResourceDir resource_dir)
      : emitter_(std::move(emitter)), resource_dir_(std::move(resource_dir)) {}

  // Registers one object per type for the life of the shell; false when that type is
  // already managed (the first one stays).
  template <typename T>
  bool manage(std::shared_ptr<T> object) {
    std::lock_guard lock(mutex_);
    if (find(std::type_index(typeid(T))) != nullptr) return false;
    state_.emplace_back(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(object)));
    return true;
  }

  // The managed object of this type, or null.
  template <typename T>
  std::shared_ptr<T> state() const {
    std::lock_guard lock(mutex_);
    const auto* slot = find(std::type_index(typeid(T)));
    return slot == nullptr ? nullptr : std::static_pointer_cast<T>(*slot);
  }

  // Sends the event to every listener of the page; safe from any thread. Events are
  // delivered in the order they were emitted; one the page cannot take is dropped.
  void emit(const std::string& event, const nlohmann::json& payload) const { emitter_(event, payload); }

  // The folder the program's own files are installed in (see executable_dir), or why it is
  // not known.
  const ResourceDir& resource_dir() const { return resource_dir_; }

  // Drops every managed object, newest first (the shell does this when its loop ends).
  void clear_state();

 private:
  Emitter emitter_;
  ResourceDir resource_dir_;
  const std::shared_ptr<void>* find(std::type_index type) const;

  mutable std::mutex mutex_;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> state_;  // in order of registration
};

}  // namespace kivo::shell
