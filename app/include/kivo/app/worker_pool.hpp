#pragma once
// A fixed set of named threads that run posted tasks: where task commands run, beside the
// shell's main thread. Tasks start in the order they were posted; any number of them run at
// once up to the number of threads.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kivo::app {

class WorkerPool {
 public:
  using Task = std::move_only_function<void()>;

  // `threads` workers (at least one), each named `name` (at most 15 characters show).
  WorkerPool(std::size_t threads, std::string name);
  // Lets the queued tasks finish, then joins the workers.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues the task; safe from any thread. A task that throws is logged (target
  // "kivo_app") and its worker goes on with the next one.
  void post(Task task);

  // One worker per processor, and never fewer than two.
  static std::size_t default_size();

 private:
  void work();

  std::string name_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;  // last: the members above exist before any worker starts
};

}  // namespace kivo::app
