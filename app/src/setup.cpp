#include "kivo/app/setup.hpp"

#include <fmt/format.h>

#include "kivo/app/bundled_models.hpp"
#include "kivo/app/version.hpp"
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
  if (!models) return std::move(models.error());
  if (!*models) return std::nullopt;  // no archive: the jobs search for the models themselves
  state.models_dir_variable->set(**models);
  log::info(kModelArchiveTarget, "using bundled ONNX models", {log::field("path", (*models)->string())});
  return std::nullopt;
}

void sweep_stale_statuses(const std::filesystem::path& library) {
  auto db = db::open_database(library);
  if (!db) {
    log::warn(kRootTarget, "failed to open library db for stale-status sweep",
              {log::field("error", db.error().message)});
    return;
  }
  const auto changed = db::fail_unfinished_songs(*db);
  if (!changed) {
    log::warn(kRootTarget, "failed to reset stale song statuses", {log::field("error", changed.error().message)});
  } else if (*changed > 0) {
    log::info(kRootTarget, fmt::format("unstuck {} stale song(s) from previous run", *changed),
              {log::field("count", *changed)});
  }
}

}  // namespace

void LogWriterState::release() {
  std::lock_guard lock(mutex);
  guard.reset();
}

void setup_hook(shell::AppHandle& app, std::shared_ptr<LogWriterState> log_writer, std::shared_ptr<AppState> state,
                const SetupOptions& options) {
  if (log_writer && log_writer->guard) app.manage(std::move(log_writer));
  app.manage(state);
  if (!state->models_dir_variable->get()) {
    if (auto failure = set_up_bundled_models(app, *state, options.bundled_models_digest)) {
      log::error(kRootTarget, "bundled-models setup failed; refusing to launch", {log::field("error", *failure)});
      options.fatal_dialog(*failure);
      return;
    }
  }
  sweep_stale_statuses(state->data_dir.library_db());
}

}  // namespace kivo::app
