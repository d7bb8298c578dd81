#include "kivo/shell/navigation.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace kivo::shell {
namespace {

std::string lower_scheme(std::string_view uri) {
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos) return {};
  std::string scheme(uri.substr(0, colon));
  std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme;
}

}  // namespace

std::optional<std::string_view> page_path(std::string_view uri) {
  if (!uri.starts_with(kPageOrigin)) return std::nullopt;
  auto rest = uri.substr(kPageOrigin.size());
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return std::nullopt;
  rest = rest.substr(0, rest.find_first_of("?#"));
  return rest.empty() ? std::string_view("/") : rest;
}

bool is_page_address(std::string_view uri) { return page_path(uri).has_value(); }

bool is_external_address(std::string_view uri) {
  static constexpr std::array<std::string_view, 4> kSchemes{"http", "https", "mailto", "tel"};
  const auto scheme = lower_scheme(uri);
  return std::ranges::find(kSchemes, scheme) != kSchemes.end();
}

NavigationDecision decide_navigation(std::string_view uri, bool new_window) {
  if (new_window) return is_external_address(uri) ? NavigationDecision::OpenExternally : NavigationDecision::Ignore;
  if (is_page_address(uri) || uri == "about:blank") return NavigationDecision::Allow;
  return NavigationDecision::Ignore;
}

}  // namespace kivo::shell
