// One chroma row per beat from chroma frames at 22050 / 512 frames per second.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "kivo/analysis/beat_sync_chroma.hpp"

namespace kivo::analysis {
namespace {

// Frame k holds k + 1 on pitch class k % 12 and nothing else.
std::vector<ChromaFrame> numbered_frames(std::size_t count) {
  std::vector<ChromaFrame> frames(count, ChromaFrame{});
  // The value grows with k while the class wraps at 12, so a frame taken by the wrong beat changes
  // the row: frame 12 puts 13 on class 0, where frame 0 put 1.
  for (std::size_t k = 0; k < count; ++k) frames[k][k % 12] = static_cast<double>(k + 1);
  return frames;
}

// The time at which frame `index` starts.
double at_frame(double index) { return index * 512.0 / 22050.0; }

// A row from (pitch class, value) pairs, scaled to length 1.
BeatChromaRow unit_row(std::initializer_list<std::pair<int, double>> values) {
  // Pitch classes must not repeat in the list, because a second value would replace the first in
  // the row yet still count in the length. An empty list would divide 0 by 0, so the tests write
  // silent rows as BeatChromaRow{}. The mean's divisor can be left out here, since scaling to
  // length 1 cancels it.
  BeatChromaRow row{};
  double squares = 0;
  for (const auto& [pc, value] : values) {
    row[pc] = value;
    squares += value * value;
  }
  for (double& v : row) v /= std::sqrt(squares);
  return row;
}

void expect_rows(const BeatChromaMatrix& actual, const BeatChromaMatrix& expected) {
  // A size mismatch leaves this helper before the loop can index past the shorter matrix; the
  // calling test still carries on with its next case.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    for (std::size_t p = 0; p < 12; ++p) EXPECT_NEAR(actual[i][p], expected[i][p], 1e-12) << "row " << i << " pc " << p;
  }
}

TEST(BeatSyncChroma, RowsAreTheMeanOfTheBeatsFramesScaledToUnitLength) {
  const auto frames = numbered_frames(10);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<double> beats;
    BeatChromaMatrix expected;
  };
  const BeatChromaRow zero{};
  // A beat's row covers the frames from its own rounded frame up to the next beat's, and the last
  // beat runs to frame 9. A range that is empty or runs backwards gives a zero row: with beats at
  // frames 0, 1, 0 (from NaN) and 9, the second row would span 1 to 0 and stays zero, while the
  // third takes frames 0 to 8.
  const std::vector<Case> cases = {
      {"the last beat covers every frame to the end",
       {at_frame(0), at_frame(3), at_frame(8)},
       {unit_row({{0, 1}, {1, 2}, {2, 3}}), unit_row({{3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}}),
        unit_row({{8, 9}, {9, 10}})}},
      {"two beats on one frame leave the earlier row zero",
       {at_frame(2), at_frame(2), at_frame(4)},
       {zero, unit_row({{2, 3}, {3, 4}}), unit_row({{4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 10}})}},
      {"a beat past the last frame gets a zero row",
       {at_frame(8), at_frame(11), at_frame(30)},
       {unit_row({{8, 9}, {9, 10}}), zero, zero}},
      {"times before 0 and NaN count from frame 0",
       {-5.0, at_frame(1), nan, at_frame(9)},
       {unit_row({{0, 1}}), zero, unit_row({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}}),
        unit_row({{9, 10}})}},
      {"times round to the nearest frame",
       {at_frame(0.4), at_frame(1.6)},
       {unit_row({{0, 1}, {1, 2}}), unit_row({{2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 10}})}},
      {"one beat takes every frame from its own", {at_frame(7)}, {unit_row({{7, 8}, {8, 9}, {9, 10}})}},
      {"no beats, no rows", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_rows(beat_sync_chroma(frames, c.beats), c.expected);
  }
}

TEST(BeatSyncChroma, FramesThatShareAPitchClassAreAveraged) {
  // Frames 0 and 12 both sit on C: before scaling, the first beat's mean is (1 + 13) / 13 on C
  // and (k + 1) / 13 on every other pitch class k.
  const auto frames = numbered_frames(14);
  // The second beat sits on the last of the 14 frames, so the first one covers frames 0 to 12, one
  // more than there are pitch classes.
  const auto rows = beat_sync_chroma(frames, std::vector<double>{at_frame(0), at_frame(13)});
  ASSERT_EQ(rows.size(), 2u);
  double squares = 0;
  for (const double v : rows[0]) squares += v * v;
  EXPECT_NEAR(squares, 1.0, 1e-12);
  EXPECT_NEAR(rows[0][0] / rows[0][1], 14.0 / 2.0, 1e-12);
  expect_rows({rows[1]}, {unit_row({{1, 14}})});
}

TEST(BeatSyncChroma, NoFramesGiveAnEmptyMatrixAndSilentFramesZeroRows) {
  // Without frames the result has no rows at all, even though three beats were given; it is not
  // three zero rows.
  EXPECT_TRUE(beat_sync_chroma({}, std::vector<double>{0.0, 0.5, 1.0}).empty());
  const std::vector<ChromaFrame> silent(50, ChromaFrame{});
  const auto rows = beat_sync_chroma(silent, std::vector<double>{0.0, 0.5});
  ASSERT_EQ(rows.size(), 2u);
  // Exact equality: a silent mean has length 0, and dividing by it would turn the row into NaN.
  EXPECT_EQ(rows[0], BeatChromaRow{});
  EXPECT_EQ(rows[1], BeatChromaRow{});
}

TEST(BeatSyncChroma, FollowsTheHarmonyOfConstantQChroma) {
  // One second of A4, then one second of C5; a beat at the start of each.
  std::vector<double> audio(2 * 22050);
  for (std::size_t i = 0; i < audio.size(); ++i) {
    const double hz = i < 22050 ? 440.0 : 523.25;
    audio[i] = 0.5 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / 22050.0);
  }
  // The beat at 1.0 s falls at 22050 / 512 = 43.07 frames and so rounds to frame 43, right at the
  // change of note.
  const auto rows = beat_sync_chroma(chroma_cqt(audio), std::vector<double>{0.0, 1.0});
  ASSERT_EQ(rows.size(), 2u);
  // The position of the largest value is the pitch class counted from C, so A is 9 and C is 0.
  EXPECT_EQ(std::max_element(rows[0].begin(), rows[0].end()) - rows[0].begin(), 9);
  EXPECT_EQ(std::max_element(rows[1].begin(), rows[1].end()) - rows[1].begin(), 0);
}

}  // namespace
}  // namespace kivo::analysis
