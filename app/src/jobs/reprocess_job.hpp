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

// The body of the job: decodes the cached files of `song_folder`, runs the pipeline with the
// job's progress sink, and writes the stems (scope stems), "metadata.json.gz",
// "beat_chroma.bin" and the analysis row, then the status "ready". Old stems are replaced only
// once the new ones are written in full; a new empty beat-chroma matrix removes the old file.
// Fails with the step's prefix and the cause's text.
std::expected<ReprocessEnd, std::string> run_reprocess_job(const ReprocessJob& job, db::Database& library,
                                                           core::Pipeline& pipeline,
                                                           const std::filesystem::path& song_folder);

// The job's error road: the song's status "error" with the text (on a connection of its own;
// failures ignored), then "reprocess://error".
void emit_reprocess_error(const ReprocessJob& job, const std::string& text);

// The worker, from the back-end checks to the final event. Runs on the calling thread.
void reprocess_worker(const ReprocessJob& job);

}  // namespace kivo::app
