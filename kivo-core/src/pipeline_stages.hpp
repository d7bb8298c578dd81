#pragma once
// The run's stages as one table: the names its reports, log lines and timings use, each
// stage's share of the progress, and the bookkeeping of a timed stage.

#include <chrono>
#include <string_view>
#include <utility>
#include <vector>

#include "kivo/core/cancel_and_progress.hpp"
#include "kivo/core/pipeline_result.hpp"

namespace kivo::core {

// In the order the stages end; transcription runs beside the chords.
enum class Stage { Separating, Beats, Chords, Transcription, Key, ChromaSimilarity };

// The name the stage goes by in progress reports, log lines and timings.
std::string_view stage_name(Stage stage);

// Each reported stage's share of the progress, 1 together. Transcription has no share.
struct StageWeights {
  float separating = 0.0f;
  float beats = 0.0f;
  float chords = 0.0f;
  float key = 0.0f;
  float chroma_similarity = 0.0f;

  // The fraction where `stage` starts: the shares of the stages ahead of it, added in stage
  // order as 32-bit floats.
  float before(Stage stage) const;
  // The fraction where `stage` ends: as `before`, with its own share added last.
  float through(Stage stage) const;
};

// Keeps the run's stage timings, in the order the stages end, and logs a timed stage's start
// and end.
class StageClock {
 public:
  StageClock(const StageWeights& weights, ProgressSink& progress, std::vector<StageTiming>& timings)
      : weights_(weights), progress_(progress), timings_(timings) {}

  // Reports `stage` where it starts with `engine` as the detail, logs `start_message` with the
  // stage and the engine, runs `work` and records its wall time. Answers what `work` answers.
  template <typename Work>
  auto run(Stage stage, std::string_view start_message, std::string_view engine, Work&& work) {
    begin(stage, start_message, engine);
    const auto started = std::chrono::steady_clock::now();
    auto result = std::forward<Work>(work)();
    finish(stage, started);
    return result;
  }

  // Logs "pipeline: stage complete" with the stage and its seconds, and keeps them.
  void record(Stage stage, double seconds);
  // Keeps the seconds of a stage that logs its own end.
  void keep(Stage stage, double seconds);

 private:
  void begin(Stage stage, std::string_view start_message, std::string_view engine);
  void finish(Stage stage, std::chrono::steady_clock::time_point started);

  const StageWeights& weights_;
  ProgressSink& progress_;
  std::vector<StageTiming>& timings_;
};

}  // namespace kivo::core
