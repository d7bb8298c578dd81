// The whole analysis of a 4-minute generated song (the tests' clicks over changing triads,
// 44,100 Hz stereo) through the stand-in models: the run's own stage timings, the time of every
// analysis call (the CQT chroma and the chord alignment fall into no stage timing), the
// building of the mono mixes, and the peak heap and resident memory. The label of the full
// run names the slowest stage that runs no model.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <map>

#include "heap_counter.hpp"
#include "kivo/analysis/rates.hpp"
#include "kivo/analysis/resample_linear.hpp"
#include "kivo/core/mono_mix.hpp"
#include "kivo/core/pipeline.hpp"
#include "kivo/core/pipeline_analyses.hpp"
#include "kivo/testing/generated_song.hpp"
#include "peak_memory.hpp"

namespace {

using namespace kivo::core;
using kivo::analysis::kAnalysisRate;
using kivo::analysis::kSongRate;
using kivo::analysis::resample_linear;
using Clock = std::chrono::steady_clock;

// 119 bars of clicks over changing triads at 120 BPM: 239.5 s.
const kivo::testing::GeneratedSong& four_minute_song() {
  static const auto song = kivo::testing::generated_song(119);
  return song;
}

// Wraps an analysis so that each call adds its wall time to `seconds`.
template <class R, class... Args>
std::function<R(Args...)> timed(std::function<R(Args...)> analysis, double& seconds) {
  return [analysis = std::move(analysis), &seconds](Args... args) -> R {
    const auto start = Clock::now();
    R result = analysis(std::forward<Args>(args)...);
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    return result;
  };
}

void full_run_four_minutes(benchmark::State& state) {
  const auto separation = state.range(0) == 0 ? SeparationBackend::Spleeter : SeparationBackend::Demucs;
  const auto chords = state.range(1) == 0 ? ChordBackend::Crema : ChordBackend::Btc;
  const auto& song = four_minute_song();

  std::map<std::string, double> calls;
  auto analyses = default_pipeline_analyses();
  analyses.separate_spleeter = timed(analyses.separate_spleeter, calls["separate_spleeter"]);
  analyses.separate_demucs = timed(analyses.separate_demucs, calls["separate_demucs"]);
  analyses.detect_beats = timed(analyses.detect_beats, calls["detect_beats"]);
  analyses.detect_chords_crema = timed(analyses.detect_chords_crema, calls["detect_chords_crema"]);
  analyses.detect_chords_btc = timed(analyses.detect_chords_btc, calls["detect_chords_btc"]);
  analyses.transcribe_notes = timed(analyses.transcribe_notes, calls["transcribe_notes"]);
  analyses.smooth_chords_by_beats = timed(analyses.smooth_chords_by_beats, calls["smooth_chords_by_beats"]);
  analyses.chroma_cqt = timed(analyses.chroma_cqt, calls["chroma_cqt"]);
  analyses.detect_key_refined = timed(analyses.detect_key_refined, calls["detect_key_refined"]);
  analyses.align_chords_to_beats = timed(analyses.align_chords_to_beats, calls["align_chords_to_beats"]);
  analyses.beat_sync_chroma = timed(analyses.beat_sync_chroma, calls["beat_sync_chroma"]);
  const std::vector<std::string> model_free = {"chroma_cqt", "detect_key_refined", "align_chords_to_beats",
                                               "beat_sync_chroma", "smooth_chords_by_beats"};

  const auto config = PipelineConfig{ModelPaths::in_dir(KIVO_STANDIN_MODELS_DIR), "/cache", separation, chords};
  NullProgressSink sink;
  CancelFlag cancel{false};
  PipelineResult result;
  double total = 0.0;
  heap_counter::restart_peak();
  for (auto _ : state) {
    for (auto& [name, seconds] : calls) seconds = 0.0;
    auto pipeline = pipeline_with_analyses(config, analyses);
    const auto start = Clock::now();
    auto run = run_full_pipeline(pipeline, song.left, song.right, 44100, sink, cancel);
    total = std::chrono::duration<double>(Clock::now() - start).count();
    if (!run) {
      state.SkipWithError(run.error().text().c_str());
      return;
    }
    result = std::move(run->first);
  }
  for (const auto& timing : result.stage_timings) state.counters["stage_" + timing.name + "_s"] = timing.seconds;
  std::string slowest;
  for (const auto& [name, seconds] : calls) {
    if (seconds == 0.0) continue;
    state.counters["call_" + name + "_s"] = seconds;
    const bool free_of_models = std::ranges::find(model_free, name) != model_free.end();
    if (free_of_models && (slowest.empty() || seconds > calls[slowest])) slowest = name;
  }
  state.counters["total_s"] = total;
  state.counters["beats"] = static_cast<double>(result.beat_times.size());
  state.counters["chords"] = static_cast<double>(result.chords.size());
  state.counters["peak_heap_MB"] = static_cast<double>(heap_counter::peak.load()) / 1e6;
  state.counters["peak_rss_MB"] = peak_resident_mb();
  state.SetLabel(fmt::format("{} | slowest stage without a model: {} {:.2f} s", result.key.primary, slowest,
                             slowest.empty() ? 0.0 : calls[slowest]));
}
BENCHMARK(full_run_four_minutes)
    ->ArgNames({"demucs", "btc"})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// The run's own signal work on the same song: the input mix and its 22,050 Hz version, the
// instrumental mix and its 22,050 Hz version (as in a 44,100 Hz run).
void input_mixes_four_minutes(benchmark::State& state) {
  const auto& song = four_minute_song();
  for (auto _ : state) {
    const auto input = mix_to_mono(song.left, song.right);
    benchmark::DoNotOptimize(resample_linear(input, kSongRate, kAnalysisRate));
    const auto instrumental = mix_to_mono(song.left, song.right);
    benchmark::DoNotOptimize(resample_linear(instrumental, kSongRate, kAnalysisRate));
  }
}
BENCHMARK(input_mixes_four_minutes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
