/*
 * Hands out job ids, maps each id to a shared handle, and cancels jobs through those handles. A
 * handle holds a cancel flag and a slot for a child process, each job's slot under its own mutex.
 * Handles are shared, so one stays usable after its entry is removed.
 */
#include "kivo/app/job_registry.hpp"

#include <sys/wait.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "kivo/process/child.hpp"

namespace kivo::app {

// fetch_add returns the value before the addition, so concurrent callers get different ids.
JobId next_job_id(JobRegistry& registry) { return registry.next_id_.fetch_add(1); }

std::shared_ptr<JobHandle> job_registry_insert(JobRegistry& registry, JobId id) {
  std::lock_guard lock(registry.mutex_);
  // An id already present keeps its handle, so a cancel flag set earlier is not lost.
  auto& slot = registry.jobs_[id];
  if (!slot) slot = std::make_shared<JobHandle>();
  return slot;
}

std::shared_ptr<JobHandle> job_registry_get(JobRegistry& registry, JobId id) {
  std::lock_guard lock(registry.mutex_);
  const auto found = registry.jobs_.find(id);
  return found == registry.jobs_.end() ? nullptr : found->second;
}

void job_registry_remove(JobRegistry& registry, JobId id) {
  std::lock_guard lock(registry.mutex_);
  registry.jobs_.erase(id);
}

void job_registry_cancel_all(JobRegistry& registry) {
  std::vector<std::shared_ptr<JobHandle>> jobs;
  {
    std::lock_guard lock(registry.mutex_);
    for (const auto& [id, job] : registry.jobs_) jobs.push_back(job);
  }
  // The registry's lock is let go before each cancel locks its job's child slot.
  for (const auto& job : jobs) job_cancel(*job);
}

void set_job_child(JobHandle& job, JobChild child) {
  std::lock_guard lock(job.child_mutex);
  job.child = child;
}

std::optional<JobChild> take_job_child(JobHandle& job) {
  std::lock_guard lock(job.child_mutex);
  // Taking empties the slot, so the worker and job_cancel cannot both end up with the same child
  // to wait for.
  return std::exchange(job.child, std::nullopt);
}

void job_cancel(JobHandle& job) {
  bool expected = false;
  // The flag goes up before the child is killed, so a job that sees its child die can already tell
  // it was cancelled.
  job.cancel.compare_exchange_strong(expected, true);

  std::lock_guard lock(job.child_mutex);
  const auto child = std::exchange(job.child, std::nullopt);
  if (!child || child->pid <= 0) return;
  // The whole group, so that a grandchild holding the job's pipes goes too.
  process::kill_process_group(child->pid);
  // Reaps the killed child so it does not stay a zombie; a wait interrupted by a signal is tried
  // again.
  while (waitpid(child->pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace kivo::app
