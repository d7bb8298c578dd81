#include <gtest/gtest.h>

#include <string>

#include "jobs/video_link.hpp"

namespace kivo::app {
namespace {

struct LinkCase {
  std::string link;
  std::string cleaned;
};

TEST(CleanLink, CutsTheServicesLinksDownToTheVideoAndPassesOthersOn) {
  const LinkCase kCases[] = {
      {"", ""},
      {" \t\u00a0\u3000\n", ""},
      // The first non-empty "v" of the query wins; the rest of the query and the fragment go.
      {"https://www.youtube.com/watch?list=X&v=abc&t=10#frag", "https://www.youtube.com/watch?v=abc"},
      {"  https://www.youtube.com/watch?v=abc  ", "https://www.youtube.com/watch?v=abc"},
      {"https://www.youtube.com/watch?v=&v=def", "https://www.youtube.com/watch?v=def"},
      {"https://www.youtube.com/watch?v=a=b&x=1", "https://www.youtube.com/watch?v=a=b"},
      // Mobile and music hosts, any case in the host, the received case kept.
      {"https://m.youtube.com/watch?v=abc&t=1", "https://m.youtube.com/watch?v=abc"},
      {"HTTPS://Music.YouTube.com/Watch?feature=share&v=AbC", "HTTPS://Music.YouTube.com/Watch?v=AbC"},
      {"www.youtube.com/watch?v=abc&list=L", "www.youtube.com/watch?v=abc"},
      // No usable "v": unchanged.
      {"https://www.youtube.com/watch?v=", "https://www.youtube.com/watch?v="},
      {"https://www.youtube.com/watch?V=abc", "https://www.youtube.com/watch?V=abc"},
      {"https://www.youtube.com/watch?vv=abc", "https://www.youtube.com/watch?vv=abc"},
      {"https://www.youtube.com/watch#v=abc", "https://www.youtube.com/watch#v=abc"},
      {"https://www.youtube.com/watch", "https://www.youtube.com/watch"},
      // Short links lose their query and what follows it; a fragment without a query stays.
      {"https://youtu.be/abc?si=xyz#t=3", "https://youtu.be/abc"},
      {"https://youtu.be/abc#t=3", "https://youtu.be/abc#t=3"},
      {"https://YOUTU.BE/Abc?t=1", "https://YOUTU.BE/Abc"},
      // Everything else passes unchanged, a leading dash included.
      {"https://vimeo.com/123?x=1#y", "https://vimeo.com/123?x=1#y"},
      {"https://www.youtube.com/playlist?list=L", "https://www.youtube.com/playlist?list=L"},
      {"-x --exec rm", "-x --exec rm"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(clean_link(c.link), c.cleaned) << c.link;
  }
}

TEST(CanonicalWatchUrl, IsTheWatchPageOfTheId) {
  EXPECT_EQ(canonical_watch_url("dQw4w9WgXcQ"), "https://www.youtube.com/watch?v=dQw4w9WgXcQ");
}

}  // namespace
}  // namespace kivo::app
