/*
 * Runs posted tasks on a fixed set of threads that share one queue under one mutex. Tasks start in
 * the order they were posted, and the destructor lets the queue run empty before it joins the
 * threads.
 */
#include "kivo/app/worker_pool.hpp"

#include <pthread.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "kivo/app/version.hpp"
#include "kivo/log/exception_text.hpp"
#include "kivo/log/log.hpp"

namespace kivo::app {

WorkerPool::WorkerPool(std::size_t threads, std::string name) : name_(std::move(name)) {
  // A count of 0 still gives one worker, or posted tasks would never run.
  workers_.reserve(std::max<std::size_t>(threads, 1));
  for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i) workers_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that a worker about to sleep cannot miss it.
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void WorkerPool::post(Task task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

// hardware_concurrency may return 0 when the count is unknown.
std::size_t WorkerPool::default_size() { return std::max(2u, std::thread::hardware_concurrency()); }

void WorkerPool::work() {
  // Linux refuses thread names longer than 15 characters.
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Reached with an empty queue only when stopping.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // An exception leaving the thread function would end the whole program.
    try {
      task();
    } catch (...) {
      log::error(kRootTarget, "task failed",
                 {log::field("thread", name_), log::field("error", log::exception_text(std::current_exception()))});
    }
  }
}

}  // namespace kivo::app
