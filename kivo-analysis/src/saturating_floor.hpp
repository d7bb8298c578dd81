#pragma once
// Sample and frame indices from times that may be NaN or far outside any signal.

#include <cmath>
#include <cstdint>
#include <limits>

namespace kivo::analysis {

// floor(x) as a 64-bit signed integer: NaN gives 0, values beyond the range the nearest end.
inline std::int64_t saturating_floor(double x) {
  if (std::isnan(x)) return 0;
  const double floored = std::floor(x);
  // 2^63 is exact in a double; everything at or above it saturates.
  if (floored >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (floored < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(floored);
}

}  // namespace kivo::analysis
