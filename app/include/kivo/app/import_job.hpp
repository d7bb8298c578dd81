#pragma once
// What the file import and the video import share: the job's identity and settings, the
// rollback of a cancelled import, the cancel checkpoint, the title rule, and the road from a
// decoded, hashed song to its final event.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kivo/app/job_registry.hpp"
#include "kivo/app/models_dir.hpp"
#include "kivo/core/data_dir.hpp"
#include "kivo/core/pipeline.hpp"
#include "kivo/core/stereo_audio.hpp"
#include "kivo/shell/app_handle.hpp"

namespace kivo::app {

// One running import: where it reports, how it is cancelled, and what it imports with. The
// worker holds it for the whole job.
struct ImportJob {
  std::shared_ptr<shell::AppHandle> app;
  JobId id = 0;
  std::shared_ptr<JobHandle> handle;
  core::DataDir data_dir;
  std::shared_ptr<ModelsDirVariable> models_dir_variable;
  core::SeparationBackend separation = core::SeparationBackend::Spleeter;

  bool cancelled() const { return handle->cancel.load(); }
};

// A song row that existed before the job, and the status it had then.
struct SongStatusBefore {
  std::int64_t song_id = 0;
  std::string status;
  std::optional<std::string> error_message;
};

// What a cancelled import removes or puts back; empty when the worker starts, filled as the job
// goes. Only what this job created is removed.
struct ImportRollback {
  // Files the job made outside the song folder (the video import's download).
  std::vector<std::filesystem::path> files;
  // The song's cache folder, when it did not exist before the job.
  std::optional<std::filesystem::path> song_folder;
  // The song's hash, when the library had no song with it before the job.
  std::optional<std::string> song_hash;
  // The song's row, when it existed before the job and was not ready: its status is restored.
  std::optional<SongStatusBefore> song_status;
};

// The separation back end an import command asks for ("demucs", "spleeter"; none is spleeter),
// when the models folder has its files. Errors: the name's, the models folder's, or
// "separation backend '{}' not available (models missing)".
std::expected<core::SeparationBackend, std::string> resolve_separation_backend(
    const std::optional<std::string>& backend, const ModelsDirSearch& search);

// Removes what the rollback names, each step's failure ignored: the song folder with its
// contents (when it is a folder), each listed file, and the song with the noted hash from the
// library at `library_db` (its analysis row goes with it); then puts the noted status back.
void rollback_import(const ImportRollback& rollback, const std::filesystem::path& library_db);

// When the job is cancelled: rolls back, sends "import://cancelled" and answers true (the
// worker stops). Otherwise answers false and does nothing.
bool import_cancel_check(const ImportJob& job, const ImportRollback& rollback);

// The title of an imported file: its name without the last extension ("song.final.mp3" gives
// "song.final"; ".mp3" stays ".mp3"); "Unknown" when that name is not valid UTF-8.
std::string import_title(const std::filesystem::path& path);

// The path as text, anything that is not valid UTF-8 replaced by U+FFFD.
std::string lossy_path_text(const std::filesystem::path& path);

// A song ready to go into the library: its hash (64 lower-case hex characters), title, source
// path and audio at 44,100 Hz.
struct DecodedSong {
  std::string hash;
  std::string title;
  std::optional<std::string> source_path;
  core::StereoAudio<double> audio;
};

// The end of an import, from the models folder to the final event: prepares the pipeline and
// the library, claims the song's hash (a song another job is writing is refused with the
// claim's text, nothing noted to roll back; a ready one is done at once), notes the rollback,
// sends "separating" at `separating_percent`, imports the song, and sends "import://done" (or
// the error, or rolls back and sends "import://cancelled"). Checkpoints on the way, as
// import_cancel_check. Returns when the final event is sent.
void import_decoded_song(const ImportJob& job, ImportRollback& rollback, const DecodedSong& song,
                         float separating_percent);

// The file import worker, from "hashing" to the final event. Runs on the calling thread.
void run_import_file_job(const ImportJob& job, const std::filesystem::path& path);

// The final event of an import whose worker failed unexpectedly: "import://error" with
// "internal error: " and the failure's text.
void report_import_failure(const ImportJob& job, const std::string& error);

}  // namespace kivo::app
