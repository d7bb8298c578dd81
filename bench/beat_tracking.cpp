// Beat tracking: the decoder on an hour of frames at the widest tempo range (time and peak
// heap), the spectrogram of one chunk, a 4-minute song through the stand-in model, and a
// tempo sweep 60..200 BPM over activations with peaks 3..5 frames wide, counting the
// tempi that come out halved, thirded or doubled.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cmath>
#include <numbers>

#include "heap_counter.hpp"
#include "kivo/analysis/beat_detection.hpp"
#include "kivo/analysis/beat_spectrogram.hpp"
#include "kivo/analysis/dbn/decode.hpp"

namespace {

using namespace kivo::analysis;

// Builds inputs whose tempo is known and runs the beat code on them at four depths.
// realistic_activations makes probability curves for the two benchmarks that skip the model, the
// long decode and the tempo sweep, while click_track makes audio for the spectrogram and the full
// detection. Inputs are built from fixed seeds and formulas, so repeated runs see the same data.
// Results leave through the benchmark counters and, for the sweep, a label naming the wrong tempi.
constexpr double kRate = 22050.0;

// Beat and downbeat probabilities with Gaussian peaks of width `sigma` frames at a steady
// tempo (fractional periods allowed), downbeats every fourth beat, and a noisy floor.
BeatActivations realistic_activations(double bpm, std::size_t frames, double sigma, std::uint32_t seed) {
  BeatActivations a{std::vector<double>(frames), std::vector<double>(frames)};
  for (std::size_t t = 0; t < frames; ++t) {
    // A linear congruential step that relies on unsigned wrap-around at 2^32. The top 24 bits
    // divided by 2^24 give 0 to just under 1, so the beat floor lies between 0.01 and 0.04.
    seed = seed * 1664525u + 1013904223u;
    a.beat[t] = 0.01 + 0.03 * static_cast<double>(seed >> 8) / 16777216.0;
    a.downbeat[t] = 0.01;
  }
  const double period = 60.0 * kBeatFps / bpm;
  std::size_t index = 0;
  // The centre stays fractional from beat to beat, so peaks fall between frames as well as on them
  // and the tempo does not drift through rounding.
  for (double centre = 7.3; centre < static_cast<double>(frames); centre += period, ++index) {
    const bool down = index % 4 == 0;
    // Clamped before the cast because a negative double has no valid unsigned value; with the
    // first centre at 7.3 that would happen for a sigma above 1.825. With sigma 0.9 the first peak
    // covers frames 3 to 10.
    const auto from = static_cast<std::size_t>(std::max(0.0, centre - 4 * sigma));
    const auto to = std::min(frames, static_cast<std::size_t>(centre + 4 * sigma) + 1);
    for (std::size_t t = from; t < to; ++t) {
      const double shape = std::exp(-0.5 * std::pow((static_cast<double>(t) - centre) / sigma, 2));
      // Taking the maximum keeps the noise floor under the tails and lets neighbouring peaks
      // overlap without adding up beyond 0.9.
      a.beat[t] = std::max(a.beat[t], (down ? 0.9 : 0.7) * shape);
      if (down) a.downbeat[t] = std::max(a.downbeat[t], 0.8 * shape);
    }
  }
  return a;
}

void decode_hour_widest_range(benchmark::State& state) {
  const auto frames = static_cast<std::size_t>(state.range(0));
  const auto curves = realistic_activations(123.0, frames, 0.9, 7);
  const DbnConfig config = dbn_config_default();
  std::size_t beats = 0;
  std::size_t peak = 0;
  for (auto _ : state) {
    // The curves and config are already live here, so subtracting this value from the peak leaves
    // what the decode itself added. It has to run right before the decode, or earlier allocations
    // would count towards the peak.
    const std::size_t before = heap_counter::restart_peak();
    auto decoded = decode_dbn(curves.beat, curves.downbeat, config);
    peak = heap_counter::peak.load() - before;
    beats = decoded->size();
    benchmark::DoNotOptimize(decoded);
  }
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["beats"] = static_cast<double>(beats);
  state.counters["peak_heap_MB"] = static_cast<double>(peak) / 1e6;
}
// The two lengths differ by a factor of 12, which shows how time and heap grow with the number of
// frames.
BENCHMARK(decode_hour_widest_range)->Arg(15'000)->Arg(180'000)->Unit(benchmark::kMillisecond)->Iterations(1);

std::vector<double> click_track(double seconds, double bpm) {
  std::vector<double> audio(static_cast<std::size_t>(seconds * kRate), 0.0);
  const auto burst = static_cast<std::size_t>(0.02 * kRate);
  std::size_t index = 0;
  // Times are computed from the index instead of being summed, so rounding errors do not build up.
  // Stopping 0.05 s before the end leaves room for the 0.02 s burst, which keeps start + i inside
  // the buffer.
  for (double t = 0.5; t < seconds - 0.05; t = 0.5 + 60.0 / bpm * static_cast<double>(++index)) {
    const auto start = static_cast<std::size_t>(t * kRate);
    for (std::size_t i = 0; i < burst; ++i) {
      // A raised cosine that starts at zero and returns close to it, so a burst has no hard edge
      // that would spread energy over all frequencies.
      const double envelope = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / burst);
      double value = std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / kRate);
      // Bursts 0, 4, 8 and so on get a second, higher tone that marks the downbeat. The two tones
      // sum to at most 2, which the factor 0.5 below brings back to 1.
      if (index % 4 == 0) value += std::sin(2 * std::numbers::pi * 8000.0 * static_cast<double>(i) / kRate);
      audio[start + i] += 0.5 * envelope * value;
    }
  }
  return audio;
}

void spectrogram_one_chunk(benchmark::State& state) {
  const auto audio = click_track(30.0, 120.0);
  for (auto _ : state) benchmark::DoNotOptimize(beat_log_mel(audio));
}
BENCHMARK(spectrogram_one_chunk)->Unit(benchmark::kMillisecond);

void detect_beats_four_minutes(benchmark::State& state) {
  // Opened before the timed loop, so loading the model is not part of the result.
  auto session = open_model_session(std::string(KIVO_STANDIN_MODELS_DIR) + "/beat_this_int8.onnx");
  if (!session) {
    state.SkipWithError(session.error().c_str());
    return;
  }
  const auto audio = click_track(240.0, 120.0);
  double bpm = 0;
  std::size_t beats = 0;
  for (auto _ : state) {
    auto result = detect_beats_onnx(**session, audio);
    bpm = result->bpm;
    beats = result->beats.size();
  }
  state.counters["bpm"] = bpm;
  state.counters["beats"] = static_cast<double>(beats);
}
BENCHMARK(detect_beats_four_minutes)->Unit(benchmark::kMillisecond)->Iterations(2);

// The outcomes index the counts array and kOutcomes is its size, so kOutcomes must stay last and
// the values must stay consecutive from 0.
enum Outcome { Right, Halved, Thirded, Doubled, Other, kOutcomes };

// Compares the ratio with each target within 3 percent of that target, so 0.5 accepts 0.485 to
// 0.515. The bands do not overlap, so the order of the tests does not matter. A found 40 for a
// true 120 is Thirded, and 90 for 120 matches no band and is Other.
Outcome classify(double found, double truth) {
  const double ratio = found / truth;
  auto near = [&](double r) { return std::abs(ratio - r) < 0.03 * r; };
  if (near(1.0)) return Right;
  if (near(0.5)) return Halved;
  if (near(1.0 / 3.0)) return Thirded;
  if (near(2.0)) return Doubled;
  return Other;
}

void tempo_sweep(benchmark::State& state) {
  std::array<int, kOutcomes> counts{};
  std::string wrong;
  for (auto _ : state) {
    // Cleared per iteration so that the counters describe one sweep and add up to its 141 tempi.
    counts = {};
    wrong.clear();
    for (int bpm = 60; bpm <= 200; ++bpm) {
      // The width cycles with the tempo: 60 gets 0.7, 61 gets 0.925, 62 gets 1.15, then 63 starts
      // again.
      const double sigma = 0.7 + 0.225 * (bpm % 3);  // peaks about 3, 4 and 5 frames wide
      const auto curves = realistic_activations(bpm, 4500, sigma, static_cast<std::uint32_t>(bpm));
      const auto result = beats_from_activations(curves);
      const auto outcome = classify(result->bpm, bpm);
      ++counts[outcome];
      if (outcome != Right) wrong += fmt::format(" {}->{:.1f}", bpm, result->bpm);
    }
  }
  state.counters["right"] = counts[Right];
  state.counters["halved"] = counts[Halved];
  state.counters["thirded"] = counts[Thirded];
  state.counters["doubled"] = counts[Doubled];
  state.counters["other"] = counts[Other];
  // The label is cut at 400 characters and may lose the highest tempi, while the counters above
  // still include them.
  state.SetLabel(wrong.empty() ? "all right" : "wrong:" + wrong.substr(0, 400));
}
BENCHMARK(tempo_sweep)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
