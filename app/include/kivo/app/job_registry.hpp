#pragma once
// The jobs that run right now (file imports, video imports and reprocesses): one id space for
// all of them, one registry entry per running job, each job's cancel flag and the child process
// a job may be waiting on. A command that starts a job takes its id and registers it; the job's
// worker removes its own entry as its very last step.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "kivo/core/cancel_and_progress.hpp"

namespace kivo::app {

// 1 or more; the page sends and receives it as a JSON integer.
using JobId = std::int64_t;

// A running child process that a cancel may end. It was started as the leader of a process
// group of its own, so its id also names that group, and a cancel ends everything the child
// started too. Whoever takes it out of a job's slot is the only one who may wait for it.
struct JobChild {
  pid_t pid = 0;
};

// The shared record of one job. The registry, the worker and a cancel in progress may hold it
// at once; the worker hands `cancel` to the pipeline and the import by reference.
struct JobHandle {
  // False at creation; set once by a cancel and never cleared.
  core::CancelFlag cancel{false};

  bool cancelled() const { return cancel.load(std::memory_order_acquire); }

  // The child process the job is waiting on, if any (only the video import has one). Guarded
  // by `child_mutex`, which a cancel holds while it ends and waits for the child.
  std::mutex child_mutex;
  std::optional<JobChild> child;
};

// The map from job id to handle, behind one lock, and the id counter. One per program run.
class JobRegistry {
 public:
  JobRegistry() = default;
  JobRegistry(const JobRegistry&) = delete;
  JobRegistry& operator=(const JobRegistry&) = delete;

 private:
  friend JobId next_job_id(JobRegistry& registry);
  friend std::shared_ptr<JobHandle> job_registry_insert(JobRegistry& registry, JobId id);
  friend std::shared_ptr<JobHandle> job_registry_get(JobRegistry& registry, JobId id);
  friend void job_registry_remove(JobRegistry& registry, JobId id);
  friend void job_registry_cancel_all(JobRegistry& registry);

  std::atomic<JobId> next_id_{1};
  std::mutex mutex_;
  std::map<JobId, std::shared_ptr<JobHandle>> jobs_;
};

// The next job id of this run, for every kind of job: 1, 2, 3 ... (one atomic step; never
// reused). Take it only once the command's own checks passed, so a refusal consumes none.
JobId next_job_id(JobRegistry& registry);

// The handle registered under `id`: a fresh one (not cancelled) when the id was free, else the
// one already there, unchanged.
std::shared_ptr<JobHandle> job_registry_insert(JobRegistry& registry, JobId id);

// The handle of a running job, or null when no job has this id (never issued, or ended).
std::shared_ptr<JobHandle> job_registry_get(JobRegistry& registry, JobId id);

// Drops the entry, if any; holders of the handle keep it.
void job_registry_remove(JobRegistry& registry, JobId id);

// Records the job's running child. A child recorded before is forgotten, not ended.
void set_job_child(JobHandle& job, JobChild child);

// Takes the recorded child out of the slot; none when the slot is empty, which after a
// set_job_child means a cancel has ended and waited for the child (the flag is set then).
// Waits while a cancel is ending the child.
std::optional<JobChild> take_job_child(JobHandle& job);

// Cancels every running job (job_cancel), so that no child process outlives the program.
void job_registry_cancel_all(JobRegistry& registry);

// Cancels the job: sets its flag (a second cancel changes nothing), then, when a child is
// recorded, takes it, kills its whole process group, and waits for it to end, without a time
// limit. Failures to kill or wait are ignored. Never fails; safe from any thread.
void job_cancel(JobHandle& job);

}  // namespace kivo::app
