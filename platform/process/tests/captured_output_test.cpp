#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "kivo/process/child.hpp"
#include "kivo/testing/paths.hpp"

namespace kivo::process {
namespace {

Started start_script(const testing::TempDir& dir, const std::string& body) {
  const auto path = dir / "script";
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), 0755);
  auto started = start(Command{"fake", path.string(), {}, {}, Output::Capture});
  EXPECT_TRUE(started.has_value()) << started.error();
  return std::move(*started);
}

TEST(CapturedOutput, SplitsStandardOutputIntoLines) {
  testing::TempDir dir;
  // A line longer than one read, a blank line, CR LF, and a last line without a line feed.
  auto started = start_script(dir,
                              "printf 'one\\r\\n\\n'\n"
                              "head -c 20000 /dev/zero | tr '\\0' x\n"
                              "printf '\\nlast\\r'\n");
  std::vector<std::string> lines;
  while (auto line = started.output.next_line()) lines.push_back(*line);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "", std::string(20000, 'x'), "last"}));
  EXPECT_TRUE(started.child.wait()->success());
}

TEST(CapturedOutput, DrainsTheErrorStreamWhileStandardOutputIsRead) {
  testing::TempDir dir;
  // 1 MiB of error text before the first output line: with the error stream left unread the
  // child would block on its full pipe and the output would never come (the test's time
  // limit would end it).
  auto started = start_script(dir,
                              "head -c 1048576 /dev/zero | tr '\\0' e >&2\n"
                              "echo out\n"
                              "printf 'é end' >&2\n"
                              "exit 1\n");
  EXPECT_EQ(started.output.next_line(), "out");
  EXPECT_EQ(started.output.next_line(), std::nullopt);
  EXPECT_EQ(started.child.wait()->code, 1);
  const auto error = started.output.read_error_rest();
  EXPECT_LE(error.size(), CapturedOutput::kErrorBytesKept);
  EXPECT_GT(error.size(), CapturedOutput::kErrorBytesKept - 8);
  EXPECT_TRUE(error.ends_with("eeeé end"));
}

TEST(CapturedOutput, ReadsTheRestOfEachStream) {
  testing::TempDir dir;
  auto started = start_script(dir, "echo first\necho problem >&2\nprintf 'second\\nthird'\n");
  EXPECT_EQ(started.output.next_line(), "first");
  EXPECT_EQ(started.output.read_rest(), "second\nthird");
  EXPECT_EQ(started.output.read_rest(), "");
  EXPECT_EQ(started.output.read_error_rest(), "problem\n");
  EXPECT_TRUE(started.child.wait()->success());
}

TEST(CapturedOutput, ReadingTheErrorStreamFirstDropsStandardOutput) {
  testing::TempDir dir;
  auto started = start_script(dir, "head -c 1048576 /dev/zero\necho problem >&2\n");
  EXPECT_EQ(started.output.read_error_rest(), "problem\n");
  EXPECT_EQ(started.output.next_line(), std::nullopt);
  EXPECT_TRUE(started.child.wait()->success());
}

TEST(CapturedOutput, CutsALineLongerThanItsBoundAndDropsItsRest) {
  testing::TempDir dir;
  // Lines of 4, 5 and 20000 bytes against a bound of 5; the rest of the long line arrives in
  // several reads and is dropped, and a cut last line without a line feed ends the output.
  auto started = start_script(dir,
                              "printf 'four\\nfive5\\r\\n'\n"
                              "head -c 20000 /dev/zero | tr '\\0' x\n"
                              "printf '\\nafter\\nlast-line'\n");
  std::vector<std::string> lines;
  while (auto line = started.output.next_line(5)) lines.push_back(*line);
  EXPECT_EQ(lines, (std::vector<std::string>{"four", "five5", "xxxxx", "after", "last-"}));
  EXPECT_TRUE(started.child.wait()->success());
}

TEST(CapturedOutput, BoundedRestStopsReadingPastItsBound) {
  testing::TempDir dir;
  auto within = start_script(dir, "printf 'id\\ntitle\\n'\n");
  EXPECT_EQ(within.output.read_rest(9), "id\ntitle\n");
  EXPECT_TRUE(within.child.wait()->success());

  // A child that prints without end: reading stops, and closing the pipe ends the child.
  auto endless = start_script(dir, "exec yes\n");
  EXPECT_EQ(endless.output.read_rest(1 << 20), std::nullopt);
  endless.output.close();
  EXPECT_FALSE(endless.child.wait()->success());
}

TEST(CapturedOutput, WithoutPipesEveryReadIsAtItsEnd) {
  CapturedOutput none;
  EXPECT_EQ(none.next_line(), std::nullopt);
  EXPECT_EQ(none.read_rest(), "");
  EXPECT_EQ(none.read_error_rest(), "");
}

}  // namespace
}  // namespace kivo::process
