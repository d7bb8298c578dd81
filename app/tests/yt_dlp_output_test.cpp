/*
 * Covers the pure parsing side of a download: progress lines to a share of the import, metadata
 * text to id and title, and a folder listing to the file to keep. No process or real folder is
 * needed, since the functions take plain strings and entries. Tables of cases hold the edges, with
 * an empty optional meaning that nothing usable was found.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "jobs/yt_dlp_output.hpp"

namespace kivo::app {
namespace {

// The shortest text that reads back to the same 32-bit float, as the progress events write it.
std::string shortest(float value) {
  char text[32];
  // to_chars writes no terminating zero, so the returned end pointer sets the length.
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

struct PercentCase {
  std::string line;
  std::optional<std::string> percent;  // shortest f32 text; "nan" for NaN
};

TEST(ParseDownloadPercent, TurnsDownloadLinesIntoTheImportsShareInFloats) {
  // The download covers 0.1 to 0.7 of the import: 42 % gives 0.1 + 0.6 * 0.42 = 0.352. Values
  // outside 0 to 100 are clamped, so 250 % reads as 100 % and -5 % as 0 %, but NaN passes through.
  const PercentCase kCases[] = {
      {"[download]  42.0% of 3.1MiB at 1.2MiB/s ETA 00:02", "0.352"},
      {"[download] 100%", "0.70000005"},
      {"[download] 100% of 3.10MiB in 00:00:02", "0.70000005"},
      {"[download]   0.0% of ~ 5.00MiB", "0.1"},
      {"[download] 250%", "0.70000005"},
      {"[download] -5%", "0.1"},
      {"[download] nan%", "nan"},
      {"[download] NaN% of 1MiB", "nan"},
      {"[download] 42.0 %", "0.352"},
      // Not a progress line, or no number before the "%".
      {"[info] 42.0% of something", std::nullopt},
      {"42.0% of 3.1MiB", std::nullopt},
      {"[download] Destination: /tmp/kivo-yt-1/abc.m4a", std::nullopt},
      {"[download] unknown% of 3MiB", std::nullopt},
      {"[download] 4x2%", std::nullopt},
      {"[download]%", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : kCases) {
    const auto percent = parse_download_percent(c.line);
    ASSERT_EQ(percent.has_value(), c.percent.has_value()) << c.line;
    if (!percent) continue;
    if (*c.percent == "nan") {
      // NaN is unequal even to itself, so it needs its own check.
      EXPECT_TRUE(std::isnan(*percent)) << c.line;
    } else {
      EXPECT_EQ(shortest(*percent), *c.percent) << c.line;
    }
  }
}

TEST(ParseVideoMetadata, ReadsIdAndTitleFromTheFirstTwoLines) {
  const auto both = parse_video_metadata("abc123\n  A Song – Live \r\nignored\n");
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(both->id, "abc123");
  EXPECT_EQ(both->title, "A Song – Live");

  // A missing or blank title falls back to the id.
  for (const auto* output : {"abc123", "abc123\n", "abc123\n \n"}) {
    const auto untitled = parse_video_metadata(output);
    ASSERT_TRUE(untitled.has_value()) << output;
    EXPECT_EQ(untitled->title, "abc123") << output;
  }
  // A blank first line is an error even when a title follows it.
  for (const auto* output : {"", "\n", "  \ntitle\n"}) {
    EXPECT_EQ(parse_video_metadata(output).error(), "yt-dlp did not return a video id") << output;
  }
}

TEST(ChooseOutputFile, TakesTheFirstMp3ElseTheLastRegularFile) {
  using Entries = std::vector<FolderEntry>;
  struct Case {
    Entries entries;
    std::optional<std::filesystem::path> chosen;
  };
  // Entry order decides, the suffix match is case-sensitive, and a folder named x.mp3 does not
  // count.
  const Case kCases[] = {
      {Entries{{"d/a.m4a", true}, {"d/b.mp3", true}, {"d/c.mp3", true}, {"d/e.webm", true}}, "d/b.mp3"},
      {Entries{{"d/a.m4a", true}, {"d/b.webm", true}, {"d/c.part", true}}, "d/c.part"},
      {Entries{{"d/a.m4a", true}, {"d/x.mp3", false}}, "d/a.m4a"},
      {Entries{{"d/a.MP3", true}, {"d/b.m4a", true}}, "d/b.m4a"},
      {Entries{{"d/sub", false}}, std::nullopt},
      {Entries{}, std::nullopt},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(choose_output_file(c.entries), c.chosen);
  }
}

}  // namespace
}  // namespace kivo::app
