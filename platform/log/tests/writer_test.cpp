/*
 * Checks the path of a line from an event through the queue to a file. The queue is tested alone
 * first, then with the writer thread, then behind the installed logger. The logger test changes
 * state of the whole process, since an install cannot be undone.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kivo/log/capture.hpp"
#include "kivo/log/line_queue.hpp"
#include "kivo/log/log.hpp"
#include "kivo/log/writer.hpp"

namespace kivo::log {
namespace {

TEST(LineQueue, DropsNewLinesWhenFullAndKeepsOrder) {
  LineQueue queue(3);
  EXPECT_TRUE(queue.try_push("a"));
  EXPECT_TRUE(queue.try_push("b"));
  EXPECT_TRUE(queue.try_push("c"));
  EXPECT_FALSE(queue.try_push("d"));
  EXPECT_EQ(queue.dropped(), 1u);
  EXPECT_EQ(queue.take_all(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(queue.try_push("e"));
  queue.close();
  // After close new lines are refused though there is room, while "e", pushed earlier, can still
  // be taken.
  EXPECT_FALSE(queue.try_push("f"));
  EXPECT_EQ(queue.take_all(), (std::vector<std::string>{"e"}));
  EXPECT_TRUE(queue.take_all().empty());
}

TEST(LogWriter, WritesQueuedLinesInOrderBeforeReleasing) {
  const auto path = std::filesystem::path(testing::TempDir()) / "writer_test.log";
  std::FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  {
    auto guard = LogWriterGuard::start(file);
    ASSERT_TRUE(guard.has_value());
    // Results of try_push are ignored here; the count of 1000 at the end shows that no line was
    // dropped.
    for (int i = 0; i < 1000; ++i) guard->queue()->try_push(std::to_string(i) + "\n");
  }
  // Read only after the guard's scope ends: its destructor closes the queue and joins the thread,
  // which has then written and closed the file.
  std::ifstream in(path);
  std::string line;
  int expected = 0;
  while (std::getline(in, line)) EXPECT_EQ(line, std::to_string(expected++));
  EXPECT_EQ(expected, 1000);
}

TEST(Logger, CaptureSeesEventsAndSecondInstallFails) {
  // Made before any install, so the first event is seen by the capture alone.
  ScopedCapture capture;
  info("kivo_core::pipeline", "stage done", {field("stage", "beats"), field("elapsed_ms", 12)});
  const auto record = capture.find("stage done");
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->target, "kivo_core::pipeline");
  EXPECT_EQ(record->field_value("stage"), "beats");
  EXPECT_EQ(record->field_value("elapsed_ms"), "12");

  auto queue = std::make_shared<LineQueue>(8);
  // Must be the first successful install in this process.
  ASSERT_TRUE(install(*Filter::parse("kivo_app=info"), Sinks{false, queue}).has_value());
  const auto second = install(Filter::defaults(), Sinks{});
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), "failed to set global default subscriber");

  info("kivo_app", "kept");
  debug("kivo_app", "filtered out");
  info("kivo_core", "other target");
  // Closed first so that take_all returns even if no line had arrived.
  queue->close();
  const auto lines = queue->take_all();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(" INFO kivo_app: kept\n")) << lines[0];
}

}  // namespace
}  // namespace kivo::log
