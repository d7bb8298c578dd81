/*
 * Checks the exact text of an early panic block and that a captured backtrace has numbered frames.
 */
#include "kivo/app/panic.hpp"

#include <gtest/gtest.h>

namespace kivo::app {
namespace {

using namespace std::chrono;

TEST(PanicBlock, EndsWithItsSeparatorLine) {
  const PanicInfo info{"app/src/lib.cpp:12:5", "boom", "   0: frame"};
  // The fixed day is cast to the clock's finer unit and prints as midnight UTC.
  const auto time = time_point_cast<system_clock::duration>(sys_days{2026y / March / 1});
  EXPECT_EQ(early_panic_block(info, time),
            "[2026-03-01T00:00:00+00:00] early panic at app/src/lib.cpp:12:5: boom\nbacktrace:\n   0: frame\n---\n");
}

TEST(PanicBacktrace, HasFrames) { EXPECT_NE(capture_backtrace().find("0: "), std::string::npos); }

}  // namespace
}  // namespace kivo::app
