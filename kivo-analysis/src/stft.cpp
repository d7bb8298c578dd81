/*
 * Turns a signal into windowed spectra of 4096-sample frames, 1024 samples apart, and spectra back
 * into a signal by overlap-add. Both directions apply the same window, so synthesis has to divide
 * by the summed squared windows: add_frame is called once per frame in time order, then finish
 * does the division. The Demucs helpers put their own padding, scaling and trimming around these
 * steps.
 */
#include "kivo/analysis/stft.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace kivo::analysis {
namespace {

struct WindowTables {
  std::array<double, kStftSize> window{};
  std::array<double, kStftSize> squared{};
  // Squared-window sums where four frames overlap, by position within the hop; added in
  // frame order, as at the edges.
  std::array<double, kStftHop> interior_sums{};
};

// The function-local static is built once even if several threads ask first, and is const
// afterwards, so parallel callers can share it.
const WindowTables& window_tables() {
  static const WindowTables tables = [] {
    WindowTables t;
    for (std::size_t i = 0; i < kStftSize; ++i) {
      t.window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / 4095.0);
      t.squared[i] = t.window[i] * t.window[i];
    }
    for (std::size_t r = 0; r < kStftHop; ++r) {
      double sum = 0.0;
      // q runs down because the earliest frame reaches a position with its latest sample. At
      // position 5000, r is 904 and frames 1 to 4 meet it with samples 3976, 2952, 1928 and 904.
      for (std::size_t q = kStftSize / kStftHop; q-- > 0;) sum += t.squared[r + q * kStftHop];
      t.interior_sums[r] = sum;
    }
    return t;
  }();
  return tables;
}

const RealFft& fft4096() {
  static const RealFft fft(kStftSize, FftAlignment::Simd);
  return fft;
}

// Where the kept part of the overlap-add buffer starts: the centre padding of frame 0.
constexpr std::size_t kCentre = kStftSize / 2;

}  // namespace

std::span<const double> stft_window() { return window_tables().window; }

void stft_frame(std::span<const double> x, std::size_t frame, std::span<Complex> out) {
  assert(out.size() >= kStftBins);
  const auto& w = window_tables().window;
  thread_local SimdVector<double> windowed(kStftSize);
  // Frame sample i is signal sample frame * 1024 - 2048 + i; only [begin, end) lies on x.
  const std::size_t offset = frame * kStftHop;
  const std::size_t begin = offset < kCentre ? kCentre - offset : 0;
  // The comparison guards the unsigned subtraction: a frame that starts past the signal gets 0 and
  // stays silent. With 1000 samples, frame 0 has begin 2048 and end 3048.
  const std::size_t end = x.size() + kCentre > offset ? std::min(kStftSize, x.size() + kCentre - offset) : 0;
  // The buffer still holds this thread's previous frame, so it is cleared first.
  std::fill(windowed.begin(), windowed.end(), 0.0);
  for (std::size_t i = begin; i < end; ++i) windowed[i] = x[offset + i - kCentre] * w[i];
  fft4096().forward(windowed, out);
}

std::expected<ComplexSpectrogram, std::string> stft(std::span<const double> x) {
  if (x.empty()) return std::unexpected(std::string("signal must not be empty"));
  ComplexSpectrogram spectrogram;
  spectrogram.frames = stft_frame_count(x.size());
  spectrogram.values.resize(spectrogram.frames * kStftBins);
  for (std::size_t f = 0; f < spectrogram.frames; ++f) {
    stft_frame(x, f, {spectrogram.values.data() + f * kStftBins, kStftBins});
  }
  return spectrogram;
}

StftSynthesis::StftSynthesis(std::size_t frames)
    : frames_(frames), output_(istft_length(frames), 0.0), scratch_(kStftSize) {}

// Frames carry no index, next_ alone places them: a gap in the spectrum needs an explicit zero
// frame.
void StftSynthesis::add_frame(std::span<const Complex> bins) {
  assert(next_ < frames_ && bins.size() >= kStftBins);
  fft4096().inverse(bins, scratch_);
  const auto& w = window_tables().window;
  // Frame f's sample i lands at buffer position f * 1024 + i, output index position - 2048.
  const std::size_t offset = next_ * kStftHop;
  const std::size_t begin = offset < kCentre ? kCentre - offset : 0;
  const std::size_t stop = kCentre + output_.size();  // one past the last kept buffer position
  const std::size_t end = stop > offset ? std::min(kStftSize, stop - offset) : 0;
  for (std::size_t i = begin; i < end; ++i) {
    output_[offset + i - kCentre] += scratch_[i] * (1.0 / 4096.0) * w[i];
  }
  ++next_;
}

// The sums count all frames_ frames, added or not, so a missing one would leave its stretch too
// quiet. The buffer is moved out, which is why finish needs an rvalue.
std::vector<double> StftSynthesis::finish() && {
  const auto& tables = window_tables();
  constexpr std::size_t kOverlap = kStftSize / kStftHop;
  for (std::size_t j = 0; j < output_.size(); ++j) {
    const std::size_t position = kCentre + j;
    const std::size_t last = std::min(frames_ - 1, position / kStftHop);
    // The earliest frame that still covers the position. In a long signal, position 2048 is met by
    // frames 0 to 2 and summed directly, position 5000 by frames 1 to 4, so the table serves.
    const std::size_t first = position >= kStftSize ? (position - kStftSize) / kStftHop + 1 : 0;
    double sum = 0.0;
    if (last - first + 1 == kOverlap) {
      sum = tables.interior_sums[position % kStftHop];
    } else {
      for (std::size_t f = first; f <= last; ++f) sum += tables.squared[position - f * kStftHop];
    }
    // Where the windows add up to almost nothing, dividing would only magnify rounding noise.
    if (sum > 1e-10) output_[j] /= sum;
  }
  return std::move(output_);
}

std::expected<std::vector<double>, std::string> istft(const ComplexSpectrogram& spectrogram) {
  if (spectrogram.bins != kStftBins || spectrogram.values.size() != spectrogram.bins * spectrogram.frames) {
    return std::unexpected(std::string("spectrogram must have 2049 bins in every frame"));
  }
  for (std::size_t f = 0; f < spectrogram.frames; ++f) {
    if (spectrogram.at(0, f).imag() != 0.0 || spectrogram.at(kStftBins - 1, f).imag() != 0.0) {
      return std::unexpected(std::string("spectrogram bins 0 and 2048 must be real"));
    }
  }
  StftSynthesis synthesis(spectrogram.frames);
  for (std::size_t f = 0; f < spectrogram.frames; ++f) synthesis.add_frame(spectrogram.frame(f));
  return std::move(synthesis).finish();
}

std::vector<double> demucs_reflect_pad(std::span<const double> x, std::size_t right) {
  std::vector<double> padded(kDemucsLeftPad + x.size() + right, 0.0);
  if (x.empty()) return padded;
  const auto n = static_cast<std::int64_t>(x.size());
  // Mirrors without repeating the edge sample: for n = 4 the period is 6, so j = -1 reads x[1], j
  // = 4 reads x[2] and j = 6 reads x[0].
  const std::int64_t period = 2 * n - 2;
  const auto reflected = [&](std::int64_t j) -> double {
    // One sample makes the period 0, so this must come before the modulo.
    if (n == 1) return x[0];
    std::int64_t e = j % period;
    if (e < 0) e += period;
    return x[static_cast<std::size_t>(e < n ? e : period - e)];
  };
  const auto left = static_cast<std::int64_t>(kDemucsLeftPad);
  for (std::int64_t j = -left; j < 0; ++j) padded[static_cast<std::size_t>(j + left)] = reflected(j);
  std::ranges::copy(x, padded.begin() + left);
  for (std::int64_t j = n; j < n + static_cast<std::int64_t>(right); ++j) {
    padded[static_cast<std::size_t>(j + left)] = reflected(j);
  }
  return padded;
}

std::vector<double> demucs_istft(const SpectrumPlanes& z, std::size_t le) {
  const std::size_t frames = z.frames;
  assert(z.real.size() >= kDemucsBins * frames && z.imag.size() >= kDemucsBins * frames);
  // Two zero columns on each side of the segment's frames.
  StftSynthesis synthesis(frames + 4);
  SimdVector<Complex> bins(kStftBins);
  synthesis.add_frame(bins);
  synthesis.add_frame(bins);
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t k = 0; k < kDemucsBins; ++k) {
      bins[k] = {64.0 * static_cast<double>(z.real[k * frames + f]),
                 64.0 * static_cast<double>(z.imag[k * frames + f])};
    }
    bins[0].imag(0.0);
    synthesis.add_frame(bins);
  }
  // Without clearing, the last frame would sound again in the two closing columns.
  std::ranges::fill(bins, Complex{});
  synthesis.add_frame(bins);
  synthesis.add_frame(bins);
  const std::vector<double> signal = std::move(synthesis).finish();

  std::vector<double> segment(kDemucsSegment, 0.0);
  const std::size_t kept = std::min(signal.size(), le * kStftHop + 3 * kStftHop);
  // Nothing beyond the left padding gives a silent segment; the check also keeps the copy's end
  // from preceding its start.
  if (kept <= kDemucsLeftPad) return segment;
  const std::size_t end = std::min(kept, kDemucsLeftPad + kDemucsSegment);
  std::copy(signal.begin() + kDemucsLeftPad, signal.begin() + static_cast<std::ptrdiff_t>(end), segment.begin());
  return segment;
}

}  // namespace kivo::analysis
