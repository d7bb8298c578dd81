#pragma once
// What runs once the shell's loop is ready, and the command seam the shell calls.

#include <memory>
#include <mutex>
#include <optional>

#include "kivo/log/writer.hpp"
#include "kivo/shell/app_handle.hpp"
#include "kivo/shell/invoke.hpp"

namespace kivo::app {

// Keeps the log writer running as long as the shell's state; ends it when dropped.
struct LogWriterState {
  std::mutex mutex;
  std::optional<log::LogWriterGuard> guard;

  // Writes out what is queued and stops the writer; later calls do nothing.
  void release();
};

// Registers the managed state, the log writer's first (only when the log file opened).
void setup_hook(shell::AppHandle& app, std::shared_ptr<LogWriterState> log_writer);

// The program's command table; false for a name that is not one of its commands.
bool invoke_handler(shell::Invoke& invoke, shell::AppHandle& app);

}  // namespace kivo::app
