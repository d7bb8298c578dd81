#pragma once
// Records that the analysis produces and the pipeline, the cache files and the back end share.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kivo/theory/chord_event.hpp"

namespace kivo::analysis {

using theory::ChordEvent;

// Beat times in seconds, ascending; `downbeats` is always left empty by the beat tracker;
// `bpm` is 60 / median beat interval, 120 with fewer than two beats.
struct BeatResult {
  std::vector<double> beats;
  std::vector<double> downbeats;
  double bpm = 120.0;
};

// One transcribed note: seconds, mean activity 0..1, MIDI pitch 21..108.
struct Note {
  double start = 0.0;
  double end = 0.0;
  float amplitude = 0.0f;
  std::uint8_t midi_pitch = 0;

  bool operator==(const Note&) const = default;
};

// Fields in the order of their JSON keys.
struct KeyCandidate {
  std::string root;
  std::uint8_t root_pc = 0;
  std::string scale;
  double score = 0.0;
  double chroma_score = 0.0;
  double tonal_score = 0.0;
  double practice_score = 0.0;
  double confidence = 0.0;
  std::string family;

  bool operator==(const KeyCandidate&) const = default;
};

struct RelativeKey {
  std::string root;
  std::string scale;

  bool operator==(const RelativeKey&) const = default;
};

// At most three candidates, best first.
struct KeyAnalysis {
  std::vector<KeyCandidate> results;
  std::string primary;
  std::optional<std::string> secondary;
  std::vector<RelativeKey> relatives;

  bool operator==(const KeyAnalysis&) const = default;
};

struct KeyResult {
  KeyAnalysis analysis;
  std::vector<ChordEvent> chords;
};

// One row per beat, twelve pitch classes (C = 0), each row of Euclidean length 1 or all zeros.
using BeatChromaRow = std::array<double, 12>;
using BeatChromaMatrix = std::vector<BeatChromaRow>;

// Separated stems: four channels of samples at the rate of the separated audio (44,100 Hz).
struct Stems {
  std::vector<double> vocals_left;
  std::vector<double> vocals_right;
  std::vector<double> instrumental_left;
  std::vector<double> instrumental_right;
};

}  // namespace kivo::analysis
