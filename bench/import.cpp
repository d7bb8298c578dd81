// Importing a generated four-minute song end to end with the stand-in models, the way the
// file import job does it: hash the file, decode it, then import_song (original.flac, the
// pipeline, the stems, the analysis files and rows). Reports each step's seconds and share:
// hashing, decoding, pipeline, FLAC writing (the original and both stems, timed on the same
// audio), the two analysis files (timed the same way) and what remains of the import's time:
// the library look-up, row, status writes and analysis row with its JSON texts, the folder
// creation and releasing the stems. Also the process's peak memory, the median import's speed
// in multiples of real time and the processor time it used (in cores: processor seconds per
// wall second). Runs with the stand-in and the default models, each with both model pairs
// (mask separator and CREMA, hybrid separator and BTC). The input is a 44,100 Hz FLAC file,
// so decoding does not resample.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench_folder.hpp"
#include "kivo/core/audio_decode.hpp"
#include "kivo/core/cache_files.hpp"
#include "kivo/core/file_hash.hpp"
#include "kivo/core/flac_writer.hpp"
#include "kivo/core/import.hpp"
#include "kivo/core/pipeline.hpp"
#include "kivo/core/resample.hpp"
#include "kivo/db/database.hpp"
#include "kivo/testing/generated_song.hpp"
#include "peak_memory.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kRate = 44100;
constexpr double kSongSeconds = 239.5;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// User and system processor seconds of the whole process so far.
double processor_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * t.tv_usec; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

// The song as a FLAC file in the benchmark's folder, written once per run.
struct SongFile {
  SongFile() {
    // 119 bars of clicks over changing triads at 120 BPM: 239.5 s.
    const auto audio = kivo::testing::generated_song(119);
    if (!kivo::core::write_flac_stereo16(song(), audio.left, audio.right, kRate)) std::abort();
  }
  fs::path song() const { return folder.path / "song.flac"; }

  BenchFolder folder{"import"};
};

void import_four_minute_song(benchmark::State& state) {
  static const SongFile file;
  const auto models =
      kivo::core::ModelPaths::in_dir(state.range(0) == 0 ? KIVO_STANDIN_MODELS_DIR : KIVO_DEFAULT_MODELS_DIR);
  const bool other_pair = state.range(1) == 1;
  const auto separation = other_pair ? kivo::core::SeparationBackend::Demucs : kivo::core::SeparationBackend::Spleeter;
  const auto chords = other_pair ? kivo::core::ChordBackend::Btc : kivo::core::ChordBackend::Crema;
  double hashing = 0, decoding = 0, pipeline_run = 0, importing = 0, flac_writing = 0, analysis_files = 0;
  double processor = 0;
  std::vector<double> import_seconds;
  int run_index = 0;
  for (auto _ : state) {
    const auto run_started = Clock::now();
    const double processor_started = processor_seconds();
    const auto data = file.folder.path / fmt::format("data-{}", run_index++);
    const auto cache_root = data / "cache";

    auto start = Clock::now();
    const auto hash = kivo::core::sha256_file(file.song());
    hashing += seconds_since(start);
    start = Clock::now();
    const auto audio = kivo::core::load_audio_44k(file.song());
    decoding += seconds_since(start);
    auto db = kivo::db::open_database(data / "library.db");
    if (!hash || !audio || !db) std::abort();

    auto pipeline = kivo::core::pipeline_new({models, cache_root, separation, chords});
    std::optional<kivo::core::PipelineResult> analysis;
    const kivo::core::PipelineRun timed_run = [&](std::span<const double> left, std::span<const double> right,
                                                  std::uint32_t rate, kivo::core::ProgressSink& progress,
                                                  const kivo::core::CancelFlag& cancel) {
      const auto run_start = Clock::now();
      auto result = kivo::core::run_full_pipeline(pipeline, left, right, rate, progress, cancel);
      pipeline_run += seconds_since(run_start);
      if (result) analysis = result->first;
      return result;
    };
    kivo::core::CancelFlag cancel{false};
    start = Clock::now();
    const auto song = kivo::core::import_song_with_run(*db, timed_run, *hash, "song", file.song().string(), *audio,
                                                       cache_root, cancel);
    importing += seconds_since(start);
    import_seconds.push_back(seconds_since(run_started));
    processor += processor_seconds() - processor_started;
    if (!song || !analysis) {
      state.SkipWithError(song ? "no pipeline result" : song.error().text().c_str());
      break;
    }

    // The files again, timed alone; the stems are read back from the import's files.
    const auto vocals = kivo::core::load_audio_f64(cache_root / *hash / "vocals.flac");
    const auto instrumental = kivo::core::load_audio_f64(cache_root / *hash / "instrumental.flac");
    if (!vocals || !instrumental) std::abort();
    const kivo::analysis::Stems stems{vocals->left, vocals->right, instrumental->left, instrumental->right};
    start = Clock::now();
    if (!kivo::core::write_flac_stereo16(data / "original.flac", audio->left, audio->right, kRate) ||
        !kivo::core::save_stems(data, stems, kRate)) {
      std::abort();
    }
    flac_writing += seconds_since(start);
    start = Clock::now();
    if (!kivo::core::write_cache_metadata(data, *analysis) ||
        !kivo::core::write_beat_chroma(data, analysis->beat_chroma)) {
      std::abort();
    }
    analysis_files += seconds_since(start);
    state.PauseTiming();
    fs::remove_all(data);
    state.ResumeTiming();
  }
  const double runs = static_cast<double>(run_index);
  const double database = importing - pipeline_run - flac_writing - analysis_files;
  const double total = hashing + decoding + importing;
  state.counters["total_s"] = total / runs;
  state.counters["median_s"] = median(import_seconds);
  state.counters["realtime_x"] = kSongSeconds / median(import_seconds);
  state.counters["cpu_cores"] = processor / total;
  state.counters["peak_rss_mb"] = peak_resident_mb();
  state.counters["hash_s"] = hashing / runs;
  state.counters["decode_s"] = decoding / runs;
  state.counters["pipeline_s"] = pipeline_run / runs;
  state.counters["flac_s"] = flac_writing / runs;
  state.counters["analysis_files_s"] = analysis_files / runs;
  state.counters["db_and_rest_s"] = database / runs;
  state.counters["hash_pct"] = 100.0 * hashing / total;
  state.counters["decode_pct"] = 100.0 * decoding / total;
  state.counters["pipeline_pct"] = 100.0 * pipeline_run / total;
  state.counters["flac_pct"] = 100.0 * flac_writing / total;
  state.counters["analysis_files_pct"] = 100.0 * analysis_files / total;
  state.counters["db_and_rest_pct"] = 100.0 * database / total;
}
BENCHMARK(import_four_minute_song)
    ->ArgNames({"default_models", "demucs_btc"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kSecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
