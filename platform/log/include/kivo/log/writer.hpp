#pragma once
// The log file writer: a thread that drains a LineQueue into a file.

#include <cstdio>
#include <expected>
#include <memory>
#include <string>
#include <thread>

#include "kivo/log/line_queue.hpp"

namespace kivo::log {

// Keeps the writer thread alive. Releasing it writes out what is queued, stops the thread
// and closes the file.
class LogWriterGuard {
 public:
  LogWriterGuard(LogWriterGuard&&) noexcept = default;
  LogWriterGuard& operator=(LogWriterGuard&&) noexcept;
  ~LogWriterGuard();

  // Where log lines for the file go (Sinks::file).
  const std::shared_ptr<LineQueue>& queue() const { return queue_; }

  // Starts the writer on an open file, which the guard then owns (closed on failure too).
  static std::expected<LogWriterGuard, std::string> start(std::FILE* file, std::size_t capacity = kQueueCapacity);

 private:
  LogWriterGuard(std::shared_ptr<LineQueue> queue, std::thread thread)
      : queue_(std::move(queue)), thread_(std::move(thread)) {}
  void release();

  std::shared_ptr<LineQueue> queue_;
  std::thread thread_;
};

}  // namespace kivo::log
