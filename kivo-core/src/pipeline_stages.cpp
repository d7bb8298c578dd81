/*
 * Turns stages into names, progress fractions and log lines. A timed stage passes through begin,
 * its work and finish; finish goes through record, which logs and then keeps the seconds. Stages
 * timed elsewhere enter at record or keep.
 */
#include "pipeline_stages.hpp"

#include <array>
#include <string>

#include "analysis_thread.hpp"
#include "kivo/log/log.hpp"

namespace kivo::core {
namespace {

float shares_up_to(const StageWeights& weights, Stage stage, bool including) {
  const std::array<std::pair<Stage, float>, 5> shares = {{{Stage::Separating, weights.separating},
                                                          {Stage::Beats, weights.beats},
                                                          {Stage::Chords, weights.chords},
                                                          {Stage::Key, weights.key},
                                                          {Stage::ChromaSimilarity, weights.chroma_similarity}}};
  float sum = 0.0f;
  for (const auto& [ahead, share] : shares) {
    if (ahead > stage || (ahead == stage && !including)) break;
    sum += share;
  }
  return sum;
}

}  // namespace

std::string_view stage_name(Stage stage) {
  switch (stage) {
    case Stage::Separating: return "separating";
    case Stage::Beats: return "beats";
    case Stage::Chords: return "chords";
    case Stage::Transcription: return "transcription";
    case Stage::Key: return "key";
    case Stage::ChromaSimilarity: return "chroma_similarity";
  }
  // Reached only by a value that is none of the enumerators.
  return "unknown";
}

float StageWeights::before(Stage stage) const { return shares_up_to(*this, stage, false); }

float StageWeights::through(Stage stage) const { return shares_up_to(*this, stage, true); }

void StageClock::record(Stage stage, double seconds) {
  log::info(kPipelineTarget, "pipeline: stage complete",
            {log::field("stage", stage_name(stage)), log::field("elapsed_sec", seconds)});
  keep(stage, seconds);
}

// Appends without sorting or merging, so callers must keep stages in the order they end.
void StageClock::keep(Stage stage, double seconds) { timings_.push_back({std::string(stage_name(stage)), seconds}); }

void StageClock::begin(Stage stage, std::string_view start_message, std::string_view engine) {
  progress_.report(stage_name(stage), weights_.before(stage), engine);
  log::info(kPipelineTarget, start_message, {log::field("stage", stage_name(stage)), log::field("engine", engine)});
}

void StageClock::finish(Stage stage, std::chrono::steady_clock::time_point started) {
  record(stage, seconds_since(started));
}

}  // namespace kivo::core
