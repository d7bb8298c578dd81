#pragma once
// Removal of beats that make a double-time run inside an otherwise steady beat grid.

#include <cstddef>
#include <span>
#include <vector>

namespace kivo::analysis {

// Median of a list (mean of the two middle values for an even count); 0 for an empty list.
double median(std::vector<double> values);

// Beat frames (ascending) without the double-time runs: every run of three or more
// consecutive intervals of 0.4 to 0.65 times the median interval loses, pair by pair, the
// beat with the lower activation (the later one on a tie). `activation` is indexed by frame.
// Fewer than two beats come back unchanged.
std::vector<std::size_t> remove_double_time(std::span<const std::size_t> beats, std::span<const double> activation);

}  // namespace kivo::analysis
