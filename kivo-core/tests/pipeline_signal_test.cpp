#include "kivo/core/pipeline_signal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kivo::core {
namespace {

TEST(MixToMono, AveragesOverTheShorterChannel) {
  EXPECT_EQ(mix_to_mono(std::vector<double>{1.0, 3.0, 5.0}, std::vector<double>{-1.0, 1.0}),
            (std::vector<double>{0.0, 2.0}));
  EXPECT_TRUE(mix_to_mono({}, std::vector<double>{1.0}).empty());
}

TEST(ResampleLinear, Cases) {
  struct Case {
    std::vector<double> x;
    std::uint32_t from;
    std::uint32_t to;
    std::vector<double> expected;
  };
  const std::vector<Case> cases = {
      {{}, 44100, 22050, {}},
      {{1.0, 2.0, 3.0}, 22050, 22050, {1.0, 2.0, 3.0}},
      {{0.7}, 44100, 22050, {0.7}},
      {{0.7}, 22050, 44100, {0.7}},
      // Halving keeps every other sample; an odd count rounds the length up.
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 44100, 22050, {0, 2, 4, 6, 8}},
      {{0, 1, 2, 3, 4}, 44100, 22050, {0, 2, 4}},
      // Doubling interpolates and repeats the last sample past the end.
      {{0, 1}, 22050, 44100, {0, 0.5, 1, 1}},
      // 3 -> 2: p = 0, 1.5, 3 (the last past the end).
      {{0, 2, 4, 6}, 3, 2, {0, 3, 6}},
      {{1.0, 2.0}, 0, 22050, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x.size() << " " << c.from << "->" << c.to);
    EXPECT_EQ(resample_linear(c.x, c.from, c.to), c.expected);
  }
}

TEST(TopPitchClasses, LargestThreeWithStableTiesAndNaNStaysPut) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::array<double, 12> weights;
    const char* expected;
  };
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
  const std::vector<StageTiming> timings = {{"separating", 60.014}, {"beats", 12.345}, {"chroma_similarity", 0.05}};
  EXPECT_EQ(stage_timings_summary(95.1234, timings),
            "[pipeline] total=95.12s  separating=60.01  beats=12.35  chroma_similarity=0.05");
}

}  // namespace
}  // namespace kivo::core
