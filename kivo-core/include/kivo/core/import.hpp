#pragma once
// Song import: one decoded song made a finished library entry, from its row through
// "original.flac", the analysis pipeline, the stems and analysis files of its cache folder and
// its analysis row, to the status "ready".

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "kivo/analysis/types.hpp"
#include "kivo/core/pipeline.hpp"
#include "kivo/core/pipeline_result.hpp"
#include "kivo/core/song_claims.hpp"
#include "kivo/core/stereo_audio.hpp"
#include "kivo/db/analysis_update.hpp"
#include "kivo/db/database.hpp"
#include "kivo/db/song_record.hpp"

namespace kivo::core {

// An import fails with the pipeline's cancellation ("pipeline cancelled") or any other error
// with its own text; callers choose their road by kind only.
using ImportError = PipelineError;

// The analysis run of an import: separates and analyses the song's channels (at sample_rate)
// and returns the result with the fresh stems.
using PipelineRun = std::function<std::expected<std::pair<PipelineResult, analysis::Stems>, PipelineError>(
    std::span<const double> left, std::span<const double> right, std::uint32_t sample_rate, ProgressSink& progress,
    const CancelFlag& cancel)>;

// Imports the song with this hash (64 lower-case hex characters) and returns its record.
//
// A song with the hash and status "ready" is returned as it is: nothing is written, and title
// and source_path are not used. Otherwise the song's row is reused (keeping its title, source
// path, duration and imported_at) or inserted (source type "local", duration = the shorter
// channel's frames / sample rate, status "importing"), and the song goes through "separating"
// ("original.flac" is written, then `cancel` is checked once) and "analyzing" (the full
// pipeline runs with no progress reports, then "vocals.flac", "instrumental.flac",
// "metadata.json.gz", "beat_chroma.bin" unless the matrix is empty, and the analysis row are
// written) to "ready". All FLAC files get the audio's sample rate (44,100 Hz from every caller).
//
// Every file is written whole or not at all (write_flac_stereo16), so a failure or a crash never
// leaves a half-written file under a song file's name.
//
// Failures before the status "separating" is set change no status. After it, a cancellation
// leaves the status as it was ("separating" or "analyzing"); a model that would not load puts a
// row that was there before back to its status (a new row fails as below); any other failure
// sets "error" with the failure's text as the message, kept in memory when the library cannot
// take it (write_final_song_status), and removes the song folder when it is left empty. Whole
// files written are not removed: the caller's rollback decides about the row and the cache
// folder.
//
// One writer per song folder: while another import or reprocess holds the hash
// (song_claims.hpp), an import that would write is refused with kSongAlreadyProcessing before
// anything is written (a "ready" song is still returned). A hash of another form (CacheDir's
// error) and audio with sample rate 0 ("audio has no sample rate") are refused the same way.
//
// Runs on the calling thread; `db` is used under its own mutex, `pipeline` exclusively.
std::expected<db::SongRecord, ImportError> import_song(db::Database& db, Pipeline& pipeline, std::string_view hash,
                                                       std::string_view title,
                                                       std::optional<std::string_view> source_path,
                                                       const StereoAudio<double>& audio,
                                                       const std::filesystem::path& cache_root,
                                                       const CancelFlag& cancel);

// import_song with the given analysis run in place of run_full_pipeline.
std::expected<db::SongRecord, ImportError> import_song_with_run(db::Database& db, const PipelineRun& run,
                                                                std::string_view hash, std::string_view title,
                                                                std::optional<std::string_view> source_path,
                                                                const StereoAudio<double>& audio,
                                                                const std::filesystem::path& cache_root,
                                                                const CancelFlag& cancel);

// import_song for a job that claimed the song's hash itself (claim_song), before it looked at
// the library and the cache folder: the song is `claim.hash()`, and the claim is not taken
// again. Otherwise the same in every respect.
std::expected<db::SongRecord, ImportError> import_claimed_song(db::Database& db, Pipeline& pipeline,
                                                               const SongClaim& claim, std::string_view title,
                                                               std::optional<std::string_view> source_path,
                                                               const StereoAudio<double>& audio,
                                                               const std::filesystem::path& cache_root,
                                                               const CancelFlag& cancel);

// The analysis row of a finished run (the import's and the reprocess's): the key's primary
// label and, when the key analysis ranked any, the first candidate's tonic, scale and
// confidence; the tempo; the current time; the document `analysis_json` made of `result`; and
// the result's chords as chord-list JSON.
db::AnalysisUpdate analysis_update(const PipelineResult& result, std::string analysis_json);

}  // namespace kivo::core
