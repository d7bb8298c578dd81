/*
 * Checks the short-time transform pair and the Demucs segment helpers against known numbers. The
 * general tests send a signal through stft, 4096-sample windows every 1024 samples, and back
 * through istft, comparing lengths and samples. The Demucs tests pad a segment, transform it with
 * stft_frame, lay the bins out as float planes and rebuild audio with demucs_istft. Each test
 * builds its own signals, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "kivo/analysis/stft.hpp"
#include "separation_fixtures.hpp"

namespace kivo::analysis {
namespace {

using fixtures::noise;

// There are samples / 1024 + 1 frames: 5000 samples give 4 + 1 = 5, and the inverse returns (5 -
// 1) * 1024 = 4096. That rule would give a single frame no samples at all; it yields 2048 instead.
TEST(Stft, FrameCountsAndInverseLengths) {
  const struct {
    std::size_t samples, frames, inverse_length;
  } cases[] = {{1, 1, 2048}, {1023, 1, 2048}, {1024, 2, 1024}, {5000, 5, 4096}, {44100, 44, 44032}};
  for (const auto& c : cases) {
    const auto spectrogram = stft(std::vector<double>(c.samples, 0.25));
    ASSERT_TRUE(spectrogram.has_value());
    EXPECT_EQ(spectrogram->frames, c.frames) << c.samples;
    EXPECT_EQ(spectrogram->values.size(), c.frames * 2049u);
    const auto back = istft(*spectrogram);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->size(), c.inverse_length) << c.samples;
  }
}

TEST(Stft, RoundTripReturnsTheSignal) {
  // Shorter than one hop too: the single frame's centre padding is trimmed, not returned.
  for (const std::size_t n : {700u, 1023u, 1024u, 5000u, 44100u}) {
    const auto x = noise(n, static_cast<unsigned>(n), 1.0);
    const auto back = istft(*stft(x));
    ASSERT_TRUE(back.has_value());
    const std::size_t kept = std::min(n, back->size());
    // Below one hop the whole signal fits in the 2048 samples returned; from there on the tail
    // past the last full hop is lost, so 5000 keeps 4096.
    EXPECT_EQ(kept, n < 1024 ? n : n / 1024 * 1024);
    double worst = 0.0;
    for (std::size_t i = 0; i < kept; ++i) worst = std::max(worst, std::abs((*back)[i] - x[i]));
    EXPECT_LT(worst, 1e-12) << n;
  }
}

TEST(Stft, SymmetricWindowAndCentredUnscaledFrames) {
  const auto w = stft_window();
  ASSERT_EQ(w.size(), 4096u);
  EXPECT_EQ(w[0], 0.0);
  EXPECT_NEAR(w[4095], 0.0, 1e-15);
  // A symmetric window has its centre between these two samples; a periodic one would peak at 2048
  // alone.
  EXPECT_NEAR(w[2047], w[2048], 1e-15);

  // A constant signal: an interior frame's bin 0 is the window's sum, 2047.5 (not 2048).
  const auto constant = stft(std::vector<double>(20000, 1.0));
  // Frame 8 covers samples 6144 ... 10239, clear of the padding at both ends.
  EXPECT_NEAR(constant->at(0, 8).real(), 2047.5, 1e-9);

  // An impulse at sample 5 * 1024 lies at the centre of frame 5: X[k] = w[2048] (-1)^k, and
  // frame 3 (covering 1024 ... 5119) does not see it.
  std::vector<double> impulse(20000, 0.0);
  impulse[5 * 1024] = 1.0;
  const auto spectrogram = stft(impulse);
  for (const std::size_t k : {0u, 1u, 2u, 1000u, 2048u}) {
    EXPECT_NEAR(spectrogram->at(k, 5).real(), (k % 2 == 0 ? 1.0 : -1.0) * w[2048], 1e-12) << k;
    EXPECT_NEAR(spectrogram->at(k, 5).imag(), 0.0, 1e-12) << k;
    EXPECT_EQ(std::abs(spectrogram->at(k, 3)), 0.0) << k;
  }
}

TEST(Stft, RefusesBadInput) {
  EXPECT_EQ(stft(std::vector<double>{}).error(), "signal must not be empty");

  auto valid = *stft(noise(3000, 1, 1.0));
  ComplexSpectrogram wrong_rows{2048, valid.frames, std::vector<Complex>(2048 * valid.frames)};
  EXPECT_FALSE(istft(wrong_rows).has_value());
  ComplexSpectrogram short_values = valid;
  short_values.values.pop_back();
  EXPECT_FALSE(istft(short_values).has_value());
  // Bins 0 and 2048 of a real signal have no imaginary part, so a spectrogram with one there is
  // refused.
  for (const std::size_t bin : {0u, 2048u}) {
    auto complex_edge = valid;
    complex_edge.at(bin, 1).imag(1e-3);
    EXPECT_FALSE(istft(complex_edge).has_value()) << bin;
  }
}

TEST(DemucsReflectPad, ReflectsAboutBothEndsWithPeriodTwoNMinusTwo) {
  const std::vector<double> x{1, 2, 3};
  const auto padded = demucs_reflect_pad(x, 2);
  // 1536 samples in front, 3 of signal and 2 behind; x[0] lands at index 1536.
  ASSERT_EQ(padded.size(), 1541u);
  EXPECT_EQ(std::vector<double>(padded.begin() + 1531, padded.end()),
            (std::vector<double>{2, 1, 2, 3, 2, 1, 2, 3, 2, 1}));
  // The pattern keeps repeating with period 4 however far it reaches.
  EXPECT_EQ(std::vector<double>(padded.begin(), padded.begin() + 5), (std::vector<double>{1, 2, 3, 2, 1}));
  const auto far = demucs_reflect_pad(x, 10);
  EXPECT_EQ(std::vector<double>(far.end() - 10, far.end()), (std::vector<double>{2, 1, 2, 3, 2, 1, 2, 3, 2, 1}));

  // With one sample the period 2n - 2 is zero, so the value simply repeats: 1536 + 1 + 3 = 1540.
  const auto single = demucs_reflect_pad(std::vector<double>{7}, 3);
  EXPECT_EQ(single, std::vector<double>(1540, 7.0));
}

TEST(DemucsIstft, AlwaysReturnsOneSegment) {
  const struct { std::size_t frames, le; } cases[] = {{336, 336}, {1, 1}, {0, 0}, {336, 0}, {400, 400}};
  for (const auto& c : cases) {
    const std::vector<float> plane(kDemucsBins * c.frames, 0.01f);
    EXPECT_EQ(demucs_istft({plane, plane, c.frames}, c.le).size(), kDemucsSegment) << c.frames << " " << c.le;
  }
}

TEST(DemucsIstft, InvertsTheSegmentTransformAfterItsFirstFrames) {
  // A segment's spectrogram as the hybrid separator builds it: reflect-padded to 347,136
  // samples, frames 2 ... 337, bins 0 ... 2047, scaled by 1/64.
  std::vector<double> segment(kDemucsSegment);
  for (std::size_t i = 0; i < segment.size(); ++i) {
    const double t = static_cast<double>(i) / 44100.0;
    segment[i] = 0.3 * std::cos(2 * std::numbers::pi * 440.0 * t) + 0.2 * std::sin(2 * std::numbers::pi * 3100.0 * t);
  }
  // 1536 + 343,980 + 1620 is 339 whole hops, hence frames 0 ... 339, of which two are left out at
  // each end.
  const auto padded = demucs_reflect_pad(segment, 1620);
  ASSERT_EQ(padded.size(), 347'136u);
  const std::size_t frames = 336;
  std::vector<float> real(kDemucsBins * frames);
  std::vector<float> imag(kDemucsBins * frames);
  std::vector<Complex> bins(kStftBins);
  for (std::size_t f = 0; f < frames; ++f) {
    stft_frame(padded, f + 2, bins);
    for (std::size_t k = 0; k < kDemucsBins; ++k) {
      real[k * frames + f] = static_cast<float>(bins[k].real() / 64.0);
      imag[k * frames + f] = static_cast<float>(bins[k].imag() / 64.0);
    }
  }
  const auto back = demucs_istft({real, imag, frames}, frames);
  ASSERT_EQ(back.size(), kDemucsSegment);
  double worst = 0.0;
  // Left-out frame 1 reaches padded sample 3071, segment sample 1535; left-out frame 338 starts at
  // padded 344,064, segment sample 342,528 = 343,980 - 1452. Between them no contributing frame is
  // missing.
  for (std::size_t i = 1536; i < kDemucsSegment - 1452; ++i) worst = std::max(worst, std::abs(back[i] - segment[i]));
  EXPECT_LT(worst, 1e-5);
  // The two frames left out at the start halve the first sample.
  EXPECT_NEAR(back[0] / segment[0], 0.5, 0.1);
}

}  // namespace
}  // namespace kivo::analysis
