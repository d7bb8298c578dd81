/*
 * Computes a constant-Q magnitude spectrogram and folds it into 12-value chroma frames. The plan
 * fixes filter lengths, rates and hops per octave; cqt then brings the samples to the configured
 * rate, halves that rate as often as the plan allows, and works from the top octave down with one
 * more halving before each next octave. Within an octave, time-domain kernels are multiplied with
 * hop-spaced frames and the results scaled to magnitudes. Each halving replaces the signal buffer,
 * so the octaves must be handled in this order.
 */
#include "kivo/analysis/librosa_cqt.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <numbers>

#include "cqt_kernels.hpp"
#include "cqt_plan.hpp"
#include "kivo/analysis/fft.hpp"
#include "kivo/analysis/resample_linear.hpp"

namespace kivo::analysis {

namespace {

constexpr std::size_t kHalfBandCentre = 32;
constexpr double kKaiserBeta = 14.769;
constexpr double kCutoffFactor = 0.75009155;
// Filters longer than this (samples) mean a configuration far outside any sensible use.
constexpr std::size_t kLongestFilter = std::size_t{1} << 22;

// Modified Bessel function of order zero, polynomial approximation (Abramowitz and Stegun
// 9.8.1 below 3.75, 9.8.2 above).
double bessel_i0(double x) {
  const double ax = std::abs(x);
  if (ax < 3.75) {
    const double t = (x / 3.75) * (x / 3.75);
    return 1.0 +
           t * (3.5156229 + t * (3.0899424 + t * (1.2067492 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813)))));
  }
  const double t = 3.75 / ax;
  return (std::exp(ax) / std::sqrt(ax)) *
         (0.39894228 +
          t * (0.01328592 +
               t * (0.00225319 +
                    t * (-0.00157565 +
                         t * (0.00916281 +
                              t * (-0.02057706 + t * (0.02635537 + t * (-0.01647633 + t * 0.00392377))))))));
}

// Zero is treated apart because countr_zero(0) returns the full bit width.
unsigned factors_of_two(std::size_t n) { return n == 0 ? 0 : static_cast<unsigned>(std::countr_zero(n)); }

// Shifting a 64-bit value by 64 or more places is undefined in C++, so that case gives 0.
std::size_t shift_right(std::size_t value, std::size_t places) { return places >= 64 ? 0 : value >> places; }

// An empty string means the configuration is accepted. The negated comparison on fmin also rejects
// NaN.
std::string check_config(std::uint32_t input_rate, const CqtConfig& config) {
  if (input_rate == 0) return "cqt: the input sample rate must be positive";
  if (config.sample_rate == 0) return "cqt: the configured sample rate must be positive";
  if (config.bins_per_octave == 0 || config.n_octaves == 0) return "cqt: the configuration has no bins";
  if (!(config.fmin > 0.0) || !std::isfinite(config.fmin)) return "cqt: fmin must be positive and finite";
  return {};
}

// Real and imaginary parts of every bin's time-domain kernel for one octave, as an
// N x 2B matrix (column m: real part of bin m, column B + m: imaginary part). The kernel of a
// bin is the forward transform of its conjugated filter spectrum (bins 0..N/2, zero above), so
// that its dot product with a frame equals the sum over q of row[q] * frame spectrum[q].
std::vector<double> octave_kernels(const CqtConfig& config, const CqtPlan& plan, std::size_t octave) {
  const std::size_t bins = config.bins_per_octave;
  const CqtOctavePlan& oct = plan.octaves[octave];
  const std::size_t n = oct.fft_size;
  const ComplexFft fft(n);
  std::vector<Complex> filter(n), spectrum(n), kernel(n);
  std::vector<double> kernels(n * 2 * bins);

  for (std::size_t m = 0; m < bins; ++m) {
    const double frequency = cqt_bin_frequency(config, octave * bins + m);
    const std::size_t length = cqt_filter_length(plan.q, oct.sample_rate, frequency);
    std::fill(filter.begin(), filter.end(), Complex{});
    // Centres the filter in the transform: length 5 in n = 8 starts at index 1. The plan's
    // fft_size is at least the longest filter of the octave, so the subtraction cannot wrap.
    const std::size_t offset = (n - length) / 2;
    const double middle = (static_cast<double>(length) - 1.0) / 2.0;
    double l1 = 0.0;
    for (std::size_t l = 0; l < length; ++l) {
      // Symmetric Hann window, zero at both ends. A filter of one sample would divide by length -
      // 1 = 0 and gets 1 instead.
      const double window =
          length < 2
              ? 1.0
              : 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(l) / static_cast<double>(length - 1));
      // The phase is measured from the filter's middle, so it is zero there: at l = 2 for length
      // 5, between samples 1 and 2 for length 4.
      const double phase = 2.0 * std::numbers::pi * frequency * (static_cast<double>(l) - middle) / oct.sample_rate;
      filter[offset + l] = window * Complex(std::cos(phase), std::sin(phase));
      l1 += std::abs(filter[offset + l]);
    }
    // Dividing by l1 makes the magnitudes sum to 1. The 1 / n offsets the gain of n that a product
    // of two unnormalised spectra has over the product in time; the length is partly taken back by
    // the scale in transform_octave.
    const double scale = l1 > 0.0 ? static_cast<double>(length) / (static_cast<double>(n) * l1) : 0.0;
    for (std::size_t l = 0; l < length; ++l) filter[offset + l] *= scale;
    fft.forward(filter, spectrum);
    for (std::size_t q = 0; q < n; ++q) spectrum[q] = q <= n / 2 ? std::conj(spectrum[q]) : Complex{};
    // Both transforms run once per bin and octave. The frames then need just a real matrix product
    // and no transform of their own.
    fft.forward(spectrum, kernel);
    for (std::size_t l = 0; l < n; ++l) {
      kernels[l * 2 * bins + m] = kernel[l].real();
      kernels[l * 2 * bins + bins + m] = kernel[l].imag();
    }
  }
  return kernels;
}

// Frames are centred, so half a transform is added at each end: length 1000, fft_size 256 and hop
// 100 give 1 + (1256 - 256) / 100 = 11 frames.
std::size_t frame_count(std::size_t length, std::size_t fft_size, std::size_t hop) {
  const std::size_t padded = length + 2 * (fft_size / 2);
  return padded < fft_size ? 0 : 1 + (padded - fft_size) / hop;
}

// Products of the frames t0 .. t1 - 1 of `signal` with the kernels, into rows t0.. of
// `responses`. Frame t covers samples t * hop - n/2 .. t * hop - n/2 + n - 1, zero outside the
// signal; frames that lie wholly inside it are read in place, the others from a padded copy.
void frame_products(std::span<const double> signal, std::size_t hop, std::size_t n, std::size_t t0, std::size_t t1,
                    std::span<const double> kernels, std::size_t columns, std::span<double> responses) {
  if (t0 >= t1) return;
  // Signed, because early frames begin before the signal: frame 0 with n = 256 starts at -128.
  const auto start = static_cast<std::ptrdiff_t>(t0 * hop) - static_cast<std::ptrdiff_t>(n / 2);
  // Overlapping frames share one stretch of samples: 3 frames with hop 100 and n = 256 need 2 *
  // 100 + 256 = 456.
  const std::size_t span = (t1 - t0 - 1) * hop + n;
  const std::span<double> out = responses.subspan(t0 * columns, (t1 - t0) * columns);
  if (start >= 0 && static_cast<std::size_t>(start) + span <= signal.size()) {
    cqt_kernels::window_product(signal.subspan(static_cast<std::size_t>(start), span), hop, t1 - t0, kernels, n,
                                columns, out);
    return;
  }
  std::vector<double> padded(span, 0.0);
  for (std::size_t j = 0; j < span; ++j) {
    const std::ptrdiff_t x = start + static_cast<std::ptrdiff_t>(j);
    if (x >= 0 && static_cast<std::size_t>(x) < signal.size()) padded[j] = signal[static_cast<std::size_t>(x)];
  }
  cqt_kernels::window_product(padded, hop, t1 - t0, kernels, n, columns, out);
}

// Fills bins [octave * B, (octave + 1) * B) of the first frames.size() frames.
void transform_octave(std::span<const double> signal, const CqtConfig& config, const CqtPlan& plan, std::size_t octave,
                      CqtFrames& frames) {
  const std::size_t bins = config.bins_per_octave;
  const CqtOctavePlan& oct = plan.octaves[octave];
  const std::size_t n = oct.fft_size;
  const std::size_t count = frames.size();
  const std::size_t columns = 2 * bins;

  // Frames [first_inside, end_inside) need no zeros from outside the signal.
  const std::size_t first_inside = std::min(count, (n / 2 + oct.hop - 1) / oct.hop);
  std::size_t end_inside = first_inside;
  // The test keeps the unsigned subtraction from wrapping on a short signal. With 1000 samples, n
  // = 256 and hop 100, first_inside is 2 and end_inside is 872 / 100 + 1 = 9: frame 8 covers
  // samples 672 to 927, while frame 9 would run to 1027.
  if (signal.size() + n / 2 >= n) end_inside = std::min(count, (signal.size() + n / 2 - n) / oct.hop + 1);
  // Keeps the three ranges below adjoining and in order, so each frame is computed once even if
  // none lies wholly inside.
  end_inside = std::max(end_inside, first_inside);

  const std::vector<double> kernels = octave_kernels(config, plan, octave);
  std::vector<double> responses(count * columns);
  frame_products(signal, oct.hop, n, 0, first_inside, kernels, columns, responses);
  frame_products(signal, oct.hop, n, first_inside, end_inside, kernels, columns, responses);
  frame_products(signal, oct.hop, n, end_inside, count, kernels, columns, responses);

  for (std::size_t m = 0; m < bins; ++m) {
    const std::size_t k = octave * bins + m;
    const double frequency = cqt_bin_frequency(config, k);
    // Comes to 1 / sqrt(q * oct.sample_rate / frequency), one over the root of the unrounded
    // filter length at this octave's rate. Together with the length factor in octave_kernels,
    // about sqrt(length) remains: for 1024 samples, 1024 / 32 = 32.
    const double scale = std::sqrt(plan.early_rate / oct.sample_rate) / std::sqrt(plan.q * plan.early_rate / frequency);
    for (std::size_t t = 0; t < count; ++t) {
      const double re = responses[t * columns + m];
      const double im = responses[t * columns + bins + m];
      frames[t][k] = std::sqrt(re * re + im * im) * scale;
    }
  }
}

}  // namespace

double cqt_bin_frequency(const CqtConfig& config, std::size_t k) {
  return config.fmin * std::exp2(static_cast<double>(k) / static_cast<double>(config.bins_per_octave));
}

std::size_t cqt_filter_length(double q, double sample_rate, double frequency) {
  const double length = std::ceil(q * sample_rate / frequency);
  // Converting a double too large for size_t is undefined; infinity and NaN also fail the
  // comparison and take the cap.
  return length < 0x1p62 ? static_cast<std::size_t>(length) : std::size_t{1} << 62;  // saturates
}

CqtPlan plan_cqt(const CqtConfig& config) {
  const double bins_per_octave = config.bins_per_octave;
  const std::size_t octaves = config.n_octaves;
  CqtPlan plan;
  // For 12 bins per octave, step is 2^(1/6) = 1.1225, alpha 0.0577 and q about 17.33.
  const double step = std::exp2(2.0 / bins_per_octave);
  const double alpha = (step - 1.0) / (step + 1.0);
  plan.q = 1.0 / alpha;

  const double cutoff =
      cqt_bin_frequency(config, std::size_t{config.bins_per_octave} * octaves - 1) * (1.0 + kCutoffFactor * alpha);
  // Early halvings that still leave the lowest octave a whole hop. Hop 512 = 2^9 with 7 octaves
  // allows 9 - 7 + 1 = 3: the top hop is then 64, and six more halvings bring it to 1.
  const long by_hop =
      std::max(0L, static_cast<long>(factors_of_two(config.hop_length)) - static_cast<long>(octaves) + 1);
  // Keeps the cutoff below half the reduced rate. At 22050 Hz with a cutoff of 1000 Hz,
  // log2(11.025) = 3.46 rounds up to 4 and allows 2 halvings; half of the resulting 5512.5 Hz is
  // still 2756 Hz.
  const double by_nyquist_raw = std::ceil(std::log2(0.5 * config.sample_rate / cutoff)) - 2.0;
  const double by_nyquist = std::isnan(by_nyquist_raw) ? 0.0 : std::max(0.0, by_nyquist_raw);
  plan.early_steps = static_cast<unsigned>(std::min(static_cast<double>(by_hop), by_nyquist));
  plan.early_rate = config.sample_rate / std::exp2(plan.early_steps);
  plan.early_hop = shift_right(config.hop_length, plan.early_steps);

  for (std::size_t p = 0; p < octaves; ++p) {
    CqtOctavePlan oct;
    const std::size_t below_top = octaves - 1 - p;
    oct.sample_rate = plan.early_rate / std::exp2(static_cast<double>(below_top));
    // A hop of at least 1 prevents division by zero in frame_count, even for a hop_length of 0.
    oct.hop = std::max<std::size_t>(1, shift_right(plan.early_hop, below_top));
    for (std::size_t m = 0; m < config.bins_per_octave; ++m) {
      const double frequency = cqt_bin_frequency(config, p * config.bins_per_octave + m);
      // Frequency and rate halve together from one octave to the next, so the filter lengths are
      // practically the same in each octave.
      oct.longest_filter = std::max(oct.longest_filter, cqt_filter_length(plan.q, oct.sample_rate, frequency));
    }
    oct.fft_size = std::bit_ceil(std::max<std::size_t>(1, oct.longest_filter));  // at most 2^62
    plan.octaves.push_back(oct);
  }
  return plan;
}

std::expected<CqtFrames, std::string> cqt(std::span<const double> samples, std::uint32_t input_rate,
                                          const CqtConfig& config) {
  // Checked before the empty-input return, so a bad configuration is reported even without
  // samples. The length limit then stops huge kernels before they are allocated.
  if (std::string error = check_config(input_rate, config); !error.empty()) return std::unexpected(error);
  const CqtPlan plan = plan_cqt(config);
  for (const auto& oct : plan.octaves) {
    if (oct.longest_filter > kLongestFilter)
      return std::unexpected("cqt: the configuration needs filters that are too long");
  }
  if (samples.empty()) return CqtFrames{};

  // `signal` views the caller's samples until the first resampling or decimation.
  std::vector<double> owned;
  std::span<const double> signal = samples;
  if (input_rate != config.sample_rate) {
    owned = resample_linear(samples, input_rate, config.sample_rate);
    signal = owned;
  }
  if (signal.empty()) return CqtFrames{};

  const std::array<double, 65> taps = half_band_taps();
  auto decimate = [&] {
    // The new vector is complete before it replaces the old one, which signal may still be
    // viewing. The view must be set again at once, since the assignment invalidates it.
    owned = downsample_by_two(signal, taps);
    signal = owned;
  };
  for (unsigned i = 0; i < plan.early_steps; ++i) decimate();

  // Octave lengths from the top down; the result has the smallest frame count of them all.
  const std::size_t octaves = plan.octaves.size();
  std::size_t count = SIZE_MAX;
  std::size_t length = signal.size();
  for (std::size_t i = 0; i < octaves; ++i) {
    const CqtOctavePlan& oct = plan.octaves[octaves - 1 - i];
    count = std::min(count, frame_count(length, oct.fft_size, oct.hop));
    // Must match the output size of downsample_by_two, because these lengths predict the signals
    // that the loop below will produce.
    length = (length + 1) / 2;
  }
  if (count == 0) return CqtFrames{};

  CqtFrames frames(count, std::vector<double>(std::size_t{config.bins_per_octave} * octaves));
  for (std::size_t i = 0; i < octaves; ++i) {
    // The top octave uses the signal at the early rate; each lower octave runs at half the rate of
    // the one above.
    if (i > 0) decimate();
    transform_octave(signal, config, plan, octaves - 1 - i, frames);
  }
  return frames;
}

std::vector<ChromaFrame> chroma_cqt(std::span<const double> samples) {
  // Passing the configured rate as the input rate skips resampling, so the samples must already
  // have that rate.
  auto transform = cqt(samples, kChromaCqtConfig.sample_rate, kChromaCqtConfig);
  std::vector<ChromaFrame> chroma;
  if (!transform) return chroma;  // unreachable: the configuration is valid
  chroma.reserve(transform->size());
  for (const auto& frame : *transform) {
    ChromaFrame folded{};
    // Three neighbouring bins share a chroma entry, which fits 36 bins per octave: bins 0 to 2 and
    // 36 to 38 all land in entry 0. Entry 0 is the pitch class of the lowest bins.
    for (std::size_t j = 0; j < frame.size(); ++j) folded[(j / 3) % 12] += frame[j];
    double peak = 0.0;
    for (double value : folded) peak = std::max(peak, value);
    // A silent frame stays all zeros; otherwise its peak becomes 1.
    if (peak > 0.0) {
      for (double& value : folded) value /= peak;
    }
    chroma.push_back(folded);
  }
  return chroma;
}

std::array<double, 65> half_band_taps() {
  std::array<double, 65> taps{};
  const double i0_beta = bessel_i0(kKaiserBeta);
  double sum = 0.0;
  for (std::size_t j = 0; j < taps.size(); ++j) {
    const double m = static_cast<double>(j) - static_cast<double>(kHalfBandCentre);
    // Ideal low-pass at a quarter of the sample rate: 0.5 at the centre, where the formula would
    // be 0 / 0, 1 / pi = 0.318 one tap away, and practically zero at the other even distances.
    const double ideal = std::abs(m) < 1e-15 ? 0.5 : std::sin(m * std::numbers::pi / 2.0) / (m * std::numbers::pi);
    const double ratio = m / static_cast<double>(kHalfBandCentre);
    const double window = bessel_i0(kKaiserBeta * std::sqrt(1.0 - ratio * ratio)) / i0_beta;
    taps[j] = ideal * window;
    sum += taps[j];
  }
  if (sum > 0.0) {
    // Taps that sum to 1 pass a constant signal at its own level.
    for (double& tap : taps) tap /= sum;
  }
  return taps;
}

std::vector<double> downsample_by_two(std::span<const double> samples, std::span<const double> taps) {
  // An odd length rounds up: 5 samples give 3.
  std::vector<double> out((samples.size() + 1) / 2);
  cqt_kernels::decimate_by_two(samples, taps, std::numbers::sqrt2, out);
  return out;
}

std::vector<float> log_compress_f32(std::span<const double> values) {
  std::vector<float> out(values.size());
  // The offset keeps the logarithm finite for silence: a value of 0 gives about -13.8.
  for (std::size_t i = 0; i < values.size(); ++i) out[i] = static_cast<float>(std::log(values[i] + 1e-6));
  return out;
}

std::vector<ChromaFrame> repeat_chroma_frame(const ChromaFrame& frame, std::size_t n) {
  return std::vector<ChromaFrame>(n, frame);
}

}  // namespace kivo::analysis
