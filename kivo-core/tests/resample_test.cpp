/*
 * Checks audio brought to 44,100 Hz along two routes: load_audio_44k on files in a temporary
 * folder, and resample_to_44k or detail::resample_stereo on float samples in memory. Expected
 * lengths come from floor_target or from the same formula worked out by hand, so a result one
 * frame off fails. Refusals are compared by their full display text, which makes the wording, and
 * the stage it names (decode or resample), part of what is fixed here. The tests share no state,
 * and those that need files make their own TempDir.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "audio_fixtures.hpp"
#include "kivo/core/audio_decode.hpp"
#include "kivo/core/resample.hpp"
#include "kivo/testing/paths.hpp"
#include "stereo_resampler.hpp"

namespace kivo::core {
namespace {

std::size_t floor_target(std::size_t frames, std::uint32_t rate) {
  // The product needs 64 bits, since it passes 32 bits above about 97,000 frames. Dividing last
  // leaves a single rounding: 1000 frames at 48000 Hz give 44100000 / 48000 = 918.75, so 918.
  return static_cast<std::size_t>(static_cast<std::uint64_t>(frames) * 44100 / rate);
}

std::vector<float> to_float(const std::vector<double>& samples) { return {samples.begin(), samples.end()}; }

class ResamplesFiles : public ::testing::TestWithParam<std::uint32_t> {};

// A 1.3-second tone pair at each rate comes back at 44,100 Hz, exactly floor(n * 44100 / r)
// frames long, with its frequencies and level kept.
TEST_P(ResamplesFiles, ToExactlyTheFloorLengthKeepingTheTones) {
  const std::uint32_t rate = GetParam();
  // Integer division drops part of a frame: 11025 Hz gives 11025 + 3307 = 14332 frames, for which
  // the target is 57328.
  const std::size_t frames = rate + rate * 3 / 10;
  kivo::testing::TempDir dir;
  test::write_tone_wav(dir / "a.wav", rate, frames, 1000, 1500);

  auto audio = load_audio_44k(dir / "a.wav");
  // The streamed text is evaluated only when the assertion fails, so error() is not read on a
  // successful result.
  ASSERT_TRUE(audio) << audio.error().display_text();
  EXPECT_EQ(audio->sample_rate, 44100u);
  EXPECT_EQ(audio->left.size(), floor_target(frames, rate));
  EXPECT_EQ(audio->right.size(), audio->left.size());
  EXPECT_NEAR(test::estimate_frequency(audio->left, 44100), 1000, 1);
  EXPECT_NEAR(test::estimate_frequency(audio->right, 44100), 1500, 1.5);
  EXPECT_NEAR(test::middle_peak(audio->left), 0.5, 0.01);
  EXPECT_NEAR(test::middle_peak(audio->right), 0.5, 0.01);
}

// 22050 and 11025 divide 44100 exactly. 44099 is the near miss: its 57328 frames must become
// 57329, so samples passed through unchanged would fail on length.
INSTANTIATE_TEST_SUITE_P(Rates, ResamplesFiles, ::testing::Values(48000u, 22050u, 8000u, 96000u, 44099u, 11025u));

TEST(LoadAudio44k, PassesA44100HzFileThroughSampleForSample) {
  kivo::testing::TempDir dir;
  std::vector<double> samples = test::sine(1000, 44100, 3000, 0.9);
  // Both values lie outside -1 to 1 and are exact as 32-bit floats, so the last check can ask for
  // equality.
  samples[17] = 1.5;  // not clipped
  samples[18] = -2.25;
  test::write_wav(dir / "a.wav", test::WavFormat::F32, 1, 44100, samples);

  auto decoded = decode_audio_file(dir / "a.wav");
  auto audio = load_audio_44k(dir / "a.wav");
  ASSERT_TRUE(decoded && audio);
  EXPECT_EQ(audio->sample_rate, 44100u);
  // Widening float to double loses nothing, so the vectors can be compared exactly. The file is
  // mono, hence the same samples are expected on both sides.
  const std::vector<double> widened(decoded->left.begin(), decoded->left.end());
  EXPECT_EQ(audio->left, widened);
  EXPECT_EQ(audio->right, widened);
  EXPECT_EQ(audio->left[18], -2.25);
}

// Short inputs, the one-chunk case and unequal channels: never empty when the target is not,
// always exactly the target length.
TEST(ResampleTo44k, ShortAndUnevenInputsReachTheTarget) {
  struct Case {
    std::size_t left_frames;
    std::size_t right_frames;
    std::uint32_t rate;
    std::size_t expected;
  };
  // Targets are rounded down: 1000 frames at 8000 Hz give 5512.5, so 5512, and one frame at 48000
  // Hz gives 0.92, so none. With 2000 and 1500 frames the shorter channel decides: 1500 * 44100 /
  // 48000 = 1378.125, so 1378 on both sides.
  const std::vector<Case> cases = {
      {1000, 1000, 48000, 918}, {1000, 1000, 96000, 459}, {1000, 1000, 8000, 5512},  {1, 1, 48000, 0},
      {1023, 1023, 48000, 939}, {1025, 1025, 48000, 941}, {2000, 1500, 48000, 1378}, {0, 0, 48000, 0},
  };
  for (const Case& c : cases) {
    const auto left = to_float(test::sine(1000, c.rate, c.left_frames));
    const auto right = to_float(test::sine(1000, c.rate, c.right_frames));
    auto audio = resample_to_44k(left, right, c.rate);
    ASSERT_TRUE(audio) << audio.error().display_text();
    EXPECT_EQ(audio->sample_rate, 44100u);
    EXPECT_EQ(audio->left.size(), c.expected) << c.left_frames << " frames at " << c.rate;
    EXPECT_EQ(audio->right.size(), c.expected) << c.left_frames << " frames at " << c.rate;
    // Leaves out the two cases that end with no frames, where there is no level to measure.
    if (c.expected > 400) {
      EXPECT_GT(test::middle_peak(audio->left), 0.45) << c.left_frames << " frames at " << c.rate;
    }
  }
}

TEST(ResampleTo44k, KeepsEventsInTime) {
  std::vector<float> left(48000, 0.0f);
  left[24000] = 1.0f;  // 0.5 s
  auto audio = resample_to_44k(left, left, 48000);
  ASSERT_TRUE(audio);
  // Compares magnitudes, so a negative swing larger than the impulse itself would be found too.
  // Frame 24000 at 48000 Hz belongs at 24000 * 44100 / 48000 = 22050.
  const auto peak = std::max_element(audio->left.begin(), audio->left.end(),
                                     [](double a, double b) { return std::abs(a) < std::abs(b); });
  EXPECT_NEAR(static_cast<double>(peak - audio->left.begin()), 22050, 1);
}

// Tiny files declaring rates no recording uses are refused before a resampler exists (a 1 Hz
// file of 8000 frames would otherwise become over two hours, a 2 GHz one would spin for seconds
// to leave one frame), and a high rate that leaves no frame at 44,100 Hz is an error, never an
// empty song.
TEST(LoadAudio44k, RefusesAbsurdSourceRates) {
  struct Case {
    std::uint32_t rate;
    std::size_t frames;
    std::string expected;  // empty: accepted
  };
  // Both limits are inclusive, so 4000 and 768000 pass while their outer neighbours fail. At
  // 768000 Hz, 17 frames come to 0.98 of a frame and are an error from the resample stage, while
  // 50 come to 2.87 and leave 2.
  const std::vector<Case> cases = {
      {1, 50, "audio decode failed: sample rate 1 Hz is below the 4000 Hz minimum"},
      {1, 8000, "audio decode failed: sample rate 1 Hz is below the 4000 Hz minimum"},
      {3999, 4000, "audio decode failed: sample rate 3999 Hz is below the 4000 Hz minimum"},
      {4000, 50, ""},
      {768000, 50, ""},
      {768000, 17, "audio resample failed: create fft resampler: 17 frames at 768000 Hz give no frame at 44100 Hz"},
      {768001, 50000, "audio decode failed: sample rate 768001 Hz is above the 768000 Hz maximum"},
      {2000000000, 50, "audio decode failed: sample rate 2000000000 Hz is above the 768000 Hz maximum"},
  };
  for (const Case& c : cases) {
    kivo::testing::TempDir dir;
    test::write_wav(dir / "odd.wav", test::WavFormat::S16, 2, c.rate, std::vector<double>(2 * c.frames, 1000));
    auto audio = load_audio_44k(dir / "odd.wav");
    if (c.expected.empty()) {
      ASSERT_TRUE(audio) << c.rate << " Hz: " << audio.error().display_text();
      EXPECT_EQ(audio->left.size(), floor_target(c.frames, c.rate)) << c.rate << " Hz";
      EXPECT_GT(audio->left.size(), 0u) << c.rate << " Hz";
    } else {
      ASSERT_FALSE(audio) << c.rate << " Hz gave " << audio->left.size() << " frames";
      EXPECT_EQ(audio.error().display_text(), c.expected);
    }
  }
}

TEST(ResampleTo44k, RefusesRatesOutsideTheAcceptedRange) {
  const std::vector<float> samples(100, 0.25f);
  // The resampler checks the range itself, with its own message, for callers that do not come
  // through the decoder. Zero is among the rates because the target length divides by the rate.
  for (const std::uint32_t rate : {0u, 3999u, 768001u, 4'000'000'000u}) {
    EXPECT_EQ(resample_to_44k(samples, samples, rate).error().display_text(),
              fmt::format("audio resample failed: create fft resampler: input rate {} Hz is outside 4000 to 768000 Hz",
                          rate));
  }
  EXPECT_EQ(resample_to_44k(samples, samples, 4000)->left.size(), 1102u);
  EXPECT_EQ(resample_to_44k(samples, samples, 768000)->left.size(), 5u);
}

// The length cap holds for any pair of rates, checked before anything is allocated.
TEST(ResampleStereo, RefusesAResultOverTwoHours) {
  const std::vector<float> samples(400, 0.0f);
  // 400 frames * 4000000000 / 4000 would be 400000000 frames, above the cap of 7200 s * 44100 =
  // 317520000, although the input is tiny.
  EXPECT_EQ(detail::resample_stereo(samples, samples, 4000, 4'000'000'000u).error().display_text(),
            "audio resample failed: create fft resampler: 400 frames at 4000 Hz would give more than 317520000 "
            "frames (2 hours at 44100 Hz)");
}

TEST(LoadAudio44k, PassesDecodeErrorsOnUnchanged) {
  kivo::testing::TempDir dir;
  auto audio = load_audio_44k(dir / "missing.flac");
  ASSERT_FALSE(audio);
  EXPECT_EQ(audio.error().kind, AudioError::Kind::Io);
  EXPECT_EQ(audio.error().display_text(), "audio io error: No such file or directory");
}

}  // namespace
}  // namespace kivo::core
