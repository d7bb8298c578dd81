#pragma once
// Constant-Q transform (recursive, one octave at a time from a decimated signal) and the
// twelve-class chroma built on it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "kivo/analysis/rates.hpp"

namespace kivo::analysis {

// Bin k has the centre frequency fmin * 2^(k / bins_per_octave) Hz; there are
// bins_per_octave * n_octaves bins. `hop_length` is in samples at `sample_rate` (Hz).
struct CqtConfig {
  double fmin = 0.0;
  unsigned bins_per_octave = 0;
  unsigned n_octaves = 0;
  unsigned hop_length = 0;
  std::uint32_t sample_rate = 0;
};

// C1, the lowest bin of every configuration below (times the harmonic for CREMA).
inline constexpr double kCqtFminC1 = 32.70319566257483;
// The chroma's transform: 252 bins, 512-sample hop at 22,050 Hz.
inline constexpr CqtConfig kChromaCqtConfig{kCqtFminC1, 36, 7, kChromaHop, kAnalysisRate};
// The BTC recogniser's features: 144 bins, 2048-sample hop at 22,050 Hz.
inline constexpr CqtConfig kBtcCqtConfig{kCqtFminC1, 24, 6, kBtcHop, kAnalysisRate};
// One layer (harmonic 1 or 2) of the CREMA recogniser's stack: 216 bins, 4096-sample hop at 44,100 Hz.
constexpr CqtConfig crema_cqt_config(unsigned harmonic) { return {harmonic * kCqtFminC1, 36, 6, kCremaHop, kSongRate}; }

// Frames in time order; frame t is centred on sample t * hop_length and holds one magnitude
// per bin, bin 0 first.
using CqtFrames = std::vector<std::vector<double>>;

// Pitch classes C, C#, ... B; the largest value is 1, or every value is 0.
using ChromaFrame = std::array<double, 12>;

// Magnitudes of `samples` (mono, at `input_rate` Hz; resampled by linear interpolation when
// that differs from config.sample_rate). Empty input gives no frames; any other input at
// least one. Errors: a zero input rate, a configuration without bins, octaves, a sample rate
// or a positive, finite fmin, or one whose filters would exceed 2^22 samples.
std::expected<CqtFrames, std::string> cqt(std::span<const double> samples, std::uint32_t input_rate,
                                          const CqtConfig& config);

// Chroma of mono samples at 22,050 Hz: one frame per 512 samples (frame k centred on sample
// 512 k), bins folded by floor(bin / 3) mod 12 and each frame scaled to a maximum of 1.
// Empty input gives an empty list.
std::vector<ChromaFrame> chroma_cqt(std::span<const double> samples);

// The 65-tap half-band low-pass (Kaiser window, beta 14.769) whose taps sum to 1.
std::array<double, 65> half_band_taps();

// Halves the rate: ceil(n / 2) samples, output i = sqrt(2) * sum_j taps[j] * s[2i + j - c] with
// c = taps.size() / 2 and samples outside the signal counting as 0. Empty in, empty out.
std::vector<double> downsample_by_two(std::span<const double> samples, std::span<const double> taps);

// ln(x + 1e-6) of each value, computed in 64 bits and narrowed to 32.
std::vector<float> log_compress_f32(std::span<const double> values);

// n copies of `frame`.
std::vector<ChromaFrame> repeat_chroma_frame(const ChromaFrame& frame, std::size_t n);

}  // namespace kivo::analysis
