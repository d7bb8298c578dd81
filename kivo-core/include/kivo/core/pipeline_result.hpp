#pragma once
// The product of one analysis run. Its JSON form, without the beat-chroma matrix, is the
// analysis document.

#include <string>
#include <vector>

#include "kivo/analysis/types.hpp"

namespace kivo::core {

// Stage names: "separating", "beats", "chords", "transcription", "key", "chroma_similarity".
struct StageTiming {
  std::string name;
  double seconds = 0.0;
};

struct PipelineResult {
  double bpm = 120.0;
  std::vector<double> beat_times;
  std::vector<double> downbeat_times;
  std::vector<analysis::ChordEvent> chords;
  analysis::KeyAnalysis key;
  analysis::BeatChromaMatrix beat_chroma;
  std::vector<StageTiming> stage_timings;
};

}  // namespace kivo::core
