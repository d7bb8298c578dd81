#include "kivo/log/writer.hpp"

#include <system_error>

namespace kivo::log {
namespace {

void drain(LineQueue& queue, std::FILE* file) {
  for (;;) {
    auto lines = queue.take_all();
    if (lines.empty()) break;
    for (const auto& line : lines) std::fwrite(line.data(), 1, line.size(), file);
    std::fflush(file);
  }
  std::fclose(file);
}

}  // namespace

std::expected<LogWriterGuard, std::string> LogWriterGuard::start(std::FILE* file, std::size_t capacity) {
  auto queue = std::make_shared<LineQueue>(capacity);
  try {
    std::thread thread(drain, std::ref(*queue), file);
    return LogWriterGuard(std::move(queue), std::move(thread));
  } catch (const std::system_error& e) {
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
