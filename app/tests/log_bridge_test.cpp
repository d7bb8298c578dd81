// log_from_frontend: the page's lines in the program's log.
#include "kivo/app/log_bridge.hpp"

#include <gtest/gtest.h>

#include "kivo/app/command_log.hpp"
#include "kivo/log/capture.hpp"
#include "kivo/log/filter.hpp"
#include "kivo/log/format.hpp"
#include "library_fixture.hpp"

namespace kivo::app {
namespace {

using Json = nlohmann::json;

// The level text is matched whole and without regard to case, and whatever does not match becomes
// Info. Each text goes through the parser alone and then through the command, so both must agree.
TEST(LogBridge, LevelTextChoosesTheEventLevel) {
  // "Warn " and " error" show that spaces are not trimmed: they give Info, not Warn or Error.
  const std::pair<const char*, log::Level> cases[] = {
      {"trace", log::Level::Trace},  {"DEBUG", log::Level::Debug},      {"warn", log::Level::Warn},
      {"WARNING", log::Level::Warn}, {"Error", log::Level::Error},      {"info", log::Level::Info},
      {"Warn ", log::Level::Info},   {"fatal", log::Level::Info},       {"", log::Level::Info},
      {" error", log::Level::Info},  {"\xc4\xb0nfo", log::Level::Info},
  };
  LibraryFixture library;
  for (const auto& [text, level] : cases) {
    EXPECT_EQ(page_log_level(text), level) << text;
    // A new capture for each text, made before the command runs, so the count below is of this
    // round's records alone.
    log::ScopedCapture capture;
    const auto reply = library.run("log_from_frontend", {{"level", text}, {"target", "timeline"}, {"message", "m"}});
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(*reply, nullptr);
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u) << text;  // the page's line and nothing else
    EXPECT_EQ(records[0].level, level) << text;
    // The record carries the fixed frontend target, not the "timeline" the page sent.
    EXPECT_EQ(records[0].target, kFrontendTarget);
  }
}

// Page lines obey the same filter as other lines: by default Info passes and Debug does not. Debug
// opens either for everything or, as in "info,frontend=debug", for this target alone.
TEST(LogBridge, DebugLinesPassOnlyAFilterThatLetsThemThrough) {
  EXPECT_FALSE(log::Filter::defaults().enabled(log::Level::Debug, kFrontendTarget));
  EXPECT_TRUE(log::Filter::defaults().enabled(log::Level::Info, kFrontendTarget));
  EXPECT_TRUE(log::Filter::parse("debug")->enabled(log::Level::Debug, kFrontendTarget));
  EXPECT_TRUE(log::Filter::parse("info,frontend=debug")->enabled(log::Level::Debug, kFrontendTarget));
}

// The message holds a line break followed by text shaped like a log line of its own. Unless it is
// escaped, a reader of the log would take that for a second record.
TEST(LogBridge, OnePageLineIsOneFileLine) {
  LibraryFixture library;
  log::ScopedCapture capture;
  ASSERT_TRUE(library
                  .run("log_from_frontend", {{"level", "warn"},
                                             {"target", "time\nline"},
                                             {"message",
                                              "stalled at 3.5 s\n2026-03-01T00:00:00.000000Z ERROR kivo_app: "
                                              "forged\r\t\x1b[31m\u0085\u2028 end"}})
                  .has_value());
  auto record = capture.records().at(0);
  // The captured time is the moment of the run, so a fixed one replaces it: 8 h 15 min 30 s and
  // 123456 µs print as 08:15:30.123456Z.
  record.time = std::chrono::sys_days{std::chrono::March / 1 / 2026} + std::chrono::hours(8) +
                std::chrono::minutes(15) + std::chrono::seconds(30) + std::chrono::microseconds(123456);
  EXPECT_EQ(log::format_line(record, false),
            "2026-03-01T08:15:30.123456Z  WARN frontend: stalled at 3.5 s\\n2026-03-01T00:00:00.000000Z ERROR "
            "kivo_app: forged\\r\\t\\u{1b}[31m\\u{85}\\u{2028} end origin=\"time\\nline\"\n");
}

// A missing field, a wrong type and a null each have their own message naming the argument. The
// empty capture shows that the refusal comes before a line is logged.
TEST(LogBridge, BadArgumentsLogNothing) {
  LibraryFixture library;
  const std::pair<Json, const char*> cases[] = {
      {Json{{"target", "t"}, {"message", "m"}},
       "invalid args `level` for command `log_from_frontend`: missing field `level`"},
      {Json{{"level", "info"}, {"target", 3}, {"message", "m"}},
       "invalid args `target` for command `log_from_frontend`: invalid type: an integer, expected a string"},
      {Json{{"level", "info"}, {"target", "t"}, {"message", nullptr}},
       "invalid args `message` for command `log_from_frontend`: invalid type: null, expected a string"},
  };
  for (const auto& [args, error] : cases) {
    log::ScopedCapture capture;
    EXPECT_EQ(library.run("log_from_frontend", args).error(), error);
    EXPECT_TRUE(capture.records().empty());
  }
}

}  // namespace
}  // namespace kivo::app
