/*
 * Computes the log-mel spectrogram that the beat model takes as input. The signal is padded by
 * reflection and cut into windowed frames one beat hop apart; each frame's magnitude spectrum is
 * summed through triangular mel bands and compressed by a logarithm. The window and the bands are
 * built once and shared by later calls. The result is stored frame by frame, the bands of one
 * frame side by side.
 */
#include "kivo/analysis/beat_spectrogram.hpp"

#include <cmath>
#include <numbers>

#include "kivo/analysis/fft.hpp"

namespace kivo::analysis {
namespace {

constexpr std::size_t kBins = kBeatFftSize / 2 + 1;
constexpr double kBinHz = static_cast<double>(kAnalysisRate) / kBeatFftSize;
// Slaney mel scale: linear below 1000 Hz (mel 15), logarithmic above.
constexpr double kMelLow = 0.44999999999999996;  // 30 Hz
constexpr double kMelStep = 0.38315949605817345;
constexpr double kMelBreak = 14.999999999999998;
// ln(6.4) / 27: every 27 mels above the break multiply the frequency by 6.4.
constexpr double kLogStep = 0.06875177742094912;

double mel_to_hz(double mel) {
  return mel < kMelBreak ? 66.66666666666667 * mel : 1000.0 * std::exp((mel - kMelBreak) * kLogStep);
}

// Band m rises from edge m to a peak of 1 at edge m + 1 and falls to 0 at edge m + 2, so
// neighbours overlap. Only the bins from the first to the last positive weight are stored.
std::vector<MelBand> build_bands() {
  std::vector<double> hz(kMelBands + 2);
  for (std::size_t g = 0; g < hz.size(); ++g) hz[g] = mel_to_hz(kMelLow + static_cast<double>(g) * kMelStep);
  std::vector<MelBand> bands(kMelBands);
  for (std::size_t m = 0; m < kMelBands; ++m) {
    const double rise = hz[m + 1] - hz[m];
    const double fall = hz[m + 2] - hz[m + 1];
    bool started = false;
    for (std::size_t l = 0; l < kBins; ++l) {
      const double f = static_cast<double>(l) * kBinHz;
      const double weight = std::max(0.0, std::min((f - hz[m]) / rise, (hz[m + 2] - f) / fall));
      if (weight > 0.0) {
        if (!started) bands[m].first_bin = l;
        started = true;
        bands[m].weights.resize(l - bands[m].first_bin + 1, 0.0);
        bands[m].weights.back() = weight;
      }
    }
  }
  return bands;
}

std::vector<double> periodic_hann() {
  std::vector<double> window(kBeatFftSize);
  for (std::size_t l = 0; l < kBeatFftSize; ++l)
    window[l] = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * static_cast<double>(l) / kBeatFftSize));
  return window;
}

}  // namespace

// Mirrors without repeating the end samples: 1 2 3 4 with a pad of 2 gives 3 2 1 2 3 4 3 2. That
// needs more than pad samples, so a shorter input gives an empty result.
std::vector<double> reflect_pad(std::span<const double> samples, std::size_t pad) {
  const std::size_t n = samples.size();
  if (n <= pad) return {};
  std::vector<double> padded;
  padded.reserve(n + 2 * pad);
  for (std::size_t i = pad; i >= 1; --i) padded.push_back(samples[i]);
  padded.insert(padded.end(), samples.begin(), samples.end());
  for (std::size_t i = 0; i < pad; ++i) padded.push_back(samples[n - 2 - i]);
  return padded;
}

const std::vector<MelBand>& beat_mel_bands() {
  static const std::vector<MelBand> bands = build_bands();
  return bands;
}

std::vector<float> beat_log_mel(std::span<const double> samples) {
  const auto padded = reflect_pad(samples, kBeatPadding);
  if (padded.empty()) return {};
  static const std::vector<double> window = periodic_hann();
  const auto& bands = beat_mel_bands();
  const RealFft fft(kBeatFftSize);

  const std::size_t frames = beat_frame_count(samples.size());
  std::vector<float> spectrogram(frames * kMelBands);
  std::vector<double> frame(kBeatFftSize);
  std::vector<Complex> spectrum(kBins);
  std::vector<double> magnitude(kBins);
  for (std::size_t t = 0; t < frames; ++t) {
    const double* start = padded.data() + t * kBeatHop;
    for (std::size_t l = 0; l < kBeatFftSize; ++l) frame[l] = start[l] * window[l];
    fft.forward(frame, spectrum);
    for (std::size_t l = 0; l < kBins; ++l) magnitude[l] = std::abs(spectrum[l]) / 32.0;
    for (std::size_t m = 0; m < kMelBands; ++m) {
      double sum = 0.0;
      const double* bins = magnitude.data() + bands[m].first_bin;
      for (std::size_t i = 0; i < bands[m].weights.size(); ++i) sum += bands[m].weights[i] * bins[i];
      // log1p keeps silence at exactly 0; a sum of 0.001 gives ln 2, about 0.69.
      spectrogram[t * kMelBands + m] = static_cast<float>(std::log1p(1000.0 * sum));
    }
  }
  return spectrogram;
}

}  // namespace kivo::analysis
