/*
 * Averages two channels sample by sample into one, dropping the longer channel's tail; an empty
 * channel gives an empty mix.
 */
#include "kivo/core/mono_mix.hpp"

#include <algorithm>
#include <cstddef>

namespace kivo::core {

std::vector<double> mix_to_mono(std::span<const double> a, std::span<const double> b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::vector<double> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = (a[i] + b[i]) * 0.5;
  return out;
}

}  // namespace kivo::core
