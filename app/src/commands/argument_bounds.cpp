/*
 * Holds the page's text arguments to size limits chosen by argument name. A key is first turned
 * into its bound, then the text is tested against it, and a refusal comes back as a phrase that
 * the caller puts into its own error. Log messages are the exception: they pass the test at any
 * length and are shortened by a separate call.
 */
#include "kivo/app/argument_bounds.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

namespace kivo::app {
namespace {

constexpr TextBound kTitle{.limit = kMaxTitleChars, .nul_refused = true};
constexpr TextBound kChordPart{.limit = kMaxChordPartChars};
constexpr TextBound kWord{.limit = kMaxWordChars};
constexpr TextBound kPath{.limit = kMaxPathBytes, .in_bytes = true, .nul_refused = true};
constexpr TextBound kLogMessage{.limit = kMaxLogMessageBytes, .in_bytes = true, .cut = true};

constexpr std::array<std::pair<std::string_view, TextBound>, 7> kBounds{{
    {"newTitle", kTitle},
    {"url", kTitle},
    {"root", kChordPart},
    {"quality", kChordPart},
    {"path", kPath},
    {"targetPath", kPath},
    {"message", kLogMessage},
}};

bool continues(char byte) { return (static_cast<unsigned char>(byte) & 0xc0) == 0x80; }

}  // namespace

// A key without an entry in the table gets the word bound, so a new argument that needs more room
// must be listed there.
TextBound text_bound(std::string_view key) {
  for (const auto& [name, bound] : kBounds) {
    if (name == key) return bound;
  }
  return kWord;
}

// Counts the bytes that don't continue a character: "é" is the two bytes c3 a9, and only c3
// counts, giving 1.
std::size_t utf8_length(std::string_view text) {
  std::size_t length = 0;
  for (char byte : text) length += continues(byte) ? 0 : 1;
  return length;
}

std::optional<std::string> bound_broken(std::string_view text, const TextBound& bound) {
  // A bound that cuts refuses nothing, so whoever reads such a text has to shorten it.
  if (bound.cut) return std::nullopt;
  if (bound.nul_refused && text.find('\0') != std::string_view::npos) return std::string("holds a NUL character");
  if (bound.in_bytes) {
    if (text.size() > bound.limit) return fmt::format("longer than {} bytes ({})", bound.limit, text.size());
  } else if (text.size() > bound.limit) {  // a character takes at least one byte
    const auto length = utf8_length(text);
    if (length > bound.limit) return fmt::format("longer than {} characters ({})", bound.limit, length);
  }
  return std::nullopt;
}

std::string cut_log_message(std::string_view message) {
  if (message.size() <= kMaxLogMessageBytes) return std::string(message);
  // Steps back while the first byte left out continues a character, so the cut falls before a
  // whole character. If a two-byte character straddles the limit, both its bytes go and count as
  // cut. The note is added on top of the limit.
  std::size_t end = kMaxLogMessageBytes;
  while (end > 0 && continues(message[end])) --end;
  return fmt::format("{} [cut: {} bytes more]", message.substr(0, end), message.size() - end);
}

}  // namespace kivo::app
