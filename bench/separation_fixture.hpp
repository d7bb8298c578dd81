#pragma once
// What both separation benchmarks share: 4 minutes of stereo audio, the stand-in sessions, and
// the measurement of wall time, real-time factor and the process's peak memory. Each separator
// runs in its own program so that its peak memory is its own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <expected>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "kivo/analysis/model_session.hpp"
#include "kivo/analysis/types.hpp"
#include "peak_memory.hpp"

namespace separation_bench {

using namespace kivo::analysis;

constexpr std::size_t kSamples = 44'100 * 240;

struct StereoSong {
  std::vector<double> left = std::vector<double>(kSamples);
  std::vector<double> right = std::vector<double>(kSamples);
};

// Low tones for the instrumental band, high ones for the vocal band.
inline const StereoSong& song() {
  static const StereoSong built = [] {
    StereoSong s;
    for (std::size_t i = 0; i < kSamples; ++i) {
      const double t = static_cast<double>(i) / 44'100.0;
      s.left[i] = 0.3 * std::sin(2 * std::numbers::pi * 220 * t) + 0.2 * std::sin(2 * std::numbers::pi * 3000 * t);
      s.right[i] = 0.3 * std::sin(2 * std::numbers::pi * 330 * t) - 0.2 * std::sin(2 * std::numbers::pi * 2000 * t);
    }
    return s;
  }();
  return built;
}

using Separate = std::function<std::expected<Stems, std::string>(const StereoSong&)>;

inline void measure(benchmark::State& state, const Separate& separate) {
  const auto& input = song();
  double seconds = 0.0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    auto stems = separate(input);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (!stems) state.SkipWithError(stems.error().c_str());
    benchmark::DoNotOptimize(stems);
  }
  state.counters["peak_rss_mb"] = peak_resident_mb();
  state.counters["input_mb"] = 2.0 * kSamples * sizeof(double) / (1024.0 * 1024.0);
  state.counters["realtime_factor"] = 240.0 * static_cast<double>(state.iterations()) / seconds;
}

inline std::unique_ptr<ModelSession> open(benchmark::State& state, const char* file) {
  auto session = open_model_session(std::string(KIVO_STANDIN_MODELS_DIR "/") + file);
  if (!session) {
    state.SkipWithError(session.error().c_str());
    return nullptr;
  }
  return std::move(*session);
}

}  // namespace separation_bench
