#pragma once
// The line form shared by standard output and the log file.

#include <chrono>
#include <string>

#include "kivo/log/record.hpp"

namespace kivo::log {

// The two parts of an RFC 3339 time that its users choose.
enum class FractionDigits {
  Six,       // always six fractional digits: ".123456" (log lines)
  AsNeeded,  // none, 3, 6 or 9, the fewest that hold the time exactly
};
enum class UtcZone {
  Z,           // "Z" (log lines)
  ZeroOffset,  // "+00:00"
};
// A time in UTC: "2026-03-01T08:15:30", the fraction, then the zone.
std::string rfc3339(std::chrono::system_clock::time_point time, FractionDigits digits, UtcZone zone);

// "<time> <LEVEL right-aligned in 5> <target>: <message>[ name=value]...\n". With `colour`,
// the level, the target and the field names carry ANSI codes; the text is otherwise the same.
std::string format_line(const Record& record, bool colour);

// Text as written for a quoted field: double quotes, backslash escapes, \u{..} for controls.
std::string quote_text(std::string_view text);

// Shortest text that reads back to the same value; integral values get ".0".
std::string float_text(double value);
std::string float_text(float value);

}  // namespace kivo::log
