#include "kivo/log/writer.hpp"

#include <exception>

namespace kivo::log {
namespace {

// The writer thread. Nothing escapes it: should taking the lines fail (memory), the file
// is closed and later lines stay in the queue until it is full, then are dropped.
void drain(LineQueue& queue, std::FILE* file) noexcept {
  try {
    for (;;) {
      auto lines = queue.take_all();
      if (lines.empty()) break;
      for (const auto& line : lines) std::fwrite(line.data(), 1, line.size(), file);
      std::fflush(file);
    }
  } catch (...) {
    // The file is closed below; the process goes on without it.
  }
  std::fclose(file);
}

}  // namespace

std::expected<LogWriterGuard, std::string> LogWriterGuard::start(std::FILE* file, std::size_t capacity) {
  try {
    auto queue = std::make_shared<LineQueue>(capacity);
    std::thread thread(drain, std::ref(*queue), file);
    return LogWriterGuard(std::move(queue), std::move(thread));
  } catch (const std::exception& e) {
    std::fclose(file);
    return std::unexpected(std::string("failed to start the log writer thread: ") + e.what());
  }
}

LogWriterGuard& LogWriterGuard::operator=(LogWriterGuard&& other) noexcept {
  if (this != &other) {
    release();
    queue_ = std::move(other.queue_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

LogWriterGuard::~LogWriterGuard() { release(); }

void LogWriterGuard::release() {
  if (queue_) queue_->close();
  if (thread_.joinable()) thread_.join();
}

}  // namespace kivo::log
