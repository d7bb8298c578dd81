/*
 * Compares the constant-Q transform with a slow evaluation written straight from its definition,
 * then checks the plan sizes, frame counts, refused settings, half-band filter, vector kernels and
 * the chroma built on top. The slow version resamples, halves the signal once per octave,
 * correlates each frame with windowed complex tones and scales the magnitudes; the fast one must
 * match it to a tiny fraction of the peak. Inputs are computed tones, constants and seeded noise,
 * so every run sees the same data.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

#include "cqt_kernels.hpp"
#include "cqt_plan.hpp"
#include "kivo/analysis/librosa_cqt.hpp"

namespace kivo::analysis {
namespace {

using std::numbers::pi;
using Cx = std::complex<double>;

std::vector<double> sine(double frequency, double rate, std::size_t n, double amplitude = 1.0) {
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = amplitude * std::sin(2 * pi * frequency * static_cast<double>(i) / rate);
  return x;
}

// Two tones and a little deterministic noise, so every bin sees something.
std::vector<double> test_signal(double rate, std::size_t n) {
  std::vector<double> x = sine(440.0, rate, n, 0.6);
  const std::vector<double> low = sine(61.0, rate, n, 0.3);
  // The fixed seed makes the noise repeat exactly; the step below relies on unsigned 32-bit
  // wrap-around.
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    state = state * 1664525u + 1013904223u;
    // The shift leaves 24 bits, and dividing by 2^24 maps them to 0 up to but not including 1, so
    // the noise stays within 0.05 of zero.
    x[i] += low[i] + 0.1 * (static_cast<double>(state >> 8) / 16777216.0 - 0.5);
  }
  return x;
}

// ---- a direct, unoptimised evaluation of the transform's definition ---------------------------

// Bins 0..n/2 of the n-point DFT of x (zero beyond x.size()).
std::vector<Cx> naive_half_dft(const std::vector<Cx>& x, std::size_t n) {
  std::vector<Cx> twiddle(n);
  for (std::size_t i = 0; i < n; ++i) twiddle[i] = std::polar(1.0, -2 * pi * static_cast<double>(i) / n);
  std::vector<Cx> out(n / 2 + 1);
  for (std::size_t q = 0; q <= n / 2; ++q) {
    for (std::size_t l = 0; l < x.size(); ++l) {
      // Skipping zeros saves most of the work for padded filters. Reducing q * l modulo n reuses
      // one table of n factors, since the exponential repeats after n steps.
      if (x[l] != Cx{}) out[q] += x[l] * twiddle[(q * l) % n];
    }
  }
  return out;
}

// Output i is the filter centred on input 2i, with zeros assumed outside the signal. The length
// rounds up: 3 samples give 2, centred on samples 0 and 2.
std::vector<double> naive_downsample(const std::vector<double>& s, const std::array<double, 65>& h) {
  std::vector<double> out((s.size() + 1) / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    double sum = 0;
    for (std::size_t j = 0; j < 65; ++j) {
      // The index has to be signed, because the first output starts at -32.
      const long index = static_cast<long>(2 * i + j) - 32;
      if (index >= 0 && index < static_cast<long>(s.size())) sum += h[j] * s[index];
    }
    // Halving the sample count would halve the energy; the factor sqrt(2) makes up for it, and the
    // final scaling of the magnitudes counts on it.
    out[i] = std::sqrt(2.0) * sum;
  }
  return out;
}

// Returns one row of magnitudes per frame, lowest bin first. The steps are resampling to the
// configured rate, early halvings shared by all octaves, one further halving per octave downwards,
// and a correlation in the frequency domain for each octave.
CqtFrames direct_cqt(std::vector<double> x, std::uint32_t input_rate, const CqtConfig& c) {
  if (input_rate != c.sample_rate) {
    const double r = static_cast<double>(c.sample_rate) / input_rate;
    std::vector<double> y(static_cast<std::size_t>(std::ceil(x.size() * r)));
    for (std::size_t j = 0; j < y.size(); ++j) {
      const double pos = j / r;
      const std::size_t i = static_cast<std::size_t>(std::floor(pos));
      // Linear interpolation between two neighbours. From 11,025 to 8,000 Hz, output 1 sits at
      // 1.378125 and takes 0.621875 of x[1] and 0.378125 of x[2]. The clamp matters when going up:
      // 4,000 samples doubled end at position 3999.5, which has no right neighbour.
      y[j] = (1 - (pos - i)) * x[i] + (pos - i) * x[std::min(i + 1, x.size() - 1)];
    }
    x = y;
  }
  const std::size_t B = c.bins_per_octave, O = c.n_octaves;
  // Q is the filter length in periods of its centre frequency, about 51.94 for 36 bins per octave
  // and 34.63 for 24.
  const double alpha = (std::pow(2.0, 2.0 / B) - 1) / (std::pow(2.0, 2.0 / B) + 1), Q = 1 / alpha;
  auto freq = [&](std::size_t k) { return c.fmin * std::pow(2.0, static_cast<double>(k) / B); };
  // The upper edge of the highest filter, a little above its centre, so early halving leaves room
  // for the whole top bin.
  const double cutoff = freq(B * O - 1) * (1 + 0.75009155 * alpha);
  int twos = 0;
  // The test for zero is needed for the loop to end, as zero is even and stays zero when halved.
  for (unsigned h = c.hop_length; h != 0 && h % 2 == 0; h /= 2) ++twos;
  // The hop must still be divisible by two once for every octave below the top. A hop of 512 = 2^9
  // with 7 octaves allows 9 - 7 + 1 = 3 early halvings.
  const int rule_a = std::max(0, twos - static_cast<int>(O) + 1);
  // Limits the halvings by the top frequency. For the chroma setting 11025 / 4165 is about 2.65,
  // whose log2 rounds up to 2, and 2 - 2 leaves none, so the smaller rule gives 0.
  const int rule_b = std::max(0, static_cast<int>(std::ceil(std::log2(0.5 * c.sample_rate / cutoff))) - 2);
  double sr = c.sample_rate;
  std::size_t hop = c.hop_length;
  const auto taps = half_band_taps();
  for (int i = 0; i < std::min(rule_a, rule_b); ++i) {
    x = naive_downsample(x, taps);
    // Hop and rate shrink together, which keeps the frames at the same points in time.
    hop /= 2;
    sr /= 2;
  }
  std::vector<std::vector<double>> pyramid{x};
  while (pyramid.size() < O) pyramid.push_back(naive_downsample(pyramid.back(), taps));
  // The halvings run from the top octave down, but the loop below counts octaves from the lowest,
  // so index 0 must hold the slowest signal.
  std::reverse(pyramid.begin(), pyramid.end());

  std::vector<std::vector<std::vector<double>>> per_octave(O);  // [octave][frame][bin]
  for (std::size_t p = 0; p < O; ++p) {
    const double sr_p = sr / std::pow(2.0, O - 1 - p);
    // For chroma the lowest octave runs at 22050 / 64 = 344.5 Hz with a hop of 512 / 64 = 8. An
    // odd hop loses its fraction, 75 becoming 37, and the lower bound of 1 keeps the division in
    // the frame count valid.
    const std::size_t hop_p = std::max<std::size_t>(1, hop >> (O - 1 - p));
    std::size_t n = 1, longest = 0;
    // The lowest bin needs the longest filter: 51.94 * 344.5 / 32.7 rounds up to 548 samples for
    // chroma, and the transform size then doubles up to 1024.
    for (std::size_t m = 0; m < B; ++m) longest = std::max<std::size_t>(longest, std::ceil(Q * sr_p / freq(p * B + m)));
    while (n < longest) n *= 2;
    std::vector<std::vector<Cx>> rows;
    for (std::size_t m = 0; m < B; ++m) {
      const double f = freq(p * B + m);
      const std::size_t U = std::ceil(Q * sr_p / f);
      std::vector<Cx> filter(n);
      double l1 = 0;
      for (std::size_t l = 0; l < U; ++l) {
        // A symmetric Hann window; a single-sample filter gets weight 1, since U - 1 would be a
        // zero divisor.
        const double w = U < 2 ? 1.0 : 0.5 - 0.5 * std::cos(2 * pi * l / (U - 1.0));
        const Cx tap = w * std::exp(Cx(0, 2 * pi * f * (l - (U - 1) / 2.0) / sr_p));
        // Centres the filter in the n points, so 548 taps in 1024 start at 238.
        filter[(n - U) / 2 + l] = tap;
        l1 += std::abs(tap);
      }
      // Dividing by l1 makes the tap magnitudes sum to one, U restores the filter length as gain,
      // and 1/n compensates for the unscaled transforms when the product is summed over frequency.
      for (auto& v : filter) v *= U / (n * l1);
      auto row = naive_half_dft(filter, n);
      // The conjugate turns the product with a frame's spectrum into a correlation with the
      // filter.
      for (auto& v : row) v = std::conj(v);
      rows.push_back(row);
    }
    const std::vector<double>& s = pyramid[p];
    // With n / 2 zeros at both ends, an even n gives 1 + size / hop frames. The comparison comes
    // first because the unsigned subtraction would wrap.
    const std::size_t frames = s.size() + 2 * (n / 2) < n ? 0 : 1 + (s.size() + 2 * (n / 2) - n) / hop_p;
    for (std::size_t t = 0; t < frames; ++t) {
      std::vector<Cx> frame(n);
      for (std::size_t i = 0; i < n; ++i) {
        // Frame t is centred on sample t * hop_p, so the first frame begins n / 2 samples before
        // the signal.
        const long index = static_cast<long>(t * hop_p + i) - static_cast<long>(n / 2);
        if (index >= 0 && index < static_cast<long>(s.size())) frame[i] = s[index];
      }
      const auto spectrum = naive_half_dft(frame, n);
      std::vector<double> values(B);
      for (std::size_t m = 0; m < B; ++m) {
        Cx sum = 0;
        for (std::size_t q = 0; q <= n / 2; ++q) sum += rows[m][q] * spectrum[q];
        // The first root compensates for the shorter filters of a halved octave, together with the
        // sqrt(2) applied in each halving. The second divides by the root of the filter length at
        // the rate after early halving, so magnitudes are comparable across octaves.
        values[m] = std::abs(sum) * std::sqrt(sr / sr_p) / std::sqrt(Q * sr / freq(p * B + m));
      }
      per_octave[p].push_back(values);
    }
  }
  // Rounding up in the halvings can give octaves different frame counts; the shortest one decides,
  // so each result row has every bin.
  std::size_t count = SIZE_MAX;
  for (const auto& octave : per_octave) count = std::min(count, octave.size());
  CqtFrames result(count);
  for (std::size_t t = 0; t < count; ++t) {
    for (std::size_t p = 0; p < O; ++p)
      result[t].insert(result[t].end(), per_octave[p][t].begin(), per_octave[p][t].end());
  }
  return result;
}

TEST(Cqt, AgreesWithADirectEvaluationOfItsDefinition) {
  struct Case {
    const char* what;
    CqtConfig config;
    std::uint32_t input_rate;
    std::size_t samples;
  };
  const Case cases[] = {
      {"chroma", kChromaCqtConfig, 22050, 3000},
      {"BTC", kBtcCqtConfig, 22050, 9000},
      {"CREMA h=1 from 22,050 Hz", crema_cqt_config(1), 22050, 4000},
      {"CREMA h=2", crema_cqt_config(2), 44100, 9000},
      {"small odd configuration, resampled down", {100.0, 5, 3, 24, 8000}, 11025, 700},
      {"hop without factors of two", {150.0, 7, 2, 75, 8000}, 8000, 1000},
  };
  for (const auto& c : cases) {
    const std::vector<double> x = test_signal(c.input_rate, c.samples);
    const auto fast = cqt(x, c.input_rate, c.config);
    ASSERT_TRUE(fast.has_value()) << c.what;
    const CqtFrames slow = direct_cqt(x, c.input_rate, c.config);
    ASSERT_EQ(fast->size(), slow.size()) << c.what;
    // Without frames the loops below would compare nothing and pass.
    ASSERT_FALSE(slow.empty()) << c.what;
    double peak = 0;
    for (const auto& frame : slow) peak = std::max(peak, *std::max_element(frame.begin(), frame.end()));
    double worst = 0;
    for (std::size_t t = 0; t < slow.size(); ++t) {
      ASSERT_EQ((*fast)[t].size(), slow[t].size()) << c.what;
      for (std::size_t k = 0; k < slow[t].size(); ++k) worst = std::max(worst, std::abs((*fast)[t][k] - slow[t][k]));
    }
    // The limit is relative to the peak, as magnitudes differ between configurations.
    EXPECT_LT(worst, 1e-11 * peak) << c.what << ": peak " << peak;
  }
}

TEST(Cqt, DerivedSizesOfTheSystemConfigurations) {
  struct Case {
    const char* what;
    CqtConfig config;
    unsigned early_steps;
    double early_rate;
    std::size_t early_hop;
    std::vector<std::size_t> hops;
    std::size_t longest_filter;
    std::size_t fft_size;
  };
  // Hops halve with each octave downwards, while filter length and transform size stay equal,
  // because rate and centre frequency double together from one octave to the next. CREMA h=1 goes
  // from 44,100 to 11,025 Hz in two early steps.
  const Case cases[] = {
      {"chroma", kChromaCqtConfig, 0, 22050, 512, {8, 16, 32, 64, 128, 256, 512}, 548, 1024},
      {"BTC", kBtcCqtConfig, 1, 11025, 1024, {32, 64, 128, 256, 512, 1024}, 365, 512},
      {"CREMA h=1", crema_cqt_config(1), 2, 11025, 1024, {32, 64, 128, 256, 512, 1024}, 548, 1024},
      {"CREMA h=2", crema_cqt_config(2), 1, 22050, 2048, {64, 128, 256, 512, 1024, 2048}, 548, 1024},
  };
  for (const auto& c : cases) {
    const CqtPlan plan = plan_cqt(c.config);
    EXPECT_NEAR(plan.q, c.config.bins_per_octave == 36 ? 51.943439 : 34.634307, 1e-6) << c.what;
    EXPECT_EQ(plan.early_steps, c.early_steps) << c.what;
    EXPECT_EQ(plan.early_rate, c.early_rate) << c.what;
    EXPECT_EQ(plan.early_hop, c.early_hop) << c.what;
    ASSERT_EQ(plan.octaves.size(), c.hops.size()) << c.what;
    for (std::size_t p = 0; p < c.hops.size(); ++p) {
      EXPECT_EQ(plan.octaves[p].hop, c.hops[p]) << c.what << " octave " << p;
      EXPECT_EQ(plan.octaves[p].longest_filter, c.longest_filter) << c.what << " octave " << p;
      EXPECT_EQ(plan.octaves[p].fft_size, c.fft_size) << c.what << " octave " << p;
    }
  }
}

TEST(Cqt, FrameCounts) {
  struct Case {
    CqtConfig config;
    std::size_t samples;
    std::size_t frames;
  };
  // A non-empty signal gives 1 plus the number of whole hops: 22050 / 512 = 43.07 gives 44 frames.
  // An empty one gives none.
  const Case cases[] = {
      {kChromaCqtConfig, 0, 0},
      {kChromaCqtConfig, 1, 1},
      {kChromaCqtConfig, 511, 1},
      {kChromaCqtConfig, 512, 2},
      {kChromaCqtConfig, 513, 2},
      {kChromaCqtConfig, 22050, 44},
      {kBtcCqtConfig, 100, 1},
      {kBtcCqtConfig, 220500, 108},
      {crema_cqt_config(1), 3, 1},
      {crema_cqt_config(1), 220500, 54},
      {crema_cqt_config(2), 4094, 1},
      // The early halving rounds 4,095 samples up to one whole hop of 2,048.
      {crema_cqt_config(2), 4095, 2},
  };
  for (const auto& c : cases) {
    const auto frames = cqt(std::vector<double>(c.samples, 0.25), c.config.sample_rate, c.config);
    ASSERT_TRUE(frames.has_value());
    EXPECT_EQ(frames->size(), c.frames) << c.samples << " samples, hop " << c.config.hop_length;
    for (const auto& frame : *frames) EXPECT_EQ(frame.size(), c.config.bins_per_octave * c.config.n_octaves);
  }
}

TEST(Cqt, AUnitSineOnABinCentreHasTheExpectedMagnitude) {
  const auto frames = cqt(sine(440.0, 22050, 22050), 22050, kChromaCqtConfig);
  ASSERT_TRUE(frames.has_value());
  const auto& middle = (*frames)[frames->size() / 2];
  // A4 lies 45 semitones above C1, and three bins per semitone make that bin 135.
  EXPECT_EQ(std::max_element(middle.begin(), middle.end()) - middle.begin(), 135);
  // Half the root of Q * 22050 / 440 is about 25.51; rounding the filter up from 325.4 to 326
  // samples raises it to 25.56.
  EXPECT_NEAR(middle[135], 25.56, 0.01);
  EXPECT_NEAR(middle[134], 12.74, 0.01);
  EXPECT_NEAR(middle[136], 12.86, 0.01);
}

TEST(Cqt, RefusesConfigurationsItCannotRun) {
  const std::vector<double> x(100, 1.0);
  CqtConfig no_bins = kChromaCqtConfig;
  no_bins.bins_per_octave = 0;
  CqtConfig no_octaves = kChromaCqtConfig;
  no_octaves.n_octaves = 0;
  CqtConfig no_rate = kChromaCqtConfig;
  no_rate.sample_rate = 0;
  CqtConfig bad_fmin = kChromaCqtConfig;
  bad_fmin.fmin = std::nan("");
  CqtConfig tiny_fmin = kChromaCqtConfig;
  // At this frequency the lowest filter would need about 18 billion samples.
  tiny_fmin.fmin = 1e-6;
  CqtConfig vanishing_fmin = kChromaCqtConfig;
  // Here the filter length is near 1e304, beyond what an integer size can hold, so it has to be
  // refused before any conversion.
  vanishing_fmin.fmin = 1e-300;
  for (const auto& config : {no_bins, no_octaves, no_rate, bad_fmin, tiny_fmin, vanishing_fmin}) {
    const auto result = cqt(x, 22050, config);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("cqt: ")) << result.error();
  }
  EXPECT_EQ(cqt(x, 0, kChromaCqtConfig).error(), "cqt: the input sample rate must be positive");
}

TEST(HalfBandTaps, SymmetricLowPassSummingToOne) {
  const auto h = half_band_taps();
  double sum = 0;
  for (double v : h) sum += v;
  EXPECT_NEAR(sum, 1.0, 1e-15);
  EXPECT_NEAR(h[32], 0.49999998, 1e-8);
  EXPECT_NEAR(h[31], 0.31610, 1e-5);
  for (std::size_t j = 0; j < 32; ++j) EXPECT_EQ(h[j], h[64 - j]) << j;
  // In a half-band filter the taps at even distances from the centre vanish; h[30] is the first of
  // them.
  EXPECT_LT(std::abs(h[30]), 1e-15);
}

TEST(DownsampleByTwo, LengthsAndGain) {
  const auto h = half_band_taps();
  EXPECT_TRUE(downsample_by_two({}, h).empty());
  for (std::size_t n : {1u, 2u, 3u, 64u, 65u, 1001u})
    EXPECT_EQ(downsample_by_two(std::vector<double>(n, 1.0), h).size(), (n + 1) / 2);
  // A constant passes at sqrt(2) away from the edges; a tone near the old Nyquist is removed.
  const auto constant = downsample_by_two(std::vector<double>(400, 1.0), h);
  // Output 100 reads inputs 168 to 232, well inside the 400 samples.
  EXPECT_NEAR(constant[100], std::sqrt(2.0), 1e-12);
  const auto high = downsample_by_two(sine(10000.0, 22050, 4000), h);
  // 10,000 Hz is above the new Nyquist limit of 5,512.5 Hz and would fold back if it passed. The
  // first and last 100 outputs are left out because the signal starts and stops abruptly there.
  for (std::size_t i = 100; i < 1900; ++i) ASSERT_LT(std::abs(high[i]), 1e-3) << i;
  const auto x = test_signal(22050, 333);
  const auto fast = downsample_by_two(x, h);
  const auto slow = naive_downsample(x, h);
  for (std::size_t i = 0; i < slow.size(); ++i) EXPECT_NEAR(fast[i], slow[i], 1e-14) << i;
}

TEST(CqtKernels, VectorAndPortableVersionsAgree) {
  const auto x = test_signal(22050, 5000);
  std::vector<double> kernel(300 * 29);
  for (std::size_t i = 0; i < kernel.size(); ++i) kernel[i] = std::sin(0.37 * i) / (1.0 + i % 17);
  // Row counts that are not multiples of each other, with 29 columns, a prime, make the kernels
  // handle leftover rows and columns as well as full blocks.
  for (std::size_t rows : {1u, 4u, 7u, 13u}) {
    std::vector<double> best(rows * 29), portable(rows * 29);
    cqt_kernels::window_product(x, 37, rows, kernel, 300, 29, best, cqt_kernels::Isa::Best);
    cqt_kernels::window_product(x, 37, rows, kernel, 300, 29, portable, cqt_kernels::Isa::Portable);
    for (std::size_t t = 0; t < rows; ++t) {
      for (std::size_t j = 0; j < 29; ++j) {
        // The plain triple loop fixes the layout: row t starts at sample t * 37, and the kernel
        // stores its 29 columns side by side for each of 300 samples.
        double direct = 0;
        for (std::size_t k = 0; k < 300; ++k) direct += x[t * 37 + k] * kernel[k * 29 + j];
        EXPECT_NEAR(best[t * 29 + j], direct, 1e-12) << rows << " " << t << " " << j;
        EXPECT_NEAR(portable[t * 29 + j], direct, 1e-12) << rows << " " << t << " " << j;
      }
    }
  }
  const auto taps = half_band_taps();
  std::vector<double> best(2500), portable(2500);
  cqt_kernels::decimate_by_two(x, taps, 1.5, best, cqt_kernels::Isa::Best);
  cqt_kernels::decimate_by_two(x, taps, 1.5, portable, cqt_kernels::Isa::Portable);
  for (std::size_t i = 0; i < best.size(); ++i) EXPECT_NEAR(best[i], portable[i], 1e-14) << i;
}

// ---- chroma -----------------------------------------------------------------------------------

std::size_t loudest(const ChromaFrame& frame) {
  return static_cast<std::size_t>(std::max_element(frame.begin(), frame.end()) - frame.begin());
}

TEST(ChromaCqt, APureToneLandsInItsPitchClass) {
  struct Case {
    const char* what;
    double frequency;
    std::size_t pitch_class;
  };
  // Each semitone owns the bin at its centre and the two above, so bin 2 is still C and bin 3 is
  // C#. Bin 251 belongs to semitone 83, and 83 mod 12 is 11.
  const Case cases[] = {
      {"bin 0 (C1)", kCqtFminC1, 0},
      {"bin 2", kCqtFminC1 * std::exp2(2.0 / 36), 0},
      {"bin 3 (C#1)", kCqtFminC1 * std::exp2(3.0 / 36), 1},
      {"bin 251", kCqtFminC1 * std::exp2(251.0 / 36), 11},
      {"A4", 440.0, 9},
      {"C4", 261.6255653005986, 0},
      {"F#3", 184.9972113558172, 6},
      {"D#5", 622.2539674441618, 3},
  };
  for (const auto& c : cases) {
    const auto chroma = chroma_cqt(sine(c.frequency, 22050, 44100, 0.5));
    ASSERT_EQ(chroma.size(), 87u) << c.what;
    const ChromaFrame& middle = chroma[43];
    EXPECT_EQ(loudest(middle), c.pitch_class) << c.what;
    // Exactly 1, because a frame is divided by its own largest value.
    EXPECT_EQ(middle[c.pitch_class], 1.0) << c.what;
  }
}

TEST(ChromaCqt, FoldsEachSemitoneWithTheTwoBinsAboveIt) {
  // A tone also reaches the bin a third of a semitone below it, which belongs to the semitone
  // below: C4 shows in B, E4 in D#, G4 in F#.
  constexpr double C4 = 261.6255653005986, E4 = 329.6275569128699, G4 = 391.99543598174927;
  struct Case {
    const char* what;
    std::vector<double> tones;
    ChromaFrame expected;
  };
  // The 0.337 in B agrees with the magnitudes of the unit sine test: the lower neighbour over the
  // centre plus the upper one, 12.74 / (25.56 + 12.86), is about 0.33.
  const Case cases[] = {
      {"C4", {C4}, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.337}},
      {"C major triad", {C4, E4, G4}, {1, 0, 0, 0.299, 0.891, 0, 0.275, 0.818, 0, 0, 0, 0.337}},
  };
  for (const auto& c : cases) {
    std::vector<double> x(44100, 0.0);
    for (double f : c.tones) {
      const auto tone = sine(f, 22050, x.size());
      for (std::size_t i = 0; i < x.size(); ++i) x[i] += tone[i];
    }
    const ChromaFrame middle = chroma_cqt(x)[43];
    for (std::size_t pc = 0; pc < 12; ++pc) EXPECT_NEAR(middle[pc], c.expected[pc], 0.01) << c.what << " " << pc;
  }
}

TEST(ChromaCqt, EmptyAndSilentInput) {
  EXPECT_TRUE(chroma_cqt({}).empty());
  const auto silent = chroma_cqt(std::vector<double>(3000, 0.0));
  ASSERT_EQ(silent.size(), 6u);
  for (const auto& frame : silent) EXPECT_EQ(frame, ChromaFrame{});
  // Silence after a tone: the silent frames stay zero, not NaN.
  std::vector<double> x = sine(440.0, 22050, 22050);
  // One second of tone, then two of silence. The longest analysis window reaches about 1.5 s back,
  // so the last frame sees only zeros, and frame 20, at 0.46 s, lies inside the tone.
  x.resize(66150, 0.0);
  const auto mixed = chroma_cqt(x);
  EXPECT_EQ(mixed.back(), ChromaFrame{});
  EXPECT_EQ(loudest(mixed[20]), 9u);
}

TEST(ChromaHelpers, LogCompressionAndRepeatedFrames) {
  // 1e-6 is added before the logarithm, so zero gives log(1e-6) and not minus infinity, the third
  // value comes out at 2, and 1e-300 vanishes in the sum and matches zero.
  const std::vector<double> values = {0.0, 1.0, std::exp(2.0) - 1e-6, 1e-300};
  const auto compressed = log_compress_f32(values);
  ASSERT_EQ(compressed.size(), 4u);
  EXPECT_EQ(compressed[0], static_cast<float>(std::log(1e-6)));
  EXPECT_EQ(compressed[1], static_cast<float>(std::log(1.000001)));
  EXPECT_FLOAT_EQ(compressed[2], 2.0f);
  EXPECT_EQ(compressed[3], compressed[0]);
  EXPECT_TRUE(log_compress_f32({}).empty());

  const ChromaFrame frame = {1, 0, 0, 0.5, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(repeat_chroma_frame(frame, 3), (std::vector<ChromaFrame>(3, frame)));
  EXPECT_TRUE(repeat_chroma_frame(frame, 0).empty());
}

}  // namespace
}  // namespace kivo::analysis
