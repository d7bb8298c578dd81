#pragma once
// The most one command argument may hold. A text over its bound is refused as an invalid
// argument before the command does anything, so that no single invoke can store a text the
// page then chokes on, or hold the main thread for minutes. Log messages are cut instead.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::app {

inline constexpr std::size_t kMaxTitleChars = 1000;        // titles and link texts
inline constexpr std::size_t kMaxChordPartChars = 32;      // a chord's root or quality
inline constexpr std::size_t kMaxWordChars = 64;           // scopes, levels, back-end names
inline constexpr std::size_t kMaxPathBytes = 4096;         // file paths
inline constexpr std::size_t kMaxLogMessageBytes = 65536;  // a forwarded log line, cut beyond
inline constexpr std::size_t kMaxChords = 100000;          // entries of a chord list

struct TextBound {
  std::size_t limit = 0;
  bool in_bytes = false;     // else in characters (UTF-8 code points)
  bool nul_refused = false;  // a NUL inside would cut the text short where C reads it
  bool cut = false;          // cut to the limit with a mark, never refused
};

// The bound of the text argument `key` ("newTitle", "path", ...); a key not named otherwise
// is a word.
TextBound text_bound(std::string_view key);

// Why `text` breaks `bound` ("longer than 64 characters (65)", "holds a NUL character"), or
// none when it keeps it. A cut bound is never broken.
std::optional<std::string> bound_broken(std::string_view text, const TextBound& bound);

// The number of UTF-8 code points of `text` (a byte that does not continue a sequence counts).
std::size_t utf8_length(std::string_view text);

// `message` cut to at most kMaxLogMessageBytes bytes at a character boundary, followed by
// " [cut: {} bytes more]"; a message within the bound comes back as it is.
std::string cut_log_message(std::string_view message);

}  // namespace kivo::app
