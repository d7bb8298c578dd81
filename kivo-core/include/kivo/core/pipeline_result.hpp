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
  double seconds = 0.0;  // wall time
};

struct PipelineResult {
  double bpm = 120.0;                        // beats per minute
  std::vector<double> beat_times;            // seconds, ascending
  std::vector<double> downbeat_times;        // seconds; the beat tracker leaves it empty
  std::vector<analysis::ChordEvent> chords;  // aligned to the beats, in time order
  analysis::KeyAnalysis key;
  analysis::BeatChromaMatrix beat_chroma;  // one row per beat; empty with fewer than two beats
  std::vector<StageTiming> stage_timings;  // in the order the stages ran
};

}  // namespace kivo::core
