#include "kivo/analysis/resample_linear.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kivo::analysis {
namespace {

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

}  // namespace
}  // namespace kivo::analysis
