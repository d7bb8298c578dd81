#pragma once
// What the shell does when the web view's page process dies: the page is loaded again once;
// a second death soon after means the page cannot run, and the user is told instead of being
// left with a blank window.

#include <chrono>
#include <optional>

namespace kivo::shell {

// A death this soon after the one before is not reloaded again.
inline constexpr std::chrono::seconds kPageDeathWindow{60};

enum class PageDeathAction { Reload, GiveUp };

// `previous`: when the page process died last, none when it never did.
PageDeathAction after_page_death(std::optional<std::chrono::steady_clock::time_point> previous,
                                 std::chrono::steady_clock::time_point now);

}  // namespace kivo::shell
