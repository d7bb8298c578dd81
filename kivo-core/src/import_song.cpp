/*
 * Imports a song with the full pipeline by wrapping run_full_pipeline in a PipelineRun and handing
 * it to import_song_with_run, which does the claiming, the storing and the status changes.
 */
#include "kivo/core/import.hpp"

namespace kivo::core {

std::expected<db::SongRecord, ImportError> import_song(db::Database& db, Pipeline& pipeline, std::string_view hash,
                                                       std::string_view title,
                                                       std::optional<std::string_view> source_path,
                                                       const StereoAudio<double>& audio,
                                                       const std::filesystem::path& cache_root,
                                                       const CancelFlag& cancel) {
  // Holds the pipeline by reference, which is enough because the run is a local that ends with
  // this call.
  const PipelineRun run = [&pipeline](std::span<const double> left, std::span<const double> right,
                                      std::uint32_t sample_rate, ProgressSink& progress, const CancelFlag& flag) {
    return run_full_pipeline(pipeline, left, right, sample_rate, progress, flag);
  };
  return import_song_with_run(db, run, hash, title, source_path, audio, cache_root, cancel);
}

}  // namespace kivo::core
