#pragma once
// What runs once the shell's loop is ready.

#include <memory>
#include <mutex>
#include <optional>

#include "kivo/app/app_state.hpp"
#include "kivo/log/writer.hpp"
#include "kivo/shell/app_handle.hpp"

namespace kivo::app {

// Keeps the log writer running as long as the shell's state; ends it when dropped.
struct LogWriterState {
  std::mutex mutex;
  std::optional<log::LogWriterGuard> guard;

  // Writes out what is queued and stops the writer; later calls do nothing.
  void release();
};

// Registers the managed state: the log writer's first (only when the log file opened), then
// the application state.
void setup_hook(shell::AppHandle& app, std::shared_ptr<LogWriterState> log_writer, std::shared_ptr<AppState> state);

}  // namespace kivo::app
