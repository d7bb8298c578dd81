#pragma once
// The time-stamp text of the library's time columns (imported_at, analyzed_at).

#include <chrono>
#include <string>

namespace kivo::core {

// Whole seconds since 1970-01-01 00:00:00 UTC, truncated, as plain decimal ("1765942000");
// "0" for any time before 1970.
std::string unix_time_text(std::chrono::system_clock::time_point time);

// unix_time_text of the current time.
std::string unix_time_text();

}  // namespace kivo::core
