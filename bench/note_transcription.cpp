// Note transcription: the note tracker on a dense 4-minute activation map, and 30 seconds
// of audio through the stand-in note model.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "kivo/analysis/note_transcription.hpp"
#include "kivo/theory/pitch.hpp"

namespace {

using namespace kivo::analysis;

// 20,640 frames (4 minutes at 86 per second) with about 5,000 overlapping blobs of
// activity, half of them with an onset.
struct DenseMaps {
  // Comes first because the sizes of both maps are computed from it. The maps are stored frame by
  // frame: pitch p of frame t is at t * kNotePitches + p.
  std::size_t frames = 20'640;
  std::vector<float> activity = std::vector<float>(frames * kNotePitches, 0.05f);
  std::vector<float> onsets = std::vector<float>(frames * kNotePitches, 0.0f);
};

DenseMaps dense_maps() {
  DenseMaps maps;
  std::uint32_t seed = 2024;
  // A linear congruential generator that relies on unsigned wrap-around. The low 8 bits are
  // dropped because they repeat with short periods; the result lies in 0 to range - 1.
  auto next = [&](std::uint32_t range) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % range;
  };
  for (int blob = 0; blob < 5'000; ++blob) {
    const std::size_t pitch = next(88);
    const std::size_t start = next(static_cast<std::uint32_t>(maps.frames - 1));
    const std::size_t length = 4 + next(60);
    // Levels run from 0.31 to 0.98, all above the 0.05 background.
    const float level = 0.31f + 0.01f * static_cast<float>(next(68));
    // Blobs near the end are clipped: one starting at frame 20,638 fills only two frames, whatever
    // its length. Where blobs overlap on a pitch, the later one overwrites the earlier.
    for (std::size_t t = start; t < std::min(maps.frames, start + length); ++t)
      maps.activity[t * kNotePitches + pitch] = level;
    // The onset marks only the blob's first frame, with a value from 0.60 to 0.99.
    if (next(2) == 0) maps.onsets[start * kNotePitches + pitch] = 0.6f + 0.01f * static_cast<float>(next(40));
  }
  return maps;
}

void note_tracker_four_minutes(benchmark::State& state) {
  const auto maps = dense_maps();
  std::size_t notes = 0;
  for (auto _ : state) {
    auto found = notes_from_maps(maps.activity, maps.onsets, maps.frames);
    notes = found.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["notes"] = static_cast<double>(notes);
}
BENCHMARK(note_tracker_four_minutes)->Unit(benchmark::kMillisecond);

void transcribe_thirty_seconds(benchmark::State& state) {
  // Opened before the loop, so loading the model is not measured.
  auto session = open_model_session(std::string(KIVO_STANDIN_MODELS_DIR) + "/basic_pitch_nmp.onnx");
  if (!session) {
    state.SkipWithError(session.error().c_str());
    return;
  }
  std::vector<double> audio(30 * 22050, 0.0);
  for (std::size_t i = 0; i < audio.size(); ++i) {
    const double t = static_cast<double>(i) / 22050.0;
    // The tone rises by two semitones each second and starts over after six: at 7.5 s, 7 % 6 is 1,
    // giving pitch 62.
    const int midi = 60 + 2 * (static_cast<int>(t) % 6);
    audio[i] = 0.3 * std::sin(2 * std::numbers::pi * kivo::theory::midi_to_hz(midi) * t);
  }
  std::size_t notes = 0;
  for (auto _ : state) {
    auto found = transcribe_notes(**session, audio);
    notes = found->size();
  }
  state.counters["notes"] = static_cast<double>(notes);
  // Derived from the sample count alone, not from what the run returned.
  state.counters["windows"] = static_cast<double>(note_window_count(audio.size()));
}
BENCHMARK(transcribe_thirty_seconds)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
