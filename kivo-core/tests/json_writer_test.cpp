/*
 * Pins down the exact text that json_number, append_json_string and JsonWriter produce. Fixed
 * tables cover the edges where the number form changes, and random values then check that the text
 * of a finite number parses back to the same bits. Double and float are tested apart, because the
 * shortest text that identifies a float is often shorter than the one for the same value held as a
 * double. The last test runs numbers, strings and containers through one writer to check where
 * commas and colons go.
 */
#include "kivo/core/json_writer.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

namespace kivo::core {
namespace {

struct NumberCase {
  double value;
  const char* text;
};

// Plain notation covers zero and magnitudes from 1e-5 up to but not including 1e16, and outside
// that range the text has an exponent. A whole number in plain notation still ends in ".0", while
// the exponent form has no such ending: 1e15 gives "1000000000000000.0" but 1e16 gives "1e+16".
TEST(JsonNumber, FollowsTheNumberForm) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const NumberCase cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {120.0, "120.0"},
      {-3.0, "-3.0"},
      {0.1, "0.1"},
      {1.92, "1.92"},
      {123.456, "123.456"},
      {-0.25, "-0.25"},
      {0.1 + 0.2, "0.30000000000000004"},
      // Lower edge of plain notation.
      {1e-5, "0.00001"},
      {1.2345e-5, "0.000012345"},
      {-1e-5, "-0.00001"},
      {9.999999999999999e-6, "9.999999999999999e-6"},
      {1e-7, "1e-7"},
      {-2.5e-7, "-2.5e-7"},
      // Upper edge of plain notation.
      {1e15, "1000000000000000.0"},
      {9.5e15, "9500000000000000.0"},
      {1234567890123.5, "1234567890123.5"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {1e21, "1e+21"},
      {-1e100, "-1e+100"},
      // Extremes of the type.
      {5e-324, "5e-324"},
      {DBL_MAX, "1.7976931348623157e+308"},
      // Not finite.
      {nan, "null"},
      {inf, "null"},
      {-inf, "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_number(c.value), c.text) << "value " << c.value;
}

// Every text reads back to the very same value and has the shape of its range: random bit
// patterns over the whole range, and random values around the edges of plain notation.
TEST(JsonNumber, EveryTextReadsBackToTheSameValue) {
  // The fixed seed gives the same generator sequence in every run, so a failing value comes up
  // again.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> mantissa(1.0, 2.0);
  // With a mantissa from 1 to 2, these exponents give magnitudes from about 6e-8 (2^-24) to 2.3e18
  // (just under 2^61), which straddles both 1e-5 and 1e16.
  std::uniform_int_distribution<int> near_plain(-24, 60);
  for (int i = 0; i < 400000; ++i) {
    // Even rounds use raw bits, which also yield NaN, infinities and subnormals. Odd rounds stay
    // near the plain range and alternate in sign: i = 1 is positive, i = 3 negative.
    const double value = i % 2 == 0 ? std::bit_cast<double>(random())
                                    : std::ldexp(i % 4 == 1 ? mantissa(random) : -mantissa(random), near_plain(random));
    const auto text = json_number(value);
    if (!std::isfinite(value)) {
      ASSERT_EQ(text, "null");
      continue;
    }
    // Comparing bits rather than values also catches a lost sign on zero, since -0.0 == 0.0 holds.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr)), std::bit_cast<std::uint64_t>(value))
        << text;
    const double magnitude = std::fabs(value);
    const auto e = text.find('e');
    if (magnitude == 0.0 || (magnitude >= 1e-5 && magnitude < 1e16)) {
      ASSERT_EQ(e, std::string::npos) << text;
      ASSERT_NE(text.find('.'), std::string::npos) << text;
    } else {
      // For "1e-7" the 'e' is at index 1, so the sign is at 2, the first exponent digit at 3 and
      // the last mantissa digit at 0. The checks demand a sign, no zero-padded exponent and no
      // mantissa that ends in a bare point.
      ASSERT_NE(e, std::string::npos) << text;
      ASSERT_TRUE(text[e + 1] == '+' || text[e + 1] == '-') << text;
      ASSERT_NE(text[e + 2], '0') << text;
      ASSERT_NE(text[e - 1], '.') << text;
    }
  }
  for (int i = 0; i < 200000; ++i) {
    // The cast keeps the low 32 bits of the 64-bit draw, so any float pattern can occur.
    const auto value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    if (!std::isfinite(value)) continue;
    const auto text = json_number(value);
    // The text is parsed with strtof because it only has to identify the value among floats; read
    // as a double, "0.1" is not the same number as 0.1f.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(std::strtof(text.c_str(), nullptr)), std::bit_cast<std::uint32_t>(value))
        << text;
  }
}

TEST(JsonNumber, WritesSinglePrecisionFromItsOwnShortestText) {
  // The summed progress fraction of a cached run is 0.90000004 in single precision, not 0.9.
  const float summed = 0.0f + 0.79f + 0.11f;
  // Guards the premise: if the sum rounded to 0.9f, the next check would no longer tell the two
  // texts apart.
  ASSERT_NE(summed, 0.9f);
  EXPECT_EQ(json_number(summed), "0.90000004");

  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.9f, "0.9"},
      {0.02f, "0.02"},
      {1.0f, "1.0"},
      {0.0f, "0.0"},
      {0.55f, "0.55"},
      {1e-7f, "1e-7"},
      {1e20f, "1e+20"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_number(c.value), c.text) << "value " << c.value;
}

TEST(JsonString, EscapesOnlyWhatJsonRequires) {
  const struct {
    // A std::string keeps the length, so the row with an embedded NUL is tested with all three of
    // its characters.
    std::string text;
    const char* json;
  } cases[] = {
      {"C#m7", R"("C#m7")"},
      {"", R"("")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("a\0b", 3), R"("a\u0000b")"},
      {"\x01\x0b\x1f", R"("\u0001\u000b\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"caf\xc3\xa9 \xe2\x80\x94 /", "\"caf\xc3\xa9 \xe2\x80\x94 /\""},
  };
  for (const auto& c : cases) {
    // Starts empty for each case because append_json_string adds to the end of what is there.
    std::string out;
    append_json_string(out, c.text);
    EXPECT_EQ(out, c.json);
  }
}

TEST(JsonWriter, PlacesSeparatorsInNestedContainers) {
  // The chain puts empty and filled containers first, in the middle and last, and follows a key
  // with an array, an object, a string and a number, so a separator that is missing or doubled
  // changes the text.
  JsonWriter writer;
  writer.begin_object()
      .key("a")
      .begin_array()
      .end_array()
      .key("b")
      .begin_array()
      .integer(-7)
      .begin_object()
      .end_object()
      .begin_array()
      .number(1.5)
      .null()
      .end_array()
      .boolean(true)
      .end_array()
      .key("c")
      .begin_object()
      .key("d")
      .string("x")
      .key("e")
      .number(0.5f)
      .end_object()
      .end_object();
  EXPECT_EQ(writer.text(), R"({"a":[],"b":[-7,{},[1.5,null],true],"c":{"d":"x","e":0.5}})");
}

}  // namespace
}  // namespace kivo::core
