/*
 * Checks that two workers run side by side, that an exception neither stops a worker nor goes
 * unlogged, and that destroying the pool first runs what is queued. Latches make the threads meet,
 * so no test relies on sleeping.
 */
#include "kivo/app/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>

#include "kivo/log/capture.hpp"

namespace kivo::app {
namespace {

TEST(WorkerPool, RunsTasksAtTheSameTime) {
  // Each task waits for the other: both finish only when two workers run at once.
  std::latch both_started(2);
  // Declared before the pool, so destroyed after it: the tasks hold both latches by reference.
  std::latch finished(2);
  WorkerPool pool(2, "test-worker");
  for (int i = 0; i < 2; ++i) {
    pool.post([&] {
      both_started.arrive_and_wait();
      finished.count_down();
    });
  }
  finished.wait();
}

TEST(WorkerPool, AThrowingTaskIsLoggedAndTheWorkerGoesOn) {
  log::ScopedCapture capture;
  std::latch done(1);
  {
    WorkerPool pool(1, "test-worker");
    pool.post([] { throw std::runtime_error("stem file vanished"); });
    pool.post([&] { done.count_down(); });
    // Returns only if the lone worker outlived the exception.
    done.wait();
  }
  const auto failure = capture.find("task failed");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->level, log::Level::Error);
  EXPECT_EQ(failure->field_value("error"), "stem file vanished");
}

TEST(WorkerPool, QueuedTasksFinishBeforeThePoolIsGone) {
  std::atomic<int> ran = 0;
  {
    WorkerPool pool(1, "test-worker");
    for (int i = 0; i < 5; ++i) pool.post([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 5);
}

}  // namespace
}  // namespace kivo::app
