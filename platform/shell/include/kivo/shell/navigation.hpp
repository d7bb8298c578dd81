#pragma once
// Where the page may go: it stays on its own origin; links to web, mail and telephone
// addresses that would open a new window go to the system's default handler instead.

#include <optional>
#include <string_view>

namespace kivo::shell {

// The origin the page is served from; the asset path lives under it too.
inline constexpr std::string_view kPageScheme = "kivo";
inline constexpr std::string_view kPageOrigin = "kivo://localhost";
inline constexpr std::string_view kAssetPrefix = "/asset/";

// The path of an address on the page origin ("/" when it has none), still percent-encoded
// and without query or fragment; nothing for any other address, "kivo://localhost.evil/"
// and "kivo://localhost:1/" included.
std::optional<std::string_view> page_path(std::string_view uri);

// True only for addresses on the page origin (not even "about:blank"): what may invoke
// commands and read assets.
bool is_page_address(std::string_view uri);

enum class NavigationDecision { Allow, OpenExternally, Ignore };

// `new_window`: a link with target "_blank" (or a modified click) rather than a navigation
// of the page itself.
NavigationDecision decide_navigation(std::string_view uri, bool new_window);

// http, https, mailto and tel addresses: what the opener hands to the system.
bool is_external_address(std::string_view uri);

}  // namespace kivo::shell
