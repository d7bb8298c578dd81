#pragma once
// The 16-bit sample written for a full-scale double.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kivo::core::detail {

// Limited to -1..1, scaled by 32767 and rounded half away from zero: 1 -> 32767, -1 -> -32767,
// 0.5 -> 16384. NaN -> 0.
inline std::int32_t to_pcm16(double sample) {
  if (std::isnan(sample)) return 0;
  const double scaled = std::clamp(sample, -1.0, 1.0) * 32767.0;
  return static_cast<std::int32_t>(scaled >= 0.0 ? scaled + 0.5 : scaled - 0.5);
}

}  // namespace kivo::core::detail
