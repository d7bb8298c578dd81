#pragma once
// The one linear-interpolation rate change of the analysis: cheap, and exact enough for the
// steps that only need a signal's rough content at another rate.

#include <cstdint>
#include <span>
#include <vector>

namespace kivo::analysis {

// From `from_rate` to `to_rate` (Hz): ceil(n * to / from) samples, output sample i read at
// input position i * from / to, the last input sample repeated past the end. Empty input or a
// zero rate: empty; equal rates: a copy; one sample: that sample.
std::vector<double> resample_linear(std::span<const double> x, std::uint32_t from_rate, std::uint32_t to_rate);

}  // namespace kivo::analysis
