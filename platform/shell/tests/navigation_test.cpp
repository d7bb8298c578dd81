#include "kivo/shell/navigation.hpp"

#include <gtest/gtest.h>

namespace kivo::shell {
namespace {

TEST(Navigation, PageStaysOnItsOriginAndLinksGoOutside) {
  struct Case {
    std::string_view uri;
    bool new_window;
    NavigationDecision expected;
  };
  constexpr Case cases[] = {
      {"kivo://localhost/index.html", false, NavigationDecision::Allow},
      {"kivo://localhost/", false, NavigationDecision::Allow},
      {"kivo://localhost/index.html#song", false, NavigationDecision::Allow},
      {"kivo://localhost.evil/index.html", false, NavigationDecision::Ignore},
      {"kivo://other/index.html", false, NavigationDecision::Ignore},
      {"https://example.org/", false, NavigationDecision::Ignore},
      {"file:///etc/passwd", false, NavigationDecision::Ignore},
      {"https://example.org/", true, NavigationDecision::OpenExternally},
      {"HTTP://example.org/", true, NavigationDecision::OpenExternally},
      {"mailto:someone@example.org", true, NavigationDecision::OpenExternally},
      {"tel:+3012345", true, NavigationDecision::OpenExternally},
      {"file:///home/user/song.mp3", true, NavigationDecision::Ignore},
      {"javascript:alert(1)", true, NavigationDecision::Ignore},
      {"kivo://localhost/index.html", true, NavigationDecision::Ignore},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_navigation(c.uri, c.new_window), c.expected) << c.uri << " new window " << c.new_window;
  }
}

}  // namespace
}  // namespace kivo::shell
