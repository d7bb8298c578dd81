/*
 * Checks that per-frame chord probabilities are reduced to one chord per stretch between beats.
 * For each stretch the log-probabilities of its frames are summed and the best class wins;
 * neighbours of the same class then merge into one event. A stretch before the first beat and a
 * tail up to the duration complete the song. Most inputs are synthetic rows with one clear winner,
 * so the expected events can be read off the class list, and the last test feeds in the
 * recogniser's own output.
 */
#include "kivo/analysis/chord_smooth.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "chord_fixture.hpp"
#include "kivo/analysis/btc_inference.hpp"
#include "kivo/testing/paths.hpp"

namespace kivo::analysis {
namespace {

// Indices follow root * 14 + quality, so G major is 7 * 14 + 1 = 99. X and N are separate classes,
// although both are displayed as N.
constexpr std::size_t kC = 1;     // C (major)
constexpr std::size_t kAm = 126;  // A:min
constexpr std::size_t kG = 99;    // G (major)
constexpr std::size_t kX = 168;
constexpr std::size_t kN = 169;

// Seconds of a position given in frames (10/108 s each).
double at(double frames) { return frames * kBtcFrameSeconds; }

// One row per frame: 0.8 on the frame's class, 0.001 elsewhere.
std::vector<float> peaked(const std::vector<std::size_t>& classes) {
  // 0.001 instead of 0 keeps the logarithms clear of the floor, so the class with the most frames
  // in a stretch wins.
  std::vector<float> probabilities(classes.size() * kBtcClasses, 0.001f);
  for (std::size_t t = 0; t < classes.size(); ++t) probabilities[t * kBtcClasses + classes[t]] = 0.8f;
  return probabilities;
}

std::vector<std::size_t> five_c_then_five_am() { return {kC, kC, kC, kC, kC, kAm, kAm, kAm, kAm, kAm}; }

// A time maps to the frame it falls in, rounded down: at(5.5) is frame 5, so the stretch before it
// takes frames 0 to 4 and the next one starts with the first Am. Most beats sit at half frames so
// that rounding errors in the seconds cannot move them to a neighbouring frame.
TEST(SmoothChordsByBeats, OneChordPerBeatInterval) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::size_t> g_c_am{kG, kG, kC, kC, kC, kAm, kAm, kAm, kAm, kAm};
  const std::vector<std::size_t> x_then_n{kX, kX, kX, kX, kX, kN, kN, kN, kN, kN};
  // Merging compares classes and not labels, which is why two adjacent events named N are expected
  // from this input.
  const struct {
    const char* name;
    std::vector<std::size_t> classes;
    std::vector<double> beats;
    double duration;
    std::optional<std::vector<ChordEvent>> expected;
  } cases[] = {
      {"no beats", five_c_then_five_am(), {}, at(10), std::nullopt},
      {"one beat", five_c_then_five_am(), {at(5.5)}, at(10), std::nullopt},
      {"first beat at zero adds no leading segment",
       five_c_then_five_am(),
       {0.0, at(5.5), at(10.5)},
       at(10.5),
       {{{"C", 0.0, at(5.5)}, {"Am", at(5.5), at(10.5)}}}},
      {"first beat within 1e-6 s counts as zero",
       five_c_then_five_am(),
       {1e-7, at(5.5), at(10.5)},
       at(10.5),
       {{{"C", 1e-7, at(5.5)}, {"Am", at(5.5), at(10.5)}}}},
      {"leading segment before the first beat",
       g_c_am,
       {at(2.5), at(5.5), at(10.5)},
       at(10.5),
       {{{"G", 0.0, at(2.5)}, {"C", at(2.5), at(5.5)}, {"Am", at(5.5), at(10.5)}}}},
      {"equal neighbours merge",
       five_c_then_five_am(),
       {at(0.5), at(2.5), at(5.5), at(7.5), at(10.5)},
       at(10.5),
       {{{"N", 0.0, at(0.5)}, {"C", at(0.5), at(5.5)}, {"Am", at(5.5), at(10.5)}}}},
      {"segments inside one frame at the start are N",
       five_c_then_five_am(),
       {at(0.2), at(0.4), at(5.5), at(10.5)},
       at(10.5),
       {{{"N", 0.0, at(0.4)}, {"C", at(0.4), at(5.5)}, {"Am", at(5.5), at(10.5)}}}},
      {"a segment inside one frame repeats the class before it",
       five_c_then_five_am(),
       {0.0, at(5.1), at(5.3), at(10.5)},
       at(10.5),
       {{{"C", 0.0, at(5.3)}, {"Am", at(5.3), at(10.5)}}}},
      {"segments past the last frame repeat the class before them",
       five_c_then_five_am(),
       {0.0, at(5.5), at(10.5), at(12.5)},
       at(14.0),
       {{{"C", 0.0, at(5.5)}, {"Am", at(5.5), at(14.0)}}}},
      {"duration before the last beat gives a zero-length tail",
       five_c_then_five_am(),
       {0.0, at(5.5), at(7.5)},
       at(6.0),
       {{{"C", 0.0, at(5.5)}, {"Am", at(5.5), at(7.5)}}}},
      {"the tail runs to the duration",
       five_c_then_five_am(),
       {0.0, at(2.5), at(5.5)},
       at(10.5),
       {{{"C", 0.0, at(5.5)}, {"Am", at(5.5), at(10.5)}}}},
      {"a NaN duration counts as the last beat", five_c_then_five_am(), {0.0, at(5.0)}, nan, {{{"C", 0.0, at(5.0)}}}},
      {"X next to N gives two N events",
       x_then_n,
       {0.0, at(5.5), at(10.5)},
       at(10.5),
       {{{"N", 0.0, at(5.5)}, {"N", at(5.5), at(10.5)}}}},
      {"times beyond every frame index saturate",
       std::vector<std::size_t>(10, kC),
       {at(0.5), 1e300},
       inf,
       {{{"N", 0.0, at(0.5)}, {"C", at(0.5), inf}}}},
  };
  for (const auto& c : cases) {
    const auto probabilities = peaked(c.classes);
    const auto events = smooth_chords_by_beats(probabilities, c.classes.size(), c.beats, c.duration);
    // Times are compared exactly, so events must carry the beat times as given and not times
    // rebuilt from frame numbers.
    EXPECT_EQ(events, c.expected) << c.name;
  }
}

TEST(SmoothChordsByBeats, AbsentWhenTheProbabilitiesAreShort) {
  const auto probabilities = peaked(five_c_then_five_am());
  const std::vector<double> beats{0.0, at(5.5)};
  EXPECT_FALSE(smooth_chords_by_beats(std::span(probabilities).first(probabilities.size() - 1), 10, beats, at(10)));
  // This count times 170 does not fit in a size_t, and the call must still report absence instead
  // of reading past the end.
  EXPECT_FALSE(smooth_chords_by_beats(probabilities, std::numeric_limits<std::size_t>::max(), beats, at(10)));
  // Ten rows for nine frames are accepted: the probabilities may be longer than needed, not
  // shorter.
  EXPECT_TRUE(smooth_chords_by_beats(probabilities, 9, beats, at(10)));
}

// Summed log-probabilities, not votes: a class that is near-certain in nine frames and zero in
// the tenth beats one that is unlikely everywhere, because of the 1e-12 floor.
TEST(SmoothChordsByBeats, FloorsZeroProbabilities) {
  constexpr std::size_t kA = 1, kB = 2;
  std::vector<float> probabilities(10 * kBtcClasses, 0.0f);
  for (std::size_t t = 0; t < 10; ++t) {
    // Class kA sums to 9 * ln 0.99 + ln 1e-12, about -27.7, and kB to 10 * ln 0.01, about -46.1.
    // Without the floor, the single zero would give kA minus infinity and kB would win.
    probabilities[t * kBtcClasses + kA] = t == 9 ? 0.0f : 0.99f;
    probabilities[t * kBtcClasses + kB] = 0.01f;
  }
  // The last beat equals the duration, so the tail has no length and a single event is expected.
  const std::vector<double> beats{0.0, at(10.5)};
  const auto events = smooth_chords_by_beats(probabilities, 10, beats, at(10.5));
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 1u);
  EXPECT_EQ((*events)[0].chord, "C");
}

// With a beat every second, and so on every chord change, the frames that straddle a change
// no longer show: the stand-in recogniser's output smooths to exactly the fixture's chords.
TEST(SmoothChordsByBeats, CleansTheRecognisersOutputOnTheBeatGrid) {
  auto session = open_model_session(kivo::testing::standin_model("btc_chord.onnx"));
  ASSERT_TRUE(session) << session.error();
  const auto spans = fixtures::triad_sequence();
  const auto samples = fixtures::render(spans, 22050.0);
  const auto output = detect_chords_btc(**session, samples);
  ASSERT_TRUE(output) << output.error();

  std::vector<double> beats;
  // The first beat is at 1 s, so the opening second comes from the leading stretch, and the last
  // second, from 12 s to 13 s, comes from the tail.
  for (int k = 1; k <= 12; ++k) beats.push_back(k);
  const auto events = smooth_chords_by_beats(output->probabilities, output->frames, beats,
                                             static_cast<double>(samples.size()) / 22050.0);
  ASSERT_TRUE(events);
  // No tolerance is needed: the changes at 3, 6, 8 and 11 s are whole seconds and fall on beats,
  // and the merged events take their times from those beats.
  EXPECT_EQ(*events, fixtures::expected_events(spans));
}

}  // namespace
}  // namespace kivo::analysis
