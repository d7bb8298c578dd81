#pragma once
// The duration fields of the analysis log lines.

#include <chrono>
#include <cstdint>

namespace kivo::analysis {

// Whole milliseconds on the steady clock since `since`.
inline std::int64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace kivo::analysis
