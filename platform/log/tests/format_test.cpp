/*
 * Checks the exact text of log lines and timestamps. Records are built by hand with fixed times,
 * so whole lines can be compared and fixed column positions used. The format_line tests cover
 * layout, padding, colour and field values, while rfc3339 is also called directly for its two
 * fraction styles and two ways to write UTC.
 */
#include <gtest/gtest.h>

#include "kivo/log/format.hpp"

namespace kivo::log {
namespace {

using namespace std::chrono;

// Counts microseconds from the Unix epoch; negative values lie before 1970.
system_clock::time_point at(long long micros) { return system_clock::time_point(microseconds(micros)); }

TEST(FormatLine, WritesTimeLevelTargetMessageAndFields) {
  // 2026-03-01T08:15:30.123456Z
  const Record record{at(1772352930123456LL),
                      Level::Info,
                      "kivo_app",
                      "Kivo starting",
                      {field("version", "0.2.3"), field("job_id", 7), field("ok", true), display("path", "/a b")}};
  EXPECT_EQ(format_line(record, false),
            "2026-03-01T08:15:30.123456Z  INFO kivo_app: Kivo starting version=\"0.2.3\" job_id=7 ok=true "
            "path=/a b\n");
}

TEST(FormatLine, PadsLevelsToFiveCharacters) {
  const struct {
    Level level;
    const char* text;
  } cases[] = {{Level::Trace, " TRACE "},
               {Level::Debug, " DEBUG "},
               {Level::Info, "  INFO "},
               {Level::Warn, "  WARN "},
               {Level::Error, " ERROR "}};
  for (const auto& c : cases) {
    const auto line = format_line(Record{at(0), c.level, "t", "m", {}}, false);
    // The time takes 27 characters: 19 for date and clock, 7 for the fraction, 1 for Z. The 7 from
    // there are a space, the five-wide level and another space.
    EXPECT_EQ(line.substr(27, 7), c.text) << line;
  }
}

TEST(FormatLine, ColourWrapsLevelTargetAndFieldNamesOnly) {
  const Record record{at(0), Level::Warn, "ort", "slow", {field("elapsed_ms", 12)}};
  const auto plain = format_line(record, false);
  auto coloured = format_line(record, true);
  // Without this check the comparison below would also pass if colour were ignored.
  EXPECT_NE(coloured.find("\x1b["), std::string::npos);
  // Stripping the escape codes gives the plain line back.
  std::string stripped;
  for (std::size_t i = 0; i < coloured.size(); ++i) {
    if (coloured[i] == '\x1b') {
      // Moves to the 'm' that ends the escape code; the loop's ++i then steps past it.
      i = coloured.find('m', i);
      continue;
    }
    stripped += coloured[i];
  }
  EXPECT_EQ(stripped, plain);
}

TEST(FormatLine, TimeKeepsSixDigitsAndUtc) {
  const auto micros = [](long long us) { return rfc3339(at(us), FractionDigits::Six, UtcZone::Z); };
  EXPECT_EQ(micros(0), "1970-01-01T00:00:00.000000Z");
  EXPECT_EQ(micros(1'000'001), "1970-01-01T00:00:01.000001Z");
  // A time before the epoch must borrow from the second, not print a negative fraction.
  EXPECT_EQ(micros(-1), "1969-12-31T23:59:59.999999Z");
}

TEST(Rfc3339, OffsetFormWithAsManyDigitsAsNeeded) {
  using namespace std::chrono;
  const auto base = sys_days{2026y / March / 1} + 8h + 15min + 30s;
  // AsNeeded writes 0, 3, 6 or 9 digits, the fewest groups that lose nothing: 120ms gives .120,
  // not .12. The nine-digit row needs a system_clock that counts in nanoseconds, or the cast would
  // cut its last digits.
  const std::pair<system_clock::time_point, std::string> cases[] = {
      {time_point_cast<system_clock::duration>(base), "2026-03-01T08:15:30+00:00"},
      {time_point_cast<system_clock::duration>(base + 120ms), "2026-03-01T08:15:30.120+00:00"},
      {time_point_cast<system_clock::duration>(base + 123456us), "2026-03-01T08:15:30.123456+00:00"},
      {time_point_cast<system_clock::duration>(base + 123456789ns), "2026-03-01T08:15:30.123456789+00:00"},
      {time_point_cast<system_clock::duration>(sys_days{1969y / December / 31} + 23h + 59min + 59s + 500ms),
       "1969-12-31T23:59:59.500+00:00"},
  };
  for (const auto& [time, text] : cases) {
    EXPECT_EQ(rfc3339(time, FractionDigits::AsNeeded, UtcZone::ZeroOffset), text);
  }
}

// The 0.70000005f row shows that a float is printed with its own shortest digits; widened to
// double it would need more.
TEST(FieldValues, TextIsQuotedAndEscapedNumbersAreBare) {
  const struct {
    Field field;
    const char* written;
  } cases[] = {
      {field("s", "say \"hi\"\\\n"), "s=\"say \\\"hi\\\"\\\\\\n\""},
      {field("s", std::string("\x1b")), "s=\"\\u{1b}\""},
      {field("f", 0.25), "f=0.25"},
      {field("f", 2.0), "f=2.0"},
      {field("f", 0.70000005f), "f=0.70000005"},
      {field("n", -3), "n=-3"},
      {field("b", false), "b=false"},
  };
  for (const auto& c : cases) {
    const auto line = format_line(Record{at(0), Level::Info, "t", "m", {c.field}}, false);
    // Skips the time, level, target and message "m", leaving the fields and the line feed.
    EXPECT_EQ(line.substr(line.find(" m ") + 3), std::string(c.written) + "\n");
  }
}

}  // namespace
}  // namespace kivo::log
