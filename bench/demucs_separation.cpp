// separate_demucs on 4 minutes of stereo audio with the band-split hybrid stand-in: wall
// time, real-time factor (audio seconds per second of work) and the process's peak memory.
// Goal: peak under 0.8 GB.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

#include "kivo/analysis/demucs_inference.hpp"

namespace {

using namespace kivo::analysis;

constexpr std::size_t kSamples = 44'100 * 240;

void separate_demucs_4min(benchmark::State& state) {
  std::vector<double> left(kSamples), right(kSamples);
  for (std::size_t i = 0; i < kSamples; ++i) {
    const double t = static_cast<double>(i) / 44'100.0;
    left[i] = 0.3 * std::sin(2 * std::numbers::pi * 220 * t) + 0.2 * std::sin(2 * std::numbers::pi * 3000 * t);
    right[i] = 0.3 * std::sin(2 * std::numbers::pi * 330 * t) - 0.2 * std::sin(2 * std::numbers::pi * 2000 * t);
  }
  auto session = open_model_session(KIVO_STANDIN_MODELS_DIR "/demucs_htdemucs.onnx");
  if (!session) {
    state.SkipWithError("stand-in models missing");
    return;
  }
  double seconds = 0.0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    auto stems = separate_demucs(left, right, **session);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (!stems) state.SkipWithError(stems.error().c_str());
    benchmark::DoNotOptimize(stems);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["input_mb"] = 2.0 * kSamples * sizeof(double) / (1024.0 * 1024.0);
  state.counters["realtime_factor"] = 240.0 * static_cast<double>(state.iterations()) / seconds;
}
BENCHMARK(separate_demucs_4min)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
