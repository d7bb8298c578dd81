#pragma once
// One analysis on a short-lived thread of its own: it checks the cancel flag once at its
// start, times the analysis, and turns an escaping exception into the thread's panic report.

#include <chrono>
#include <exception>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "kivo/core/pipeline.hpp"
#include "kivo/log/exception_text.hpp"
#include "kivo/log/log.hpp"

namespace kivo::core {

inline constexpr const char* kPipelineTarget = "kivo_core::pipeline";

template <class T>
struct ThreadOutcome {
  std::expected<T, PipelineError> value;
  double seconds = 0.0;  // 0 when the analysis did not run
};

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Started on construction; joined by `join` or, on any early way out, by the destructor.
template <class T>
class AnalysisThread {
 public:
  using Analysis = std::function<std::expected<T, std::string>()>;

  AnalysisThread(std::string_view name, const CancelFlag& cancel, Analysis analysis)
      : name_(name), thread_([this, &cancel, analysis = std::move(analysis)] { run(cancel, analysis); }) {}
  ~AnalysisThread() {
    if (thread_.joinable()) thread_.join();
  }
  AnalysisThread(const AnalysisThread&) = delete;
  AnalysisThread& operator=(const AnalysisThread&) = delete;

  // Waits for the thread. A panic is logged here, on the caller's thread, and becomes the
  // error "<name> thread panicked: <message>" with 0 seconds.
  ThreadOutcome<T> join() {
    thread_.join();
    if (panic_) {
      const auto message = log::exception_text(panic_);
      log::error(kPipelineTarget, "inference thread panicked",
                 {log::field("thread", name_), log::field("message", message)});
      return {std::unexpected(PipelineError::other(name_ + " thread panicked: " + message)), 0.0};
    }
    return std::move(*outcome_);
  }

 private:
  void run(const CancelFlag& cancel, const Analysis& analysis) noexcept {
    try {
      if (cancel.load()) {
        outcome_.emplace(ThreadOutcome<T>{std::unexpected(PipelineError::cancelled()), 0.0});
        return;
      }
      const auto start = std::chrono::steady_clock::now();
      auto result = analysis();
      const double seconds = seconds_since(start);
      if (result) {
        outcome_.emplace(ThreadOutcome<T>{std::move(*result), seconds});
      } else {
        outcome_.emplace(ThreadOutcome<T>{std::unexpected(PipelineError::other(std::move(result.error()))), seconds});
      }
    } catch (...) {
      panic_ = std::current_exception();
    }
  }

  std::string name_;
  std::optional<ThreadOutcome<T>> outcome_;
  std::exception_ptr panic_;
  std::thread thread_;  // last, so the slots above exist before the thread starts
};

}  // namespace kivo::core
