// The UTF-8 check behind the lenient analysis reads, and the white-space trim behind renames.
#include <gtest/gtest.h>

#include <string>

#include "kivo/text/utf8.hpp"

namespace kivo::text {
namespace {

struct Utf8Case {
  std::string name;
  std::string bytes;
  bool valid;
  friend void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }
};

class Utf8Check : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Check, AcceptsOnlyWellFormedText) { EXPECT_EQ(is_valid_utf8(GetParam().bytes), GetParam().valid); }

INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8Check,
    ::testing::Values(Utf8Case{"empty", "", true}, Utf8Case{"long_ascii", std::string(37, 'a'), true},
                      Utf8Case{"every_length", "a\u00e9\u20ac\U0001F3B8", true},
                      // A bad byte after a run of ASCII longer than one eight-byte block.
                      Utf8Case{"bad_byte_after_ascii", std::string(19, 'a') + "\xff", false},
                      Utf8Case{"lone_continuation", "a\x80", false}, Utf8Case{"truncated", "\xe2\x82", false},
                      Utf8Case{"overlong_slash", "\xc0\xaf", false}, Utf8Case{"overlong_three", "\xe0\x80\xaf", false},
                      Utf8Case{"surrogate", "\xed\xa0\x80", false},
                      Utf8Case{"above_unicode", "\xf4\x90\x80\x80", false}),
    [](const auto& c) { return c.param.name; });

TEST(TrimUnicodeWhiteSpace, RemovesWhiteSpaceOnlyAtTheEnds) {
  EXPECT_EQ(trim_unicode_white_space("\u0085\u1680 A\u00a0B \u2028\u3000"), "A\u00a0B");
  EXPECT_EQ(trim_unicode_white_space("\u200b\u00e9"), "\u200b\u00e9");  // zero-width space is not white space
  EXPECT_EQ(trim_unicode_white_space("\u00e9\u202f"), "\u00e9");
  EXPECT_EQ(trim_unicode_white_space("\t\n\v\f\r "), "");
}

}  // namespace
}  // namespace kivo::text
