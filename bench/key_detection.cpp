// Key detection on a 4-minute song whose 120 chords all last 2 s and are major or minor, so every
// one of them is checked against the audio: the worst case of the per-chord signal analysis.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "kivo/analysis/key_detection.hpp"
#include "kivo/theory/pitch.hpp"

namespace {

constexpr double kSongSeconds = 240.0;
constexpr std::size_t kChords = 120;

struct Song {
  std::vector<kivo::analysis::ChordEvent> chords;
  std::vector<float> samples;
};

// C, Am, F, G repeated, each chord 2 s, over a sum of the matching triads' sines.
const Song& song() {
  static const Song instance = [] {
    Song s;
    struct Triad {
      const char* label;
      int pitches[3];
    };
    constexpr Triad progression[] = {
        {"C", {60, 64, 67}}, {"Am", {57, 60, 64}}, {"F", {53, 57, 60}}, {"G", {55, 59, 62}}};
    const double seconds_per_chord = kSongSeconds / kChords;
    const auto per_chord = static_cast<std::size_t>(seconds_per_chord * kivo::analysis::kAnalysisRate);
    s.samples.resize(per_chord * kChords);
    for (std::size_t c = 0; c < kChords; ++c) {
      const Triad& triad = progression[c % 4];
      s.chords.push_back({triad.label, c * seconds_per_chord, (c + 1) * seconds_per_chord});
      for (std::size_t i = 0; i < per_chord; ++i) {
        double value = 0;
        for (const int pitch : triad.pitches) {
          const double hz = kivo::theory::midi_to_hz(pitch);
          value += 0.2 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / kivo::analysis::kAnalysisRate);
        }
        s.samples[c * per_chord + i] = static_cast<float>(value);
      }
    }
    return s;
  }();
  return instance;
}

void detect_key_chord_path(benchmark::State& state) {
  const Song& s = song();
  for (auto _ : state) {
    benchmark::DoNotOptimize(kivo::analysis::detect_key_refined(s.chords, std::nullopt, std::nullopt, s.samples));
  }
  state.counters["x_realtime"] =
      benchmark::Counter(kSongSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(detect_key_chord_path)->Unit(benchmark::kMillisecond)->UseRealTime();

void detect_key_note_path(benchmark::State& state) {
  const Song& s = song();
  kivo::analysis::PitchProfile notes{};
  for (const int pc : {0, 2, 4, 5, 7, 9, 11}) notes[pc] = 1.0 / 7.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kivo::analysis::detect_key_refined(s.chords, notes, notes, s.samples));
  }
}
BENCHMARK(detect_key_note_path)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same without audio: everything but the third check.
void detect_key_without_audio(benchmark::State& state) {
  const Song& s = song();
  for (auto _ : state) {
    benchmark::DoNotOptimize(kivo::analysis::detect_key_refined(s.chords, std::nullopt, std::nullopt, {}));
  }
}
BENCHMARK(detect_key_without_audio)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
