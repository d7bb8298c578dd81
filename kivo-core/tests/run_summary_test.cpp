/*
 * Fixes the exact text of two run summaries: the three largest of twelve pitch-class weights, and
 * a total time followed by the stage times.
 */
#include "run_summary.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace kivo::core {
namespace {

TEST(TopPitchClasses, LargestThreeWithStableTiesAndNaNStaysPut) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::array<double, 12> weights;
    const char* expected;
  };
  // All-zero weights are one long tie, so the first three classes are named.
  const std::vector<Case> cases = {
      {{0, 0, 0.201, 0, 0, 0, 0, 0.254, 0, 0, 0, 0.150}, "G=0.254, D=0.201, B=0.150"},
      {{}, "C=0.000, C#=0.000, D=0.000"},
      // Equal weights keep pitch-class order.
      {{0, 0.2, 0, 0, 0.2, 0, 0, 0, 0, 0.2, 0, 0.1}, "C#=0.200, E=0.200, A=0.200"},
      // A NaN is never moved, and nothing moves past it.
      {{nan, 0.1, 0.9, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "C=nan, D=0.900, C#=0.100"},
      {{0.1, nan, 0.9, 0.5, 0, 0, 0, 0, 0, 0, 0, 0}, "C=0.100, C#=nan, D=0.900"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(top_pitch_classes_text(c.weights), c.expected);
  }
}

TEST(StageTimingsSummary, NamesEachStageWithTwoDecimalsAfterTheTotal) {
  // The total is passed in, not summed: these stages add up to 72.409, not 95.1234. 12.345 prints
  // as 12.35 because the nearest double lies slightly above it.
  const std::vector<StageTiming> timings = {{"separating", 60.014}, {"beats", 12.345}, {"chroma_similarity", 0.05}};
  EXPECT_EQ(stage_timings_summary(95.1234, timings),
            "[pipeline] total=95.12s  separating=60.01  beats=12.35  chroma_similarity=0.05");
}

}  // namespace
}  // namespace kivo::core
