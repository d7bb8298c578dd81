#include "main_queue.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "kivo/log/capture.hpp"

namespace kivo::shell {
namespace {

// Turns the default main context until `done` holds; the queue's idle source is ready at
// once, so every turn dispatches without waiting.
template <typename Done>
void turn_loop_until(Done done) {
  for (int turn = 0; turn < 100 && !done(); ++turn) g_main_context_iteration(nullptr, FALSE);
}

TEST(MainQueue, RunsJobsInOrderAndAThrowingJobStopsNothing) {
  log::ScopedCapture capture;
  std::vector<std::string> ran;
  post_to_main([&] { ran.push_back("first"); });
  post_to_main([] { throw std::runtime_error("disk full"); });
  post_to_main([] { throw 7; });
  post_to_main([] { throw static_cast<const char*>(nullptr); });
  post_to_main([&] { ran.push_back("last"); });
  turn_loop_until([&] { return ran.size() == 2; });

  EXPECT_EQ(ran, (std::vector<std::string>{"first", "last"}));
  std::vector<std::string> errors;
  for (const auto& record : capture.records()) {
    if (record.message == "exception stopped at a callback") errors.push_back(*record.field_value("error"));
  }
  EXPECT_EQ(errors,
            (std::vector<std::string>{"disk full", "<non-string panic payload>", "<non-string panic payload>"}));
}

}  // namespace
}  // namespace kivo::shell
