#pragma once
// The short-time Fourier transform pair both stem separators use: 4096-sample frames, a hop
// of 1024 samples, the symmetric Hann window w[i] = 0.5 - 0.5 cos(2 pi i / 4095), and frames
// centred on multiples of the hop (frame f covers samples f * 1024 - 2048 ... f * 1024 + 2047;
// samples outside the signal count as 0). Forward frames are unscaled; the inverse divides by
// the sum of the squared windows, so a round trip returns the signal.

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "kivo/analysis/fft.hpp"

namespace kivo::analysis {

inline constexpr std::size_t kStftSize = 4096;
inline constexpr std::size_t kStftHop = 1024;
inline constexpr std::size_t kStftBins = kStftSize / 2 + 1;  // 2049: bins 0 ... 2048

// The 4096-point symmetric Hann window.
std::span<const double> stft_window();

// Frames of the forward transform of n samples: n / 1024 + 1.
constexpr std::size_t stft_frame_count(std::size_t samples) { return samples / kStftHop + 1; }

// Samples the inverse of `frames` frames returns: (frames - 1) * 1024 for two or more frames,
// and 2048 for a single frame (the part of its buffer that lies on the signal, so a signal
// shorter than one hop still comes back); 0 for no frames.
constexpr std::size_t istft_length(std::size_t frames) {
  return frames == 0 ? 0 : frames == 1 ? kStftSize / 2 : (frames - 1) * kStftHop;
}

// A complex spectrogram of `bins` rows by `frames` columns, stored frame by frame.
struct ComplexSpectrogram {
  std::size_t bins = kStftBins;
  std::size_t frames = 0;
  std::vector<Complex> values;  // values[frame * bins + bin]

  Complex& at(std::size_t bin, std::size_t frame) { return values[frame * bins + bin]; }
  const Complex& at(std::size_t bin, std::size_t frame) const { return values[frame * bins + bin]; }
  std::span<const Complex> frame(std::size_t f) const { return {values.data() + f * bins, bins}; }
};

// One frame of the forward transform of x: its 2049 bins into `out` (at least 2049 long).
void stft_frame(std::span<const double> x, std::size_t frame, std::span<Complex> out);

// The forward transform of x: 2049 bins by stft_frame_count(x.size()) frames. An empty signal
// is refused with "signal must not be empty".
std::expected<ComplexSpectrogram, std::string> stft(std::span<const double> x);

// The inverse transform, fed one frame at a time so that no whole spectrogram needs to exist.
// Each frame's 2049 bins are read as the non-negative half of a Hermitian spectrum (the
// imaginary parts of bins 0 and 2048 are not used). The output holds only the returned span,
// istft_length(frames) samples, starting 2048 samples into the overlap-add buffer.
class StftSynthesis {
 public:
  explicit StftSynthesis(std::size_t frames);

  // Adds the next frame; at most `frames` frames are added.
  void add_frame(std::span<const Complex> bins);

  // Divides by the window sums (of all `frames` frames, added or not) where they exceed 1e-10
  // and hands the signal over.
  std::vector<double> finish() &&;

 private:
  std::size_t frames_;
  std::size_t next_ = 0;
  std::vector<double> output_;
  SimdVector<double> scratch_;
};

// The inverse of a whole spectrogram: istft_length(frames) samples. Refuses a spectrogram
// whose row count is not 2049, whose values do not fill it, or whose bin 0 or bin 2048 has a
// non-zero imaginary part.
std::expected<std::vector<double>, std::string> istft(const ComplexSpectrogram& spectrogram);

// The hybrid separator's framing of one segment of 343,980 samples.
inline constexpr std::size_t kDemucsSegment = 343'980;
inline constexpr std::size_t kDemucsLeftPad = 1536;
inline constexpr std::size_t kDemucsBins = 2048;  // bins 0 ... 2047; the top bin is dropped

// x reflected about its ends: 1536 samples on the left, then x, then `right` samples, with
// period 2n - 2 however far the padding reaches (a one-sample x is repeated). An empty x
// gives 1536 + right zeros.
std::vector<double> demucs_reflect_pad(std::span<const double> x, std::size_t right);

// A spectrum of 2048 bins by `frames` columns as two float planes, each bin by bin
// (plane[bin * frames + frame]); both planes hold at least 2048 * frames values.
struct SpectrumPlanes {
  std::span<const float> real;
  std::span<const float> imag;
  std::size_t frames = 0;
};

// One segment back from its spectrum: the planes times 64 placed between two zero columns on
// each side (the top bin zero), inverted, and samples 1536 ... of that signal up to the
// smaller of its length and le * 1024 + 3072, zero-filled; always 343,980 samples.
std::vector<double> demucs_istft(const SpectrumPlanes& z, std::size_t le);

}  // namespace kivo::analysis
