#pragma once
// Signals for the separation and transform tests, made at test time: seeded noise, sums of
// sines at 44,100 Hz, and the largest gap between a result and a scaled reference.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

namespace kivo::analysis::fixtures {

// n samples of uniform noise in [-amplitude, amplitude); the same seed gives the same samples.
inline std::vector<double> noise(std::size_t n, unsigned seed, double amplitude) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> uniform(-amplitude, amplitude);
  std::vector<double> x(n);
  for (auto& v : x) v = uniform(rng);
  return x;
}

// A sum of sines (hertz, amplitude) at 44,100 Hz.
inline std::vector<double> sines(std::size_t n, std::initializer_list<std::pair<double, double>> parts) {
  std::vector<double> x(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    for (const auto& [hz, amplitude] : parts) {
      x[i] += amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / 44100.0);
    }
  }
  return x;
}

// Largest |a[i] - scale * b[i]| over [from, a.size() - margin).
inline double worst_error(const std::vector<double>& a, const std::vector<double>& b, double scale,
                          std::size_t from = 0, std::size_t margin = 0) {
  double worst = 0.0;
  for (std::size_t i = from; i + margin < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - scale * b[i]));
  return worst;
}

}  // namespace kivo::analysis::fixtures
