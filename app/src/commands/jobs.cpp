// The job commands: the file import, the reprocess of a song, and the two cancels. A command
// that starts a job checks its request, then takes the job's id, registers the job, starts its
// worker and answers with the id; the page follows the job through its events.
#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "command_areas.hpp"
#include "import_start.hpp"
#include "jobs/reprocess_job.hpp"
#include "kivo/app/command_args.hpp"
#include "kivo/app/command_library.hpp"
#include "kivo/app/import_job.hpp"
#include "kivo/app/job_events.hpp"
#include "kivo/app/job_worker.hpp"
#include "kivo/core/song_status_writes.hpp"
#include "kivo/db/songs.hpp"
#include "kivo/log/log.hpp"

namespace kivo::app {
namespace {

// cancel_import and cancel_reprocess: either cancels a job of any kind; an id that names no
// running job is no error.
CommandBody cancel_command(std::string_view target) {
  return [target](const CommandCall& call) -> CommandReply {
    const auto id = CommandArgs(call).i64("jobId");
    if (!id) return std::unexpected(id.error());
    log::info(target, call.name, {log::field("job_id", *id)});
    // The registry's lock is let go before the cancel locks the job's child slot.
    if (const auto job = job_registry_get(*call.state.jobs, *id)) job_cancel(*job);
    return nullptr;
  };
}

CommandReply import_file(const CommandCall& call) {
  const auto args = CommandArgs(call).read(arg::text("path"), arg::optional_text("backend"));
  if (!args) return std::unexpected(args.error());
  const auto& [path, backend] = *args;
  log::info(kImportTarget, "import_file", {log::field("path", path)});

  std::error_code ignored;
  if (!std::filesystem::is_regular_file(path, ignored)) return std::unexpected("not a file: " + path);
  const auto separation =
      resolve_separation_backend(backend, models_dir_search(*call.state.models_dir_variable, call.state.data_dir));
  if (!separation) return std::unexpected(separation.error());

  return start_import_job(call, *separation, [path = std::filesystem::path(path)](const ImportJob& job) {
    run_import_file_job(job, path);
  });
}

CommandReply reprocess_song(const CommandCall& call) {
  auto args = CommandArgs(call).read(arg::i64("songId"), arg::text("scope"), arg::optional_text("backend"),
                                     arg::optional_text("chordBackend"));
  if (!args) return std::unexpected(args.error());
  auto& [song_id, scope, backend, chord_backend] = *args;

  if (scope != "stems" && scope != "analysis") {
    return std::unexpected(fmt::format("invalid scope '{}' (expected 'analysis' or 'stems')", scope));
  }
  // Opening creates a missing library; nothing is logged.
  constexpr LibraryUse kReprocess{.target = kReprocessTarget, .create_if_missing = true};
  auto library = open_library(call.state.data_dir, kReprocess);
  if (!library) return std::unexpected(library.error());
  core::write_remembered_statuses(*library);
  auto song = find_song(*library, song_id, kReprocess, "read song: ");
  if (!song) return std::unexpected(song.error());
  core::use_remembered_status(*library, *song);
  if (db::is_processing_status(song->status)) {
    return std::unexpected(fmt::format("song is already being processed (status = '{}')", song->status));
  }
  auto guard = active_songs_insert(call.state.active_songs, song_id);
  if (!guard) return std::unexpected(fmt::format("song {} already has an active job", song_id));

  const auto id = next_job_id(*call.state.jobs);
  auto job = std::make_shared<ReprocessJob>(
      ReprocessJob{.app = call.app.shared_from_this(),
                   .id = id,
                   .handle = job_registry_insert(*call.state.jobs, id),
                   .data_dir = call.state.data_dir,
                   .models_dir_variable = call.state.models_dir_variable,
                   .beat_chroma = call.state.beat_chroma,
                   .scope = scope == "stems" ? ReprocessScope::Stems : ReprocessScope::Analysis,
                   .backend = std::move(backend),
                   .chord_backend = std::move(chord_backend),
                   .song = std::move(*song)});
  // The guard goes with the worker, which lets it go after its registry entry.
  auto started = start_job_worker(
      call.state.jobs, id,
      JobWork{.run = [job, guard = std::move(guard)] { reprocess_worker(*job); },
              .failed = [job](const std::string& error) { emit_reprocess_error(*job, "internal error: " + error); }});
  if (!started) return std::unexpected(started.error());
  return id;
}

}  // namespace

void add_job_commands(CommandTable& table) {
  table.add("import_file", CommandMode::Task, import_file);
  table.add("reprocess_song", CommandMode::Task, reprocess_song);
  table.add("cancel_import", CommandMode::Task, cancel_command(kImportTarget));
  table.add("cancel_reprocess", CommandMode::Task, cancel_command(kReprocessTarget));
}

}  // namespace kivo::app
