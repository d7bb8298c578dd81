#pragma once
// Bar-pointer beat decoder: finds the most likely beat sequence in a beat and a downbeat
// activation curve (probabilities 0..1, one value per frame).

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace kivo::analysis {

struct DbnConfig {
  std::vector<unsigned> beats_per_bar{3, 4};  // bar patterns tried, in this order
  double fps = 50.0;                          // activation frames per second
  double min_bpm = 55.0;
  double max_bpm = 215.0;
  double transition_lambda = 100.0;  // steepness of the tempo-change distribution
  double observation_lambda = 16.0;  // 1 / lambda of a beat period counts as "at the beat"
  // Only the span from the first to the last frame whose beat or downbeat probability
  // reaches this value is decoded; a curve that never reaches it has no beats.
  double threshold = 0.05;
};

// The defaults above: bars of 3 and 4 beats, 55..215 BPM at 50 frames per second.
DbnConfig dbn_config_default();

// Beat frames, ascending indices into the curves. Both curves must have the same length;
// empty curves give no beats. The error names a mismatched length or an unusable
// configuration (non-positive rates, an empty or inverted tempo range, lambda <= 1).
std::expected<std::vector<std::size_t>, std::string> decode_dbn(std::span<const double> beat,
                                                                std::span<const double> downbeat,
                                                                const DbnConfig& config);

}  // namespace kivo::analysis
