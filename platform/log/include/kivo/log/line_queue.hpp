#pragma once
// Bounded hand-over of formatted lines to the writer thread. Lossy: a line that arrives
// while the queue is full is dropped, and a producer never waits.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace kivo::log {

inline constexpr std::size_t kQueueCapacity = 128'000;

class LineQueue {
 public:
  explicit LineQueue(std::size_t capacity = kQueueCapacity) : capacity_(capacity) {}

  // False when the line was dropped (queue full or closed).
  bool try_push(std::string line);
  // Waits for lines and takes them all, in arrival order; empty once closed and drained.
  std::vector<std::string> take_all();
  // Wakes the writer to drain what is left; later lines are dropped.
  void close();

  // How many lines were dropped so far.
  std::size_t dropped() const;

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> lines_;
  std::size_t dropped_ = 0;
  bool closed_ = false;
};

}  // namespace kivo::log
