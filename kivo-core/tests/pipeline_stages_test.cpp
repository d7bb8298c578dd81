/*
 * Checks how stage weights become progress fractions and how the clock turns a finished stage into
 * a timing, a log record and a progress report. The weights give the sum of the shares ahead of a
 * stage and the sum including it, and the clock uses the first of these when it starts a stage.
 * The clock's three entry points are called in sequence on one timings list, so the order of the
 * calls is the order of the entries.
 */
#include "pipeline_stages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kivo/log/capture.hpp"

namespace kivo::core {
namespace {

TEST(PipelineStages, FractionsAddTheSharesAheadInStageOrder) {
  const StageWeights weights{
      .separating = 0.0f, .beats = 0.3f, .chords = 0.49f, .key = 0.11f, .chroma_similarity = 0.1f};
  struct Case {
    Stage stage;
    float before;
    float through;
  };
  // 0.3 + 0.49 + 0.11 in 32-bit arithmetic is one step above 0.9f; transcription has no share.
  const std::vector<Case> cases = {
      {Stage::Separating, 0.0f, 0.0f},  {Stage::Beats, 0.0f, 0.3f},
      {Stage::Chords, 0.3f, 0.79f},     {Stage::Transcription, 0.79f, 0.79f},
      {Stage::Key, 0.79f, 0.90000004f}, {Stage::ChromaSimilarity, 0.90000004f, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(stage_name(c.stage));
    // Compared bit for bit, so the order of the additions matters: Chords starts at 0.3 and ends
    // at 0.3 + 0.49 = 0.79, which is where Transcription both starts and ends.
    EXPECT_EQ(weights.before(c.stage), c.before);
    EXPECT_EQ(weights.through(c.stage), c.through);
  }
}

TEST(PipelineStages, TheClockReportsLogsAndKeepsEachStageInTheOrderTheyEnd) {
  // Copies the stage name into a string, because a string_view may not outlive the call.
  struct Sink final : ProgressSink {
    std::vector<std::pair<std::string, float>> reports;
    void report(std::string_view stage, float fraction, std::optional<std::string_view>) override {
      reports.emplace_back(stage, fraction);
    }
  } sink;
  const StageWeights weights{
      .separating = 0.5f, .beats = 0.0f, .chords = 0.25f, .key = 0.125f, .chroma_similarity = 0.125f};
  std::vector<StageTiming> timings;
  StageClock stages(weights, sink, timings);
  log::ScopedCapture capture;

  // The three calls differ in effect: keep adds a timing silently, record adds a timing and logs
  // completion, and run also reports and logs the start, then returns the callable's value.
  stages.keep(Stage::Separating, 2.0);
  stages.record(Stage::Chords, 1.5);
  EXPECT_EQ(stages.run(Stage::Key, "pipeline: detecting key", "refinement", [] { return 7; }), 7);

  // One report, from run alone, at 0.5 + 0 + 0.25 = 0.75. These weights are sums of powers of two,
  // so the float comparison is exact.
  EXPECT_EQ(sink.reports, (std::vector<std::pair<std::string, float>>{{"key", 0.75f}}));
  ASSERT_EQ(timings.size(), 3u);
  EXPECT_EQ(timings[0].name, "separating");
  EXPECT_EQ(timings[0].seconds, 2.0);
  EXPECT_EQ(timings[1].name, "chords");
  EXPECT_EQ(timings[1].seconds, 1.5);
  EXPECT_EQ(timings[2].name, "key");
  // This duration is measured rather than passed in, so just its sign can be checked.
  EXPECT_GE(timings[2].seconds, 0.0);

  std::vector<std::string> lines;
  for (const auto& r : capture.records()) lines.push_back(r.message + " " + r.field_value("stage").value_or(""));
  // No line mentions separating, since keep does not log.
  EXPECT_EQ(lines, (std::vector<std::string>{"pipeline: stage complete chords", "pipeline: detecting key key",
                                             "pipeline: stage complete key"}));
  EXPECT_EQ(capture.find("pipeline: detecting key")->field_value("engine"), "refinement");
}

}  // namespace
}  // namespace kivo::core
