/*
 * Turns a checked import request into a running job and answers with its id, without waiting for
 * the import to end.
 */
#include "import_start.hpp"

#include <memory>
#include <utility>

#include "kivo/app/job_worker.hpp"

namespace kivo::app {

CommandReply start_import_job(const CommandCall& call, core::SeparationBackend separation,
                              std::move_only_function<void(const ImportJob& job)> run) {
  // The id comes first because the registry entry, the worker and the reply all use it.
  const auto id = next_job_id(*call.state.jobs);
  // The worker can outlive this call, so the job takes what it needs from the call's state and
  // holds a shared handle to the app. It is shared itself because both the run and the failure
  // callback below need it.
  auto job = std::make_shared<ImportJob>(ImportJob{.app = call.app.shared_from_this(),
                                                   .id = id,
                                                   .handle = job_registry_insert(*call.state.jobs, id),
                                                   .data_dir = call.state.data_dir,
                                                   .models_dir_variable = call.state.models_dir_variable,
                                                   .separation = separation});
  // The run callback is move-only, so it is moved into the closure, which is mutable so that it
  // can call it.
  auto started =
      start_job_worker(call.state.jobs, id,
                       JobWork{.run = [job, run = std::move(run)]() mutable { run(*job); },
                               .failed = [job](const std::string& error) { report_import_failure(*job, error); }});
  if (!started) return std::unexpected(started.error());
  return id;
}

}  // namespace kivo::app
