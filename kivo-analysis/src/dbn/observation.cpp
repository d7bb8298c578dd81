/*
 * Converts the two activation curves into what the Viterbi pass reads: three log densities per
 * frame and the strength that later places a beat within its run of frames. Clamping comes first,
 * so the logarithms stay finite for zero, negative or NaN input.
 */
#include <algorithm>
#include <cmath>

#include "dbn/model.hpp"

namespace kivo::analysis::dbn {
namespace {

constexpr double kActivationFloor = 5e-6;
constexpr double kActivationCeiling = 0.999995;
// No class probability reaches exactly 0 or 1, so no state score becomes -inf.
constexpr double kProbabilityFloor = 1e-7;
constexpr double kProbabilityCeiling = 1.0 - 1e-7;

double clamp_activation(double x) {
  // std::clamp would hand NaN back, since its comparisons with NaN are all false.
  if (std::isnan(x)) return kActivationFloor;
  return std::clamp(x, kActivationFloor, kActivationCeiling);
}

}  // namespace

Observations make_observations(std::span<const double> beat, std::span<const double> downbeat,
                               double observation_lambda) {
  Observations observations;
  const std::size_t frames = std::min(beat.size(), downbeat.size());
  observations.log_density.resize(frames * 3);
  observations.strength.resize(frames);
  for (std::size_t t = 0; t < frames; ++t) {
    // The downbeat share is taken out of the beat curve: beat 0.9 and downbeat 0.7 give b 0.2, d
    // 0.7 and none 0.1.
    const double b = clamp_activation(beat[t] - downbeat[t]);
    const double d = clamp_activation(downbeat[t]);
    const double none = std::clamp(1.0 - b - d, kProbabilityFloor, kProbabilityCeiling);
    // With lambda 16 a none of 0.1 becomes log(0.1 / 15).
    observations.log_density[t * 3 + 0] = std::log(none / (observation_lambda - 1.0));
    observations.log_density[t * 3 + 1] = std::log(b);
    observations.log_density[t * 3 + 2] = std::log(d);
    observations.strength[t] = std::max(b, d);
  }
  return observations;
}

}  // namespace kivo::analysis::dbn
