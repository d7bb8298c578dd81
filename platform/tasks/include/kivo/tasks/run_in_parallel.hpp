#pragma once
// Runs independent pieces of one step at once, one thread each, and waits for all.

#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace kivo::tasks {

// Calls task(0) ... task(count - 1), task(0) on the caller's thread and the others on threads of
// their own; returns when all have ended. An exception of a task (running out of memory) is
// rethrown on the caller's thread once every task has ended, the first by index.
template <class Task>
void run_in_parallel(std::size_t count, const Task& task) {
  std::vector<std::exception_ptr> failures(count);
  const auto guarded = [&](std::size_t i) {
    try {
      task(i);
    } catch (...) {
      failures[i] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> threads;
    threads.reserve(count > 0 ? count - 1 : 0);
    for (std::size_t i = 1; i < count; ++i) threads.emplace_back(guarded, i);
    if (count > 0) guarded(0);
  }
  for (const auto& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace kivo::tasks
