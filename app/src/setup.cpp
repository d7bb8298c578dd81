#include "kivo/app/setup.hpp"

namespace kivo::app {

void LogWriterState::release() {
  std::lock_guard lock(mutex);
  guard.reset();
}

void setup_hook(shell::AppHandle& app, std::shared_ptr<LogWriterState> log_writer) {
  if (log_writer && log_writer->guard) app.manage(std::move(log_writer));
}

}  // namespace kivo::app
