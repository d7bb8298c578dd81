#pragma once
// The page's own log lines, forwarded by log_from_frontend into the program's log under the
// target "frontend".

#include <string>
#include <string_view>

#include "kivo/log/record.hpp"

namespace kivo::app {

// The event level of the page's level text after ASCII lower-casing (no trimming): "trace",
// "debug", "warn" or "warning", "error"; anything else, "info" and "" included, is INFO.
log::Level page_log_level(std::string_view level);

// The page's message with its control characters written as escapes (\n, \r, \t, \u{..} for
// the other C0 and C1 controls, DEL and the Unicode line and paragraph separators), so one
// page line stays one log line. Other text, and bytes that are not UTF-8, pass unchanged.
std::string escape_page_line(std::string_view message);

}  // namespace kivo::app
