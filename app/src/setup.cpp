#include "kivo/app/setup.hpp"

namespace kivo::app {

void LogWriterState::release() {
  std::lock_guard lock(mutex);
  guard.reset();
}

void setup_hook(shell::AppHandle& app, std::shared_ptr<LogWriterState> log_writer, std::shared_ptr<AppState> state) {
  if (log_writer && log_writer->guard) app.manage(std::move(log_writer));
  app.manage(std::move(state));
}

}  // namespace kivo::app
