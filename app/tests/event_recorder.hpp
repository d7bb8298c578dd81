#pragma once
// A shell handle for the job tests that records every event it is asked to send, and lets a
// test act on an event (a cancel at a chosen stage) on the job's own thread.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kivo/shell/app_handle.hpp"

namespace kivo::app::testing {

struct SentEvent {
  std::string name;
  nlohmann::json payload;
};

class EventRecorder {
 public:
  using OnEvent = std::function<void(const SentEvent&)>;

  EventRecorder()
      : app_(std::make_shared<shell::AppHandle>(
            [this](const std::string& event, const nlohmann::json& payload) {
              SentEvent sent{event, payload};
              OnEvent on_event;
              {
                std::lock_guard lock(mutex_);
                events_.push_back(sent);
                on_event = on_event_;
              }
              if (on_event) on_event(sent);
            },
            "/opt/kivo")) {}

  shell::AppHandle& app() { return *app_; }
  std::shared_ptr<shell::AppHandle> shared_app() { return app_; }

  // Called after each event is recorded, on the thread that sent it.
  void on_event(OnEvent on_event) {
    std::lock_guard lock(mutex_);
    on_event_ = std::move(on_event);
  }

  std::vector<SentEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // "name" for final events, "name stage" for progress events, in order.
  std::vector<std::string> outline() const {
    std::vector<std::string> lines;
    for (const auto& event : events()) {
      lines.push_back(event.payload.contains("stage") ? event.name + " " + event.payload["stage"].get<std::string>()
                                                      : event.name);
    }
    return lines;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<SentEvent> events_;
  OnEvent on_event_;
  std::shared_ptr<shell::AppHandle> app_;
};

}  // namespace kivo::app::testing
