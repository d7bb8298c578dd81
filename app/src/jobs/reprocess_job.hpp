#pragma once
// The reprocess of a song already in the library: its cached "original.flac" analysed again,
// with new stems (scope stems) or with the cached ones (scope analysis), and its cache files
// and analysis row rewritten.

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "kivo/app/beat_chroma_cache.hpp"
#include "kivo/app/job_events.hpp"
#include "kivo/app/job_registry.hpp"
#include "kivo/app/models_dir.hpp"
#include "kivo/core/data_dir.hpp"
#include "kivo/core/pipeline.hpp"
#include "kivo/db/database.hpp"
#include "kivo/db/song_record.hpp"
#include "kivo/shell/app_handle.hpp"

namespace kivo::app {

// One running reprocess. The worker holds it for the whole job.
struct ReprocessJob {
  std::shared_ptr<shell::AppHandle> app;
  JobId id = 0;
  std::shared_ptr<JobHandle> handle;
  core::DataDir data_dir;
  std::shared_ptr<ModelsDirVariable> models_dir_variable;
  std::shared_ptr<BeatChromaCache> beat_chroma;
  ReprocessScope scope = ReprocessScope::Analysis;
  std::optional<std::string> backend;        // separation back end as the page sent it
  std::optional<std::string> chord_backend;  // chord recogniser as the page sent it
  db::SongRecord song;                       // as the command read it

  bool cancelled() const { return handle->cancel.load(); }
};

// How run_reprocess_job ended when it did not fail.
enum class ReprocessEnd { Done, Cancelled };

// How run_reprocess_job failed: the text, and whether the song is untouched and goes back to the
// status it had (a model that would not load says nothing about the song).
struct ReprocessFailure {
  std::string text;
  bool restore_status = false;
};

// The body of the job: decodes the cached files of `folder`, each checked against the song's
// length, runs the pipeline with the job's progress sink, stages the stems (scope stems),
// "beat_chroma.bin" (an empty one too) and "metadata.json.gz", writes the analysis row and the
// status "ready", then moves the staged files into place (staged_results.hpp). A failure before
// the row drops what was staged, so the song's files and row stay as they were. Fails with the
// step's prefix and the cause's text; a file cut short fails "load original: ... re-import this
// song" or "load stems: stem damaged: ..., reprocess the stems".
std::expected<ReprocessEnd, ReprocessFailure> run_reprocess_job(const ReprocessJob& job, db::Database& library,
                                                                core::Pipeline& pipeline, const core::CacheDir& folder);

// "stem damaged: <detail>, reprocess the stems": the text of a stem that does not hold the whole
// song (detail as core::check_audio_length and check_stored_audio give it).
std::string stem_damaged(const std::string& detail);

// The job's error road: the song's status "error" with the text (on a connection of its own, or
// on `worker_library` when none can be opened; a status the library does not take is remembered,
// core::write_final_song_status), then "reprocess://error".
void emit_reprocess_error(const ReprocessJob& job, const std::string& text, db::Database* worker_library = nullptr);

// The worker, from the back-end checks to the final event. Runs on the calling thread.
void reprocess_worker(const ReprocessJob& job);

}  // namespace kivo::app
