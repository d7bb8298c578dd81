/*
 * Prepares the started program for use. The shared state is handed to the shell first, then the
 * bundled models are put in place unless a models directory is already set, and last comes the
 * cleanup after an earlier run. A models failure shows the fatal dialog and ends the setup before
 * that cleanup, while failures inside the cleanup are only logged.
 */
#include "kivo/app/setup.hpp"

#include <fmt/format.h>

#include "jobs/download_folder.hpp"
#include "kivo/app/bundled_archive.hpp"
#include "kivo/app/version.hpp"
#include "kivo/core/interrupted_work.hpp"
#include "kivo/db/database.hpp"
#include "kivo/db/songs.hpp"
#include "kivo/log/log.hpp"

namespace kivo::app {
namespace {

// Installs the bundled models and points KIVO_MODELS_DIR at them; the failure's text, if any.
std::optional<std::string> set_up_bundled_models(const shell::AppHandle& app, AppState& state,
                                                 std::string_view digest) {
  const auto& resource_dir = app.resource_dir();
  if (!resource_dir) {
    log::warn(kModelArchiveTarget, "could not resolve resource_dir; skipping bundled-models setup",
              {log::field("error", resource_dir.error())});
    return std::nullopt;
  }
  auto models = install_bundled_models(*resource_dir, state.data_dir, digest);
  // Only this error text stops the launch in setup_hook; an unresolved resource directory or an
  // absent archive gives nullopt and lets it go on.
  if (!models) return std::move(models.error());
  if (!*models) return std::nullopt;  // no archive: the jobs search for the models themselves
  state.models_dir_variable->set(**models);
  log::info(kModelArchiveTarget, "using bundled ONNX models", {log::field("path", (*models)->string())});
  return std::nullopt;
}

}  // namespace

void recover_previous_run(const core::DataDir& data_dir, const std::filesystem::path& temp_root) {
  if (const int removed = remove_stale_download_folders(temp_root); removed > 0) {
    log::info(kRootTarget, "removed download folders of an earlier run", {log::field("count", removed)});
  }
  auto db = db::open_database(data_dir.library_db());
  if (!db) {
    log::warn(kRootTarget, "failed to open library db for stale-status sweep",
              {log::field("error", db.error().message)});
    return;
  }
  // Needs the opened database, so a failed open above skips this step but not the removal of
  // download folders.
  const auto work = core::recover_interrupted_work(*db, data_dir.cache_root());
  if (!work) {
    log::warn(kRootTarget, "failed to reset stale song statuses", {log::field("error", work.error().message)});
    return;
  }
  // Counts songs whose status changed; folders are reported apart. With ready 2, back_to_error 1
  // and failed 0 the log speaks of 3 songs.
  const auto count = work->ready + work->back_to_error + work->failed;
  if (count > 0) {
    log::info(kRootTarget, fmt::format("unstuck {} stale song(s) from previous run", count),
              {log::field("count", count), log::field("ready", work->ready),
               log::field("back_to_error", work->back_to_error), log::field("failed", work->failed)});
  }
  if (work->staged_settled > 0 || work->orphan_folders > 0) {
    log::info(kRootTarget, "tidied song folders of an earlier run",
              {log::field("staged", work->staged_settled), log::field("orphan_folders", work->orphan_folders)});
  }
}

void LogWriterState::release() {
  // Resetting an empty guard does nothing, so the normal end and the panic path may both call
  // this, one after the other.
  std::lock_guard lock(mutex);
  guard.reset();
}

void setup_hook(shell::AppHandle& app, std::shared_ptr<LogWriterState> log_writer, std::shared_ptr<AppState> state,
                const SetupOptions& options) {
  // Without a log file the guard is empty, and there is no writer to hand over.
  if (log_writer && log_writer->guard) app.manage(std::move(log_writer));
  app.manage(state);
  // A directory that is already set wins, and the archive is then not touched.
  if (!state->models_dir_variable->get()) {
    if (auto failure = set_up_bundled_models(app, *state, options.bundled_models_digest)) {
      log::error(kRootTarget, "bundled-models setup failed; refusing to launch", {log::field("error", *failure)});
      options.fatal_dialog(*failure);
      return;
    }
  }
  recover_previous_run(state->data_dir, options.download_root);
}

}  // namespace kivo::app
