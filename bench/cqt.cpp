// Constant-Q transforms of a 4-minute song: the chroma at 22,050 Hz and one layer of the CREMA
// stack at 44,100 Hz. Prints the time per song and the real-time factor (audio s / compute s).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "kivo/analysis/librosa_cqt.hpp"

namespace {

constexpr double kSongSeconds = 240.0;

// A chord of three tones over a little noise.
std::vector<double> song(double rate) {
  const auto n = static_cast<std::size_t>(kSongSeconds * rate);
  std::vector<double> x(n);
  std::uint32_t state = 1;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    state = state * 1664525u + 1013904223u;
    x[i] = 0.3 * std::sin(2 * std::numbers::pi * 261.63 * t) + 0.2 * std::sin(2 * std::numbers::pi * 329.63 * t) +
           0.2 * std::sin(2 * std::numbers::pi * 392.0 * t) +
           0.05 * (static_cast<double>(state >> 8) / 16777216.0 - 0.5);
  }
  return x;
}

void chroma_4_minutes(benchmark::State& state) {
  const std::vector<double> x = song(22050);
  for (auto _ : state) benchmark::DoNotOptimize(kivo::analysis::chroma_cqt(x));
  state.counters["realtime_x"] =
      benchmark::Counter(kSongSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(chroma_4_minutes)->Unit(benchmark::kMillisecond)->UseRealTime();

void crema_layer_4_minutes(benchmark::State& state) {
  const std::vector<double> x = song(44100);
  const auto config = kivo::analysis::crema_cqt_config(1);
  for (auto _ : state) benchmark::DoNotOptimize(kivo::analysis::cqt(x, 44100, config));
  state.counters["realtime_x"] =
      benchmark::Counter(kSongSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(crema_layer_4_minutes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
