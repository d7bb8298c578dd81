/*
 * Cuts a video link down to the one video it names by splitting it as text into scheme, address
 * and query. The address decides between watch page, short link and other link; a watch link is
 * then put together again from its address and the id that video_parameter finds. Nothing here
 * fails: a link that does not fit comes back trimmed.
 */
#include "video_link.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "kivo/text/utf8.hpp"

namespace kivo::app {
namespace {

// Compared with the address part lower-cased; the mobile ("m.") and music ("music.") hosts
// contain the main host's text.
constexpr std::string_view kWatchPath = "youtube.com/watch";
constexpr std::string_view kShortHost = "youtu.be/";
constexpr std::string_view kWatchUrl = "https://www.youtube.com/watch?v=";

// Changes ASCII letters only and ignores the locale; bytes of multi-byte UTF-8 characters stay as
// they are.
std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return lower;
}

// The value of the first query piece "v=<value>" with a non-empty value (further "=" kept).
std::optional<std::string_view> video_parameter(std::string_view query) {
  // With "list=a&v=&v=x=1" the first piece has another name, the second ends right after its "=",
  // and the third gives "x=1", since only the first "=" splits a piece.
  while (true) {
    const auto amp = query.find('&');
    const auto piece = query.substr(0, amp);
    const auto eq = piece.find('=');
    if (eq != std::string_view::npos && piece.substr(0, eq) == "v" && eq + 1 < piece.size()) {
      return piece.substr(eq + 1);
    }
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

}  // namespace

std::string clean_link(std::string_view link) {
  const auto trimmed = text::trim_unicode_white_space(link);
  const auto scheme_end = trimmed.find("://");
  const auto prefix_size = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  const auto prefix = trimmed.substr(0, prefix_size);
  const auto rest = trimmed.substr(prefix_size);

  const auto question = rest.find('?');
  // Only the part before "?" is matched, so a host name inside another site's query does not
  // count.
  const auto address = rest.substr(0, question);
  const auto lowered = ascii_lower(address);

  if (lowered.find(kWatchPath) != std::string::npos) {
    if (question == std::string_view::npos) return std::string(trimmed);
    auto query = rest.substr(question + 1);
    // Without this cut, "v=abc#t=5" would give the id "abc#t=5".
    query = query.substr(0, query.find('#'));
    const auto id = video_parameter(query);
    if (!id) return std::string(trimmed);
    return std::string(prefix).append(address).append("?v=").append(*id);
  }
  if (lowered.find(kShortHost) != std::string::npos) return std::string(prefix).append(address);
  return std::string(trimmed);
}

std::string canonical_watch_url(std::string_view id) { return std::string(kWatchUrl).append(id); }

}  // namespace kivo::app
