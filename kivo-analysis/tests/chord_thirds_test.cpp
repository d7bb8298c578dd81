// The audio check of chord thirds on synthetic triads.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "audio_fixtures.hpp"
#include "kivo/analysis/key_detection.hpp"

namespace kivo::analysis {
namespace {

// Samples in three seconds at 22050 Hz, so a chord from 0 to 3 s covers such a clip exactly.
constexpr std::size_t kThreeSeconds = 3 * 22050;

// Each case corrects one chord against one clip. A label of the major or minor family changes only
// when the other third is clearly stronger, and it is then rewritten as a plain triad: Am7 over A
// major becomes A, without the seventh.
TEST(CorrectChordThirds, Cases) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The numbers are semitones, 60 being C. A third of 3 (60 to 63) makes the triad minor and a
  // third of 4 (60 to 64) makes it major; the fifth is 7 in both, so only the third tells them
  // apart.
  const auto c_minor = fixtures::tones({60, 63, 67}, kThreeSeconds);
  const auto c_major = fixtures::tones({60, 64, 67}, kThreeSeconds);
  const auto a_major = fixtures::tones({57, 61, 64}, kThreeSeconds);
  const auto eb_minor = fixtures::tones({63, 66, 70}, kThreeSeconds);
  struct Case {
    const char* name;
    std::vector<float> audio;
    ChordEvent chord;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"a major label over a minor triad", c_minor, {"C", 0, 2.5}, "Cm"},
      {"a minor label over a major triad", a_major, {"Am", 0, 2.5}, "A"},
      {"any major-family label, named by its sharp root", eb_minor, {"Ebmaj7", 0.5, 3}, "D#m"},
      {"a minor seventh over a major triad", a_major, {"Am7", 0, 3}, "A"},
      {"a label that agrees stays", c_major, {"C", 0, 3}, "C"},
      {"a minor label that agrees stays", c_minor, {"Cm", 0, 3}, "Cm"},
      {"a dominant chord is never checked", c_minor, {"C7", 0, 3}, "C7"},
      {"a diminished chord is never checked", c_major, {"Cdim", 0, 3}, "Cdim"},
      {"1.9 s is too short to check", c_minor, {"C", 0, 1.9}, "C"},
      {"2 s is long enough", c_minor, {"C", 0, 2}, "Cm"},
      {"2047 samples of audio are not checked", fixtures::tones({60, 63, 67}, 2047), {"C", 0, 3}, "C"},
      {"2048 samples give one frame", fixtures::tones({60, 63, 67}, 2048), {"C", 0, 3}, "Cm"},
      {"a chord that starts past the audio", c_minor, {"C", 10, 13}, "C"},
      {"a chord that starts before 0 reads from the first sample", c_minor, {"C", -1, 1.5}, "Cm"},
      {"a chord with a NaN start lasts no time", c_minor, {"C", nan, 3}, "C"},
      {"silence leaves a major chord", std::vector<float>(kThreeSeconds), {"C", 0, 3}, "C"},
      // Both thirds 0: the ratio is 0, so 1 / ratio exceeds 2.
      {"silence turns a minor chord major", std::vector<float>(kThreeSeconds), {"Cm", 0, 3}, "C"},
      {"no root", c_minor, {"N", 0, 3}, "N"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ChordEvent> chords = {c.chord};
    const auto corrected = correct_chord_thirds(chords, c.audio);
    ASSERT_EQ(corrected.size(), 1u);
    EXPECT_EQ(corrected[0].chord, c.expected);
    // The start is left out of the comparison: NaN never equals itself, so the NaN case would fail
    // on it.
    EXPECT_EQ(corrected[0].end, c.chord.end) << "times are kept";
  }
}

TEST(CorrectChordThirds, ChecksEveryChordOverItsOwnSpan) {
  std::vector<float> audio = fixtures::tones({60, 64, 67}, kThreeSeconds);
  const auto minor = fixtures::tones({57, 60, 64}, kThreeSeconds);
  audio.insert(audio.end(), minor.begin(), minor.end());
  // The clip changes from C major to A minor at 3 s and both labels name the wrong third, so each
  // is put right only if it is read over its own half. N begins where the audio ends, at 6 s.
  const std::vector<ChordEvent> chords = {{"Cm", 0, 3}, {"A", 3, 6}, {"N", 6, 7}};
  const auto corrected = correct_chord_thirds(chords, audio);
  const std::vector<ChordEvent> expected = {{"C", 0, 3}, {"Am", 3, 6}, {"N", 6, 7}};
  EXPECT_EQ(corrected, expected);
}

}  // namespace
}  // namespace kivo::analysis
