/*
 * Turns what yt-dlp leaves behind, printed text and a folder listing, into values the import can
 * use. The functions keep no state and start nothing; they work only on what the caller has
 * already read, so each can be called on its own.
 */
#include "yt_dlp_output.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "kivo/text/utf8.hpp"

namespace kivo::app {
namespace {

// The range from tab to carriage return also covers line feed, vertical tab and form feed.
bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The last white-space separated word of `text`, or "" when it has none.
std::string_view last_word(std::string_view text) {
  auto end = text.size();
  while (end > 0 && is_ascii_space(text[end - 1])) --end;
  auto begin = end;
  while (begin > 0 && !is_ascii_space(text[begin - 1])) --begin;
  return text.substr(begin, end - begin);
}

}  // namespace

std::expected<VideoMetadata, std::string> parse_video_metadata(std::string_view output) {
  const auto first_end = output.find('\n');
  const auto id = text::trim_unicode_white_space(output.substr(0, first_end));
  if (id.empty()) return std::unexpected(std::string("yt-dlp did not return a video id"));
  std::string_view title;
  if (first_end != std::string_view::npos) {
    const auto rest = output.substr(first_end + 1);
    title = text::trim_unicode_white_space(rest.substr(0, rest.find('\n')));
  }
  return VideoMetadata{std::string(id), std::string(title.empty() ? id : title)};
}

std::optional<float> parse_download_percent(std::string_view line) {
  const auto percent = line.find('%');
  if (line.find("[download]") == std::string_view::npos || percent == std::string_view::npos) return std::nullopt;
  const auto word = last_word(line.substr(0, percent));
  float p = 0.0f;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), p);
  // The number must fill the whole word: "~45" fails at its first character and "45x" leaves a
  // rest, so both give none.
  if (word.empty() || error != std::errc{} || end != word.data() + word.size()) return std::nullopt;
  // Kept apart from the clamp: a percentage yt-dlp could not compute stays unknown.
  if (std::isnan(p)) return p;
  return 0.1f + 0.6f * std::clamp(p, 0.0f, 100.0f) / 100.0f;
}

std::optional<std::filesystem::path> choose_output_file(std::span<const FolderEntry> entries) {
  std::optional<std::filesystem::path> last;
  for (const auto& entry : entries) {
    if (!entry.regular_file) continue;
    if (entry.path.extension() == ".mp3") return entry.path;
    // Overwritten by each later regular file: "a.m4a" then "b.webm" gives "b.webm", unless an
    // ".mp3" follows and returns at once.
    last = entry.path;
  }
  return last;
}

}  // namespace kivo::app
