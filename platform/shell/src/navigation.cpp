/*
 * Sorts addresses into the page's own, those for other programs and the rest, and turns that into
 * a decision for each navigation. Nothing is allocated: `page_path` returns a view into its
 * argument, or a literal.
 */
#include "kivo/shell/navigation.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace kivo::shell {
namespace {

// The scheme before the first colon, compared without regard to case; allocates nothing, so
// the navigation callback cannot throw.
bool has_scheme(std::string_view uri, std::string_view lower_scheme) {
  // The size test comes first, so the index is in range. For "https:", the "http" test sees an "s"
  // at index 4 and fails.
  if (uri.size() <= lower_scheme.size() || uri[lower_scheme.size()] != ':') return false;
  return std::ranges::equal(uri.substr(0, lower_scheme.size()), lower_scheme,
                            [](unsigned char a, char b) { return std::tolower(a) == b; });
}

}  // namespace

std::optional<std::string_view> page_path(std::string_view uri) {
  if (!uri.starts_with(kPageOrigin)) return std::nullopt;
  auto rest = uri.substr(kPageOrigin.size());
  // The origin must end here: origin plus "/a.js?v=1" gives "/a.js" and the bare origin gives "/",
  // but origin plus ".example" is refused.
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return std::nullopt;
  rest = rest.substr(0, rest.find_first_of("?#"));
  return rest.empty() ? std::string_view("/") : rest;
}

bool is_page_address(std::string_view uri) { return page_path(uri).has_value(); }

bool is_external_address(std::string_view uri) {
  static constexpr std::array<std::string_view, 4> kSchemes{"http", "https", "mailto", "tel"};
  return std::ranges::any_of(kSchemes, [&](std::string_view scheme) { return has_scheme(uri, scheme); });
}

NavigationDecision decide_navigation(std::string_view uri, bool new_window) {
  // A page address is ignored here, as there is no second window to show it in.
  if (new_window) return is_external_address(uri) ? NavigationDecision::OpenExternally : NavigationDecision::Ignore;
  if (is_page_address(uri) || uri == "about:blank") return NavigationDecision::Allow;
  return NavigationDecision::Ignore;
}

}  // namespace kivo::shell
