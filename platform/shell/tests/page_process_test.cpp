/*
 * Checks after_page_death, which decides from the time of the previous death whether the page is
 * reloaded or given up; both times are passed in, so nothing has to wait.
 */
#include "kivo/shell/page_process.hpp"

#include <gtest/gtest.h>

namespace kivo::shell {
namespace {

TEST(PageProcess, ReloadsOnceAndGivesUpOnASecondDeathWithinAMinute) {
  using namespace std::chrono_literals;
  const auto now = std::chrono::steady_clock::now();
  struct Case {
    std::optional<std::chrono::steady_clock::time_point> previous;
    PageDeathAction expected;
  };
  // The limit itself still reloads: 60 s apart is enough, 59 s is not. No earlier death means a
  // reload.
  const Case cases[] = {
      {std::nullopt, PageDeathAction::Reload}, {now - 61s, PageDeathAction::Reload},
      {now - 60s, PageDeathAction::Reload},    {now - 59s, PageDeathAction::GiveUp},
      {now - 1ms, PageDeathAction::GiveUp},    {now, PageDeathAction::GiveUp},
  };
  // On failure the message shows the gap in milliseconds, or -1 without a previous death.
  for (const auto& c : cases) {
    EXPECT_EQ(after_page_death(c.previous, now), c.expected)
        << (c.previous ? std::chrono::duration_cast<std::chrono::milliseconds>(now - *c.previous).count() : -1);
  }
}

}  // namespace
}  // namespace kivo::shell
