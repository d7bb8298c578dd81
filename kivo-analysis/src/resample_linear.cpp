/*
 * Changes the sample rate by linear interpolation between neighbouring samples, with no low-pass
 * filter before downsampling.
 */
#include "kivo/analysis/resample_linear.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace kivo::analysis {

std::vector<double> resample_linear(std::span<const double> x, std::uint32_t from_rate, std::uint32_t to_rate) {
  if (x.empty() || from_rate == 0 || to_rate == 0) return {};
  if (from_rate == to_rate) return {x.begin(), x.end()};
  if (x.size() == 1) return {x[0]};
  const std::size_t n = x.size();
  const double ratio = static_cast<double>(to_rate) / static_cast<double>(from_rate);
  // Rounds up: 5 samples from rate 4 to 2 give 3.
  const auto length = static_cast<std::size_t>(std::ceil(static_cast<double>(n) * ratio));
  std::vector<double> y(length);
  for (std::size_t i = 0; i < length; ++i) {
    const double p = static_cast<double>(i) / ratio;
    const std::size_t k = std::min(static_cast<std::size_t>(std::floor(p)), n - 1);
    // Past the last input sample both indexes meet, so its value is held: doubling {a, b} ends
    // with b, b.
    const std::size_t k2 = std::min(k + 1, n - 1);
    const double f = p - static_cast<double>(k);
    y[i] = (1.0 - f) * x[k] + f * x[k2];
  }
  return y;
}

}  // namespace kivo::analysis
