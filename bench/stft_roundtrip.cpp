// The separators' transform pair on 4 minutes of mono audio at 44,100 Hz: a whole spectrogram
// there and back, and the frame-by-frame form the separators use. Goal: under 0.5 s.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "kivo/analysis/stft.hpp"
#include "peak_memory.hpp"

namespace {

using namespace kivo::analysis;

constexpr std::size_t kSamples = 44'100 * 240;

std::vector<double> song() {
  std::vector<double> x(kSamples);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.3 * std::sin(0.0627 * static_cast<double>(i));
  return x;
}

void report(benchmark::State& state) {
  state.counters["peak_rss_mb"] = peak_resident_mb();
  state.counters["audio_s"] = static_cast<double>(kSamples) / 44'100.0;
}

void streaming_round_trip(benchmark::State& state) {
  const auto x = song();
  std::vector<Complex> bins(kStftBins);
  for (auto _ : state) {
    StftSynthesis synthesis(stft_frame_count(x.size()));
    for (std::size_t f = 0; f < stft_frame_count(x.size()); ++f) {
      stft_frame(x, f, bins);
      synthesis.add_frame(bins);
    }
    benchmark::DoNotOptimize(std::move(synthesis).finish());
  }
  report(state);
}
BENCHMARK(streaming_round_trip)->Unit(benchmark::kMillisecond)->Iterations(3);

void whole_spectrogram_round_trip(benchmark::State& state) {
  const auto x = song();
  for (auto _ : state) {
    auto spectrogram = stft(x);
    benchmark::DoNotOptimize(istft(*spectrogram));
  }
  report(state);
}
BENCHMARK(whole_spectrogram_round_trip)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
