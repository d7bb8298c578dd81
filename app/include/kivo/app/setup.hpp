#pragma once
// What runs once the shell's loop is ready, on the main thread, while the page begins to load
// and before its first command.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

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

struct SetupOptions {
  // The digest of the one model archive this build accepts (kBundledModelsDigest).
  std::string_view bundled_models_digest;
  // Shows the failure of the model step to the user; the program ends once it is closed
  // (fatal_models_dialog).
  std::function<void(const std::string& text)> fatal_dialog;
  // Where the video import makes its download folders: the system's temporary folder when empty.
  std::filesystem::path download_root;
};

// Puts right what an earlier run of this data folder left unfinished: the songs and song folders
// of its jobs (core::recover_interrupted_work) and its download folders in `temp_root` (the
// system's temporary folder when empty). Logs what it did; every trouble is a warning. Only
// while this process holds the data folder (InstanceLock), before any job starts.
void recover_previous_run(const core::DataDir& data_dir, const std::filesystem::path& temp_root);

// In order: registers the managed state (the log writer's first, only when the log file
// opened, then the application state); when KIVO_MODELS_DIR was not given, installs the
// model archive found in the shell's resource folder and points the variable at it; then puts
// right what an earlier run left unfinished (recover_previous_run). A failed model step is
// logged and shown with `options.fatal_dialog`, and the sweep does not run. Every other trouble
// is a warning.
void setup_hook(shell::AppHandle& app, std::shared_ptr<LogWriterState> log_writer, std::shared_ptr<AppState> state,
                const SetupOptions& options);

}  // namespace kivo::app
