/*
 * Table tests for the address rules of the web view. decide_navigation chooses between staying in
 * the page, handing a link to the system and ignoring it; page_path cuts the path out of a page
 * address, and is_page_address must agree with it.
 */
#include "kivo/shell/navigation.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace kivo::shell {
namespace {

TEST(Navigation, PageStaysOnItsOriginAndLinksGoOutside) {
  struct Case {
    std::string_view uri;
    bool new_window;
    NavigationDecision expected;
  };
  // Without a new window only the page's own origin is allowed, and even an https address is
  // ignored. With one, http, https, mailto and tel go outside in any letter case, while the page's
  // own address is ignored. "httpx:" and a bare "http" show that the whole scheme and its colon
  // must match, not just the first letters.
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
      {"MailTo:someone@example.org", true, NavigationDecision::OpenExternally},
      {"httpx://example.org/", true, NavigationDecision::Ignore},
      {"http", true, NavigationDecision::Ignore},
      {"file:///home/user/song.mp3", true, NavigationDecision::Ignore},
      {"javascript:alert(1)", true, NavigationDecision::Ignore},
      {"kivo://localhost/index.html", true, NavigationDecision::Ignore},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_navigation(c.uri, c.new_window), c.expected) << c.uri << " new window " << c.new_window;
  }
}

// What the scheme handler serves, and what may invoke and read assets: the page origin only.
TEST(Navigation, PagePathOnlyForThePageOrigin) {
  struct Case {
    std::string_view uri;
    std::optional<std::string_view> path;
  };
  // Query and fragment are cut off, and an address with no path gives "/". Escapes stay as they
  // are, so %2F in an asset path is not yet a separator. After "localhost" only the end, '/', '?'
  // or '#' may follow in the accepted cases; a port, a longer host name or glued-on text gives no
  // path.
  constexpr Case cases[] = {
      {"kivo://localhost", "/"},
      {"kivo://localhost/", "/"},
      {"kivo://localhost?x=1", "/"},
      {"kivo://localhost/index.html#song", "/index.html"},
      {"kivo://localhost/asset/%2Fhome%2Fa.flac?t=1", "/asset/%2Fhome%2Fa.flac"},
      {"kivo://localhost.evil/asset/%2Fetc%2Fpasswd", std::nullopt},
      {"kivo://localhost:8080/index.html", std::nullopt},
      {"kivo://localhostasset/x", std::nullopt},
      {"about:blank", std::nullopt},
      {"https://localhost/index.html", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(page_path(c.uri), c.path) << c.uri;
    // Both functions have to accept the same addresses, or one check would let in what the other
    // refuses.
    EXPECT_EQ(is_page_address(c.uri), c.path.has_value()) << c.uri;
  }
}

}  // namespace
}  // namespace kivo::shell
