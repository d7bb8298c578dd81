/*
 * Pins the log-mel front end of beat analysis, from its smallest pieces up to a real tone. Frame
 * counts and reflection padding are checked on signals that can be worked out by hand, and the
 * filter bank by its edges and its number of weights. The sine test then builds on these, reading
 * the flat result row by row at frame * kMelBands. The tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "audio_fixtures.hpp"
#include "kivo/analysis/beat_spectrogram.hpp"

namespace kivo::analysis {
namespace {

TEST(BeatSpectrogram, HasOneFramePerHopPlusOne) {
  // The count is samples / 441 + 1 in whole numbers: 441 * 5 + 440 samples still give 6 frames,
  // and one sample more would give 7.
  const struct {
    std::size_t samples, frames;
  } cases[] = {{513, 2}, {882, 3}, {441 * 5, 6}, {441 * 5 + 440, 6}, {661'500, 1501}};
  for (const auto& c : cases) {
    EXPECT_EQ(beat_frame_count(c.samples), c.frames) << c.samples;
    const std::vector<double> audio(c.samples, 0.25);
    EXPECT_EQ(beat_log_mel(audio).size(), c.frames * kMelBands) << c.samples;
  }
  // Reflecting 512 samples without reusing the edge sample needs at least 513, so this signal
  // gives an empty result, not a short one.
  EXPECT_TRUE(beat_log_mel(std::vector<double>(512, 0.1)).empty());
}

TEST(BeatSpectrogram, PadsBothEndsByReflectionWithoutRepeatingTheEdge) {
  std::vector<double> ramp(600);
  std::iota(ramp.begin(), ramp.end(), 0.0);
  const auto padded = reflect_pad(ramp, 512);
  ASSERT_EQ(padded.size(), 600u + 1024u);
  EXPECT_EQ(padded[0], 512.0);
  EXPECT_EQ(padded[511], 1.0);
  EXPECT_EQ(padded[512], 0.0);
  EXPECT_EQ(padded[512 + 599], 599.0);
  EXPECT_EQ(padded[512 + 600], 598.0);
  EXPECT_EQ(padded.back(), 600.0 - 513.0);
  EXPECT_TRUE(reflect_pad(std::vector<double>(512, 1.0), 512).empty());
}

TEST(BeatSpectrogram, SilenceIsZeroInEveryBand) {
  const auto spectrogram = beat_log_mel(std::vector<double>(5000, 0.0));
  for (float value : spectrogram) ASSERT_EQ(value, 0.0f);
}

TEST(BeatSpectrogram, MelBandsCoverThirtyHzToElevenKilohertz) {
  const auto& bands = beat_mel_bands();
  ASSERT_EQ(bands.size(), kMelBands);
  std::size_t nonzero = 0;
  for (const auto& band : bands) {
    EXPECT_FALSE(band.weights.empty());
    for (double w : band.weights) nonzero += w > 0.0 ? 1 : 0;
  }
  EXPECT_EQ(nonzero, 1004u);
  EXPECT_EQ(bands.front().first_bin, 2u);                                     // 43 Hz is the first bin above 30 Hz
  EXPECT_LE(bands.back().first_bin + bands.back().weights.size() - 1, 511u);  // 11 kHz < bin 511
}

TEST(BeatSpectrogram, SinePeaksInItsBand) {
  std::vector<double> audio(22050, 0.0);
  fixtures::add_tone(audio, 69, 0.0, 1.0, 0.5);  // 440 Hz
  const auto spectrogram = beat_log_mel(audio);
  const std::size_t middle = beat_frame_count(audio.size()) / 2;
  const float* row = spectrogram.data() + middle * kMelBands;
  // The offset from the row start is the band number, which is reused below to read the same band
  // in the last frame.
  const auto peak = static_cast<std::size_t>(std::max_element(row, row + kMelBands) - row);
  // 440 Hz on the linear part of the scale: mel 6.6, between points 16 and 17.
  EXPECT_TRUE(peak == 15 || peak == 16) << peak;
  // The last frame is padded by reflection, so it still holds the tone.
  const float* last = spectrogram.data() + (beat_frame_count(audio.size()) - 1) * kMelBands;
  EXPECT_GT(last[peak], 0.5f * row[peak]);
}

}  // namespace
}  // namespace kivo::analysis
