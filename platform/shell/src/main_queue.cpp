/*
 * Queues jobs from any thread and runs them from a GLib idle source on the main loop.
 */
#include "main_queue.hpp"

#include "callback_guard.hpp"

#include <glib.h>

#include <deque>
#include <mutex>

namespace kivo::shell {
namespace {

std::mutex g_mutex;
std::deque<std::function<void()>> g_jobs;
bool g_scheduled = false;

gboolean drain(gpointer) {
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(g_mutex);
      if (g_jobs.empty()) {
        // Cleared under the lock that found the queue empty, so a job posted afterwards schedules
        // a new drain.
        g_scheduled = false;
        return G_SOURCE_REMOVE;
      }
      job = std::move(g_jobs.front());
      g_jobs.pop_front();
    }
    // Runs unlocked, so a job may post another.
    guard_callback("main-thread job", job);
  }
}

}  // namespace

void post_to_main(std::function<void()> job) {
  std::lock_guard lock(g_mutex);
  g_jobs.push_back(std::move(job));
  if (!g_scheduled) {
    g_scheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
  }
}

}  // namespace kivo::shell
