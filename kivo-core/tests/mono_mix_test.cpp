/*
 * Checks that mix_to_mono averages the two channels frame by frame, stops at the shorter one, and
 * gives an empty result when one is empty.
 */
#include "kivo/core/mono_mix.hpp"

#include <gtest/gtest.h>

namespace kivo::core {
namespace {

TEST(MixToMono, AveragesOverTheShorterChannel) {
  EXPECT_EQ(mix_to_mono(std::vector<double>{1.0, 3.0, 5.0}, std::vector<double>{-1.0, 1.0}),
            (std::vector<double>{0.0, 2.0}));
  EXPECT_TRUE(mix_to_mono({}, std::vector<double>{1.0}).empty());
}

}  // namespace
}  // namespace kivo::core
