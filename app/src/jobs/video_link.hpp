#pragma once
// The links the video import accepts: a watch-page or short link of the video service is cut
// down to the video it names, so that yt-dlp fetches that one video and not a playlist or a
// starting time; any other link goes to yt-dlp as it is.

#include <string>
#include <string_view>

namespace kivo::app {

// `link` without Unicode white space at its ends and, for the video service's links, without
// what does not name the video:
// - a watch-page link (main, mobile and music hosts) keeps its address and only the first
//   "v=<id>" of its query (a non-empty id, the name exactly "v"); the fragment goes too;
// - a short link keeps its address and loses its query and everything after it.
// Every other link, and a watch link without such a "v", is returned trimmed and unchanged.
// Host names are matched without regard to ASCII case; the text kept keeps its case. An empty
// or all-blank link gives "".
std::string clean_link(std::string_view link);

// The video service's own watch-page address of the video `id`, which the library keeps as a
// video import's source path.
std::string canonical_watch_url(std::string_view id);

}  // namespace kivo::app
