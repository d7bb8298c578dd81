// Both chord recognisers on 4 minutes of changing sine triads through their stand-in models,
// and the beat-bucketed smoother on the BTC output. Prints the time per song and the
// real-time factor (audio s / compute s).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <expected>
#include <numbers>
#include <string>
#include <vector>

#include "kivo/analysis/btc_inference.hpp"
#include "kivo/analysis/chord_smooth.hpp"
#include "kivo/analysis/crema_inference.hpp"
#include "kivo/log/capture.hpp"

namespace {

using namespace kivo::analysis;

// Synthesises one song at the sample rate a recogniser takes, opens a model session and times
// recognition on it. run_recogniser holds the steps shared by the two recognisers, which pass in a
// small function that reduces their different results to a chord count. The smoothing benchmark
// instead runs the recogniser once up front and times only the work on its probabilities. Opening
// a model and building the audio stay outside the timed loops.
constexpr double kSongSeconds = 240.0;

// Two bars of each of C, Am, F, G7 at 120 BPM (4 s each), sines of amplitude 0.2, over a little noise.
std::vector<double> song(double rate) {
  static const std::vector<std::vector<double>> chords = {
      {130.81, 164.81, 196.00}, {220.00, 261.63, 329.63}, {174.61, 220.00, 261.63}, {196.00, 246.94, 293.66, 349.23}};
  const auto n = static_cast<std::size_t>(kSongSeconds * rate);
  std::vector<double> x(n);
  std::uint32_t state = 1;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    // The chord number is the count of whole 4 s blocks, wrapped at four. At t = 17.5 s that is 4
    // % 4 = 0, so the C chord returns after 16 s.
    const auto& chord = chords[static_cast<std::size_t>(t / 4.0) % chords.size()];
    double value = 0.0;
    // With four tones at most, the sum stays within 0.8, and the noise adds no more than 0.005.
    for (const double hz : chord) value += 0.2 * std::sin(2 * std::numbers::pi * hz * t);
    state = state * 1664525u + 1013904223u;
    // The top 24 bits scaled to 0..1 and centred give noise from -0.005 to 0.005. The generator
    // starts at the same state on each call, so the audio is repeatable.
    x[i] = value + 0.01 * (static_cast<double>(state >> 8) / 16777216.0 - 0.5);
  }
  return x;
}

// A null result means the benchmark has already been marked as failed with the reason, so the
// caller just returns.
std::unique_ptr<ModelSession> standin(benchmark::State& state, const char* file) {
  auto session = open_model_session(std::string(KIVO_STANDIN_MODELS_DIR) + "/" + file);
  if (!session) {
    state.SkipWithError(session.error().c_str());
    return nullptr;
  }
  return std::move(*session);
}

void set_realtime(benchmark::State& state) {
  // kIsRate divides the value by the elapsed time. Ten iterations in 20 s give 240 * 10 / 20 = 120
  // times real time.
  state.counters["realtime_x"] =
      benchmark::Counter(kSongSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Runs one recogniser over the song at `rate`; `recognise` answers the number of chords.
template <typename Recognise>
void run_recogniser(benchmark::State& state, const char* model, std::uint32_t rate, Recognise recognise) {
  auto session = standin(state, model);
  if (!session) return;
  const auto x = song(rate);
  kivo::log::ScopedCapture quiet;
  std::size_t chords = 0;
  for (auto _ : state) {
    auto counted = recognise(*session, x);
    // An error ends the benchmark here, before the counters are set, so a failed run reports no
    // speed.
    if (!counted) {
      state.SkipWithError(counted.error().c_str());
      return;
    }
    chords = *counted;
  }
  state.counters["chords"] = static_cast<double>(chords);
  set_realtime(state);
}

void crema_4_minutes(benchmark::State& state) {
  run_recogniser(state, "crema_chord.onnx", 44100,
                 [](ModelSession& session, const auto& x) -> std::expected<std::size_t, std::string> {
                   // The events are dropped after counting, so their release is part of the timed
                   // work.
                   auto events = detect_chords_crema(session, x);
                   if (!events) return std::unexpected(events.error());
                   return events->size();
                 });
}
BENCHMARK(crema_4_minutes)->Unit(benchmark::kMillisecond)->UseRealTime();

void btc_4_minutes(benchmark::State& state) {
  run_recogniser(state, "btc_chord.onnx", 22050,
                 [](ModelSession& session, const auto& x) -> std::expected<std::size_t, std::string> {
                   auto output = detect_chords_btc(session, x);
                   if (!output) return std::unexpected(output.error());
                   // This recogniser returns a structure with the events inside it, next to the
                   // probabilities the smoothing benchmark uses.
                   return output->events.size();
                 });
}
BENCHMARK(btc_4_minutes)->Unit(benchmark::kMillisecond)->UseRealTime();

void btc_smoothing_4_minutes(benchmark::State& state) {
  auto session = standin(state, "btc_chord.onnx");
  if (!session) return;
  kivo::log::ScopedCapture quiet;
  // Must outlive the loop below, which reads its probabilities and frame count on each pass.
  const auto output = detect_chords_btc(*session, song(22050));
  if (!output) {
    state.SkipWithError(output.error().c_str());
    return;
  }
  std::vector<double> beats;
  // Beats run from 0.5 to 239.5 s, 479 in all, matching the song's 120 BPM. Steps of 0.5 are exact
  // in binary, so the end test is not affected by rounding. A chord of the song spans eight of
  // them.
  for (double t = 0.5; t < kSongSeconds; t += 0.5) beats.push_back(t);
  std::size_t chords = 0;
  for (auto _ : state) {
    auto events = smooth_chords_by_beats(output->probabilities, output->frames, beats, kSongSeconds);
    // A failed smoothing does not stop the run; it shows up as a chord count of 0.
    chords = events ? events->size() : 0;
    benchmark::DoNotOptimize(events);
  }
  state.counters["chords"] = static_cast<double>(chords);
  set_realtime(state);
}
BENCHMARK(btc_smoothing_4_minutes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
