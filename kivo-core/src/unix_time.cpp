/*
 * Writes a time as whole seconds since the Unix epoch in decimal: 1.9 s after it gives "1", and
 * times before it give "0".
 */
#include "kivo/core/unix_time.hpp"

namespace kivo::core {

std::string unix_time_text(std::chrono::system_clock::time_point time) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
  return std::to_string(seconds > 0 ? seconds : 0);
}

std::string unix_time_text() { return unix_time_text(std::chrono::system_clock::now()); }

}  // namespace kivo::core
