#pragma once
// A job's worker: its own detached thread, so nothing waits for it and nothing limits how many
// run at once. Whatever the job does, the worker's last steps are always the same: removing
// the job's registry entry, then letting go of what the job held (its active-song guard).

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "kivo/app/job_registry.hpp"

namespace kivo::app {

struct JobWork {
  // The job from start to its final event.
  std::move_only_function<void()> run;
  // Sends the job's error event when `run` fails unexpectedly (an escaped exception), with the
  // exception's text; it must not throw itself.
  std::move_only_function<void(const std::string& error)> failed;
};

// Starts the worker of the registered job `id`. Fails with the system's text when no thread
// can be started; the job's entry is removed then, and `work` (with what it holds) is dropped.
std::expected<void, std::string> start_job_worker(std::shared_ptr<JobRegistry> registry, JobId id, JobWork work);

}  // namespace kivo::app
