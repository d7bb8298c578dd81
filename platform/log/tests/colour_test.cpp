/*
 * Checks wants_colour with and without a terminal, each with NO_COLOR unset, empty and set; an
 * empty value counts as unset, so a terminal still gets colour.
 */
#include <gtest/gtest.h>

#include "kivo/log/log.hpp"

namespace kivo::log {
namespace {

TEST(Colour, OnlyOnATerminalAndWithoutNoColor) {
  struct Case {
    bool terminal;
    const char* no_color;
    bool colour;
  };
  const Case cases[] = {
      {true, nullptr, true},   {true, "", true},   {true, "1", false},
      {false, nullptr, false}, {false, "", false}, {false, "1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wants_colour(c.terminal, c.no_color), c.colour)
        << c.terminal << " " << (c.no_color == nullptr ? "unset" : c.no_color);
  }
}

}  // namespace
}  // namespace kivo::log
