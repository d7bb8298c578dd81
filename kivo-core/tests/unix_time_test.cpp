/*
 * Checks that unix_time_text gives whole Unix seconds as decimal text, both for a given time and,
 * with no argument, for the system clock.
 */
#include "kivo/core/unix_time.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace kivo::core {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

TEST(UnixTimeText, WholeSecondsTruncated) {
  // 1999 ms must give "1", so the fraction is cut and not rounded. Times before the epoch give
  // "0", never a minus sign.
  const struct {
    system_clock::time_point time;
    const char* text;
  } cases[] = {
      {system_clock::time_point{}, "0"},
      {system_clock::time_point{milliseconds(1999)}, "1"},
      {system_clock::time_point{seconds(1765942000) + milliseconds(999)}, "1765942000"},
      {system_clock::time_point{milliseconds(-500)}, "0"},
      {system_clock::time_point{seconds(-86400)}, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(unix_time_text(c.time), c.text);
}

TEST(UnixTimeText, ReadsTheSystemClock) {
  // Reading the clock on both sides of the call keeps the test valid when a second ends in
  // between.
  const auto before = std::chrono::duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  const auto text = unix_time_text();
  const auto after = std::chrono::duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  const auto value = std::stoll(text);
  // The round trip refuses leading zeros or trailing characters, which std::stoll would accept.
  EXPECT_EQ(std::to_string(value), text);
  EXPECT_GE(value, before);
  EXPECT_LE(value, after);
}

}  // namespace
}  // namespace kivo::core
