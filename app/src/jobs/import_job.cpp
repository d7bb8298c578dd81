/*
 * Takes a song from a file into the library and undoes the work on a cancel. run_import_file_job
 * hashes and decodes the file, then import_decoded_song claims the hash, runs the pipeline and
 * stores the song. On the way an ImportRollback collects what this job may add or change, and
 * import_cancel_check, called between steps, uses it to put things back. Each road out of the job
 * ends in a done, error or cancelled event.
 */
#include "kivo/app/import_job.hpp"

#include <system_error>
#include <utility>

#include "kivo/app/job_events.hpp"
#include "kivo/core/file_hash.hpp"
#include "kivo/core/import.hpp"
#include "kivo/core/resample.hpp"
#include "kivo/core/song_claims.hpp"
#include "kivo/core/song_status_writes.hpp"
#include "kivo/db/songs.hpp"
#include "kivo/log/log.hpp"
#include "kivo/text/utf8.hpp"

namespace kivo::app {
namespace {

// "import://done" for the song, unless a cancel arrived meanwhile (then the rollback).
void finish_with_song(const ImportJob& job, const ImportRollback& rollback, std::int64_t song_id) {
  // The last point where a cancel counts: past it the song stays and the job reports done.
  if (import_cancel_check(job, rollback)) return;
  emit_import_progress(*job.app, job.id, "done", 1.0f, "Import complete");
  emit_import_done(*job.app, job.id, song_id);
}

// The song's hash is held by another job: a ready song is done (nothing was written by this
// job), anything else is refused with the claim's text. Nothing is rolled back either way.
void finish_without_claim(const ImportJob& job, db::Database& library, const std::string& hash,
                          const std::string& refusal) {
  const auto existing = db::find_song_by_hash(library, hash);
  if (existing && *existing && (*existing)->status == db::song_status::kReady) {
    // The rollback is empty because this job did not make the song, so a cancel here is reported
    // but removes nothing.
    return finish_with_song(job, ImportRollback{}, (*existing)->id);
  }
  emit_import_error(*job.app, job.id, refusal);
}

}  // namespace

// Checks the backend's name, then the models folder, then the models in it, and returns the text
// of the first failure. The caller gets a backend only when its models were found.
std::expected<core::SeparationBackend, std::string> resolve_separation_backend(
    const std::optional<std::string>& backend, const ModelsDirSearch& search) {
  const auto separation = parse_separation_backend(backend);
  if (!separation) return std::unexpected(separation.error());
  const auto paths = resolve_models_dir(search);
  if (!paths) return std::unexpected(paths.error());
  const auto available = model_availability(*paths);
  // A parsed backend other than Demucs is judged by the spleeter models.
  const bool present = *separation == core::SeparationBackend::Demucs ? available.demucs : available.spleeter;
  if (!present) {
    return std::unexpected("separation backend '" + std::string(core::backend_name(*separation)) +
                           "' not available (models missing)");
  }
  return *separation;
}

// Undoes what the rollback notes, files first and then the database row; fields that are not set
// are skipped. File errors are ignored so that the later steps still run.
void rollback_import(const ImportRollback& rollback, const std::filesystem::path& library_db) {
  std::error_code ignored;
  if (rollback.song_folder && std::filesystem::is_directory(*rollback.song_folder, ignored)) {
    std::filesystem::remove_all(*rollback.song_folder, ignored);
  }
  for (const auto& file : rollback.files) std::filesystem::remove(file, ignored);
  // With neither a hash nor a status noted, the database is not opened at all.
  if (!rollback.song_hash && !rollback.song_status) return;
  auto library = db::open_database(library_db);
  if (!library) return;
  if (rollback.song_hash) {
    // The row is looked up by hash because it did not exist, and had no id, when the rollback was
    // noted. Finding none means the import had not got as far as writing it.
    const auto song = db::find_song_by_hash(*library, *rollback.song_hash);
    if (song && *song) {
      const std::int64_t ids[] = {(*song)->id};
      (void)db::delete_songs_by_ids(*library, ids);
    }
  }
  if (rollback.song_status) {
    const auto& before = *rollback.song_status;
    const auto restored = core::write_final_song_status(
        *library, before.song_id, before.status,
        before.error_message ? std::optional<std::string_view>(*before.error_message) : std::nullopt);
    if (!restored) {
      log::warn(kImportTarget, "failed to restore the song's status after cancel",
                {log::field("song_id", before.song_id), log::field("error", restored.error().message)});
    }
  }
}

// True means the rollback is done and the cancelled event sent, so the caller must return without
// sending another closing event.
bool import_cancel_check(const ImportJob& job, const ImportRollback& rollback) {
  if (!job.cancelled()) return false;
  // The rollback runs before the event, so whoever hears of the cancel finds the library already
  // put back.
  rollback_import(rollback, job.data_dir.library_db());
  emit_import_cancelled(*job.app, job.id);
  return true;
}

// "/music/My Song.flac" gives "My Song" and "a.b.mp3" gives "a.b"; a stem that is not valid UTF-8
// gives "Unknown".
std::string import_title(const std::filesystem::path& path) {
  std::string title = path.filename().stem().string();
  return text::is_valid_utf8(title) ? title : "Unknown";
}

std::string lossy_path_text(const std::filesystem::path& path) { return text::to_utf8_lossy(path.native()); }

// Notes each thing in rollback before the step that changes it, so a cancel at a later checkpoint
// knows what to undo. The caller passes separating_percent because the steps before this one
// differ in how much progress they have reported.
void import_decoded_song(const ImportJob& job, ImportRollback& rollback, const DecodedSong& song,
                         float separating_percent) {
  const auto& app = *job.app;
  const auto paths = resolve_models_dir(models_dir_search(*job.models_dir_variable, job.data_dir));
  if (!paths) return emit_import_error(app, job.id, paths.error());

  const auto cache_root = job.data_dir.cache_root();
  std::error_code created;
  std::filesystem::create_directories(cache_root, created);
  if (created) return emit_import_error(app, job.id, "create cache dir: " + created.message());

  auto pipeline = core::pipeline_new({*paths, cache_root, job.separation, core::ChordBackend::Crema});

  const auto library_path = job.data_dir.library_db();
  std::error_code ignored;
  std::filesystem::create_directories(library_path.parent_path(), ignored);
  auto library = db::open_database(library_path);
  if (!library) return emit_import_error(app, job.id, "open library db: " + library.error().message);
  if (import_cancel_check(job, rollback)) return;

  // One writer per song folder: the hash is claimed before anything is noted, so a job refused
  // here removes nothing of the job that holds it.
  const auto claim = core::claim_song(song.hash);
  // The claim is a local that lives until this function returns, so a rollback further down still
  // runs while the song is held.
  if (!claim) return finish_without_claim(job, *library, song.hash, claim.error());

  // Only a folder that is not there yet is noted, so a cancel does not delete results that were in
  // the cache before this job.
  if (const auto folder = core::CacheDir::of_song(cache_root, song.hash);
      folder && !std::filesystem::exists(folder->path(), ignored)) {
    rollback.song_folder = folder->path();
  }
  const auto existing = db::find_song_by_hash(*library, song.hash);
  // A new song notes its hash, so a cancel deletes its row. A row that is not ready notes its old
  // status and message instead, to be written back. A ready song, or a failed lookup, notes
  // neither.
  if (existing && !*existing) rollback.song_hash = song.hash;
  if (existing && *existing && (*existing)->status != db::song_status::kReady) {
    rollback.song_status = SongStatusBefore{(*existing)->id, (*existing)->status, (*existing)->error_message};
  }

  emit_import_progress(app, job.id, "separating", separating_percent, "Separating stems");
  if (import_cancel_check(job, rollback)) return;

  const auto source_path =
      song.source_path ? std::optional<std::string_view>(*song.source_path) : std::optional<std::string_view>();
  const auto imported = core::import_claimed_song(*library, pipeline, *claim, song.title, source_path, song.audio,
                                                  cache_root, job.handle->cancel);
  if (!imported) {
    // The cancellation by its kind; any other failure after a cancel counts as cancelled too.
    if (imported.error().is_cancelled()) {
      // Rolls back directly, without import_cancel_check, because the error itself already says
      // that the job was cancelled.
      rollback_import(rollback, library_path);
      return emit_import_cancelled(app, job.id);
    }
    if (import_cancel_check(job, rollback)) return;
    return emit_import_error(app, job.id, imported.error().text());
  }
  finish_with_song(job, rollback, imported->id);
}

void run_import_file_job(const ImportJob& job, const std::filesystem::path& path) {
  const auto& app = *job.app;
  // Stays empty until import_decoded_song fills it, so a cancel during hashing or decoding has
  // nothing to undo.
  ImportRollback rollback;
  emit_import_progress(app, job.id, "hashing", 0.02f, "Hashing file");
  if (import_cancel_check(job, rollback)) return;
  const auto hash = core::sha256_file(path);
  if (!hash) return emit_import_error(app, job.id, "hash failed: " + hash.error());

  if (import_cancel_check(job, rollback)) return;
  emit_import_progress(app, job.id, "decoding", 0.08f, "Decoding audio");
  auto audio = core::load_audio_44k(path);
  if (!audio) return emit_import_error(app, job.id, audio.error().display_text());

  if (import_cancel_check(job, rollback)) return;
  emit_import_progress(app, job.id, "preparing", 0.15f, "Preparing analysis");
  // Separating is reported at 0.25, above the 0.15 just sent, so the progress does not step back.
  // The decoded audio is moved, which avoids a second copy of the whole song.
  import_decoded_song(job, rollback, DecodedSong{*hash, import_title(path), lossy_path_text(path), std::move(*audio)},
                      0.25f);
}

void report_import_failure(const ImportJob& job, const std::string& error) {
  emit_import_error(*job.app, job.id, "internal error: " + error);
}

}  // namespace kivo::app
