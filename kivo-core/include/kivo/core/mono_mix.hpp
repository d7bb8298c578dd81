#pragma once
// The mono mix of a stereo pair, as the analyses read it.

#include <span>
#include <vector>

namespace kivo::core {

// (a[i] + b[i]) * 0.5 over the shorter of the two.
std::vector<double> mix_to_mono(std::span<const double> a, std::span<const double> b);

}  // namespace kivo::core
