/*
 * Takes decoded stereo audio through a whole import: look the song up by hash, create its row,
 * write the original audio, run the analysis, store the stems, documents and analysis row, and
 * mark the song ready. The public entries differ in who holds the claim on the hash and in which
 * run is used, and they meet in import_checked. That function owns the outcome, while store_song
 * does the work and stops at its first failure. The status goes from separating through analyzing
 * to ready; a failure in store_song turns it into an error or back into what it was before, and a
 * cancel leaves it alone.
 */
#include "kivo/core/import.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "file_io.hpp"
#include "kivo/core/analysis_document.hpp"
#include "kivo/core/cache_files.hpp"
#include "kivo/core/data_dir.hpp"
#include "kivo/core/flac_writer.hpp"
#include "kivo/core/song_claims.hpp"
#include "kivo/core/song_status_writes.hpp"
#include "kivo/core/unix_time.hpp"
#include "kivo/db/songs.hpp"
#include "kivo/log/exception_text.hpp"
#include "kivo/log/log.hpp"

namespace kivo::core {
namespace {

namespace status = db::song_status;

constexpr std::string_view kImportLogTarget = "kivo_core::import";

std::unexpected<ImportError> failure(std::string text) { return std::unexpected(ImportError::other(std::move(text))); }

}  // namespace

// Maps a pipeline result onto the columns of the analysis row. The JSON is passed in ready made,
// so that the row and the cache file can hold the same text, and the time of analysis is the
// moment of this call.
db::AnalysisUpdate analysis_update(const PipelineResult& result, std::string analysis_json) {
  db::AnalysisUpdate update;
  update.key_primary = result.key.primary;
  if (!result.key.results.empty()) {
    // The first entry supplies the row's root, scale and confidence, so the order of the results
    // matters. With no entries these three keep their defaults, while key_primary is set either
    // way.
    const auto& best = result.key.results.front();
    update.key_root_pc = std::int32_t{best.root_pc};
    update.key_scale = best.scale;
    update.key_confidence = best.confidence;
  }
  update.bpm = result.bpm;
  update.analyzed_at = unix_time_text();
  update.analysis_json = std::move(analysis_json);
  update.original_chords_json = chords_to_json(result.chords);
  return update;
}

namespace {

// Everything after the status "separating": the cache files, the analysis row and "ready".
std::expected<void, ImportError> store_song(db::Database& db, std::int64_t song_id, const CacheDir& dir,
                                            const StereoAudio<double>& audio, const PipelineRun& run,
                                            const CancelFlag& cancel) {
  if (auto created = file_io::create_directories(dir.path()); !created) return failure(created.error());
  // The original goes to disk before the long run, so a full disk or a bad path is likely to show
  // before any analysis time is spent.
  if (auto written = write_flac_stereo16(dir.original_flac(), audio.left, audio.right, audio.sample_rate); !written) {
    return failure(written.error());
  }
  // The one place where this function looks at the flag itself. After this the run receives it,
  // and once the run has returned a result the saves below go through even if a cancel arrives.
  if (cancel.load()) return std::unexpected(ImportError::cancelled());
  if (auto set = write_song_status(db, song_id, status::kAnalyzing, std::nullopt); !set) {
    return failure(set.error().message);
  }

  // The run needs a sink to report to; an import passes on no progress from inside the pipeline.
  NullProgressSink no_progress;
  auto ran = run(audio.left, audio.right, audio.sample_rate, no_progress, cancel);
  if (!ran) return std::unexpected(ran.error());
  // These names refer into `ran`, so it has to stay in place until the last save below.
  const auto& [result, stems] = *ran;

  if (auto saved = save_stems(dir.path(), stems, audio.sample_rate); !saved) return failure(saved.error());
  // One document for the cache file and the row.
  std::string analysis_json = analysis_to_json(result);
  if (auto saved = write_cache_metadata(dir.path(), analysis_json); !saved) return failure(saved.error());
  if (auto saved = write_beat_chroma(dir.path(), result.beat_chroma); !saved) return failure(saved.error());
  // The JSON is moved away here, so this must stay behind write_cache_metadata, which reads the
  // same string.
  if (auto saved = db::upsert_analysis(db, song_id, analysis_update(result, std::move(analysis_json))); !saved) {
    return failure(saved.error().message);
  }
  log::debug(kImportLogTarget, "import: analysis row written", {log::field("song_id", song_id)});
  // Ready comes last: import_checked returns a ready song without looking at its files, so the
  // files and the analysis row must be stored before the status says so.
  if (auto set = write_song_status(db, song_id, status::kReady, std::nullopt); !set) {
    return failure(set.error().message);
  }
  return {};
}

// The failure's status: "error" with its text. The song is never left looking busy: a status the
// library does not take now is remembered (song_status_writes.hpp). A song folder this import
// made and left empty goes too.
void record_failure(db::Database& db, std::int64_t song_id, const CacheDir& dir, const std::string& text) {
  std::error_code ignored;
  std::filesystem::remove(dir.path(), ignored);  // only when empty
  if (auto set = write_final_song_status(db, song_id, status::kError, text); !set) {
    log::warn(kImportLogTarget, "import: failed to record the error status",
              {log::field("song_id", song_id), log::field("error", set.error().message)});
  }
}

// The import once the claim on `hash` is settled: `claim_refusal` is null while the claim is
// held (by the caller or by import_song_with_run), else the refusal's text.
std::expected<db::SongRecord, ImportError> import_checked(db::Database& db, const PipelineRun& run,
                                                          std::string_view hash, std::string_view title,
                                                          std::optional<std::string_view> source_path,
                                                          const StereoAudio<double>& audio, const CacheDir& dir,
                                                          const CancelFlag& cancel, const std::string* claim_refusal) {
  // The look-up comes before the refusal is acted on, so a song that is already ready is returned
  // even while another job holds its claim.
  auto existing = db::find_song_by_hash(db, hash);
  if (!existing) return failure(existing.error().message);
  // A ready song comes back as stored; the title, source path and audio of this call are not used.
  if (*existing && (*existing)->status == status::kReady) return std::move(**existing);
  if (claim_refusal != nullptr) return failure(*claim_refusal);

  // The shorter channel sets the length: 441000 and 441100 samples at 44100 Hz give 10.0 seconds.
  // Both callers turn away a sample rate of 0 before this division.
  const auto frames = std::min(audio.left.size(), audio.right.size());
  const double duration_seconds = static_cast<double>(frames) / static_cast<double>(audio.sample_rate);
  const std::string imported_at = unix_time_text();

  // The row has to exist before the work starts, since the status writes, the analysis row and the
  // error record all go by its id.
  auto song_id = db::find_or_insert_song(db, {.hash = hash,
                                              .title = title,
                                              .source_type = "local",
                                              .source_path = source_path,
                                              .duration_seconds = duration_seconds,
                                              .imported_at = imported_at});
  if (!song_id) return failure(song_id.error().message);
  if (auto set = write_song_status(db, *song_id, status::kSeparating, std::nullopt); !set) {
    return failure(set.error().message);
  }

  std::expected<void, ImportError> stored;
  try {
    stored = store_song(db, *song_id, dir, audio, run, cancel);
  } catch (...) {
    // Without this an exception would leave the row at separating or analyzing. The failure is
    // recorded and the exception still travels on to the caller.
    record_failure(db, *song_id, dir, "internal error: " + log::exception_text(std::current_exception()));
    throw;
  }
  if (!stored) {
    const auto& error = stored.error();
    // `existing` was read before the status writes above, so it still holds the old status and
    // message. A song that was new to the library has nothing to go back to and takes the error
    // branch instead.
    if (error.is_model_load() && *existing) {
      // A model that would not load says nothing about the song: a row that was there goes back
      // to the status it had.
      const auto& before = **existing;
      if (auto set = write_final_song_status(db, *song_id, before.status, before.error_message); !set) {
        log::warn(kImportLogTarget, "import: failed to put the song's status back",
                  {log::field("song_id", *song_id), log::field("error", set.error().message)});
      }
    } else if (!error.is_cancelled()) {
      // A cancel skips this branch too, so it writes no error, and the row keeps the last status
      // it was given.
      record_failure(db, *song_id, dir, error.text());
    }
    return std::unexpected(error);
  }

  // Read afresh, because `existing` is missing or out of date by now; the caller gets the row as
  // it stands after all the writes.
  auto song = db::find_song_by_id(db, *song_id);
  if (!song) return failure(song.error().message);
  if (!*song) return failure("Song disappeared after insert");
  return std::move(**song);
}

// Fits the pipeline to the PipelineRun signature. It is captured by reference, so the returned run
// must not outlive it; both callers pass the run as a temporary that lasts for a single import.
PipelineRun full_run(Pipeline& pipeline) {
  return [&pipeline](std::span<const double> left, std::span<const double> right, std::uint32_t sample_rate,
                     ProgressSink& progress, const CancelFlag& flag) {
    return run_full_pipeline(pipeline, left, right, sample_rate, progress, flag);
  };
}

}  // namespace

std::expected<db::SongRecord, ImportError> import_song_with_run(db::Database& db, const PipelineRun& run,
                                                                std::string_view hash, std::string_view title,
                                                                std::optional<std::string_view> source_path,
                                                                const StereoAudio<double>& audio,
                                                                const std::filesystem::path& cache_root,
                                                                const CancelFlag& cancel) {
  // The duration is worked out by dividing by the sample rate, so 0 is refused before anything is
  // claimed or written.
  if (audio.sample_rate == 0) return failure("audio has no sample rate");
  auto dir = CacheDir::of_song(cache_root, hash);
  if (!dir) return failure(dir.error());
  // Claimed before the look-up, so that no other job can finish or start this song between
  // the look-up and the first write. The short cut writes nothing and needs no claim.
  const auto claim = claim_song(hash);
  // `claim` is a local, so it is held until the import has returned, and the pointer to its error
  // stays valid for the same time. A refusal is handed on rather than returned here, because a
  // song that is ready needs no claim.
  return import_checked(db, run, hash, title, source_path, audio, *dir, cancel, claim ? nullptr : &claim.error());
}

// Imports with the full pipeline and leaves the claiming to import_song_with_run, so a caller that
// already holds the claim on this hash should use import_claimed_song.
std::expected<db::SongRecord, ImportError> import_song(db::Database& db, Pipeline& pipeline, std::string_view hash,
                                                       std::string_view title,
                                                       std::optional<std::string_view> source_path,
                                                       const StereoAudio<double>& audio,
                                                       const std::filesystem::path& cache_root,
                                                       const CancelFlag& cancel) {
  return import_song_with_run(db, full_run(pipeline), hash, title, source_path, audio, cache_root, cancel);
}

// For a caller that already holds the claim and must keep it for the whole call. The hash is taken
// from the claim itself, so the folder and the row cannot belong to a different song than the one
// claimed.
std::expected<db::SongRecord, ImportError> import_claimed_song(db::Database& db, Pipeline& pipeline,
                                                               const SongClaim& claim, std::string_view title,
                                                               std::optional<std::string_view> source_path,
                                                               const StereoAudio<double>& audio,
                                                               const std::filesystem::path& cache_root,
                                                               const CancelFlag& cancel) {
  if (audio.sample_rate == 0) return failure("audio has no sample rate");
  auto dir = CacheDir::of_song(cache_root, claim.hash());
  if (!dir) return failure(dir.error());
  // The null refusal tells import_checked that the claim is held.
  return import_checked(db, full_run(pipeline), claim.hash(), title, source_path, audio, *dir, cancel, nullptr);
}

}  // namespace kivo::core
