/*
 * Runs a job's work on its own detached thread and drops its registry entry at the end. An
 * exception from the work is logged and passed to the job's failure report, and does not leave the
 * thread.
 */
#include "kivo/app/job_worker.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "kivo/app/version.hpp"
#include "kivo/log/exception_text.hpp"
#include "kivo/log/log.hpp"

namespace kivo::app {
namespace {

void work_to_end(JobRegistry& registry, JobId id, JobWork& work) {
  // Linux allows 15 characters in a thread name, and a longer one is refused: job 1234567 becomes
  // "kivo-job-123456".
  pthread_setname_np(pthread_self(), fmt::format("kivo-job-{}", id).substr(0, 15).c_str());
  try {
    work.run();
  } catch (...) {
    const auto error = log::exception_text(std::current_exception());
    log::error(kRootTarget, "job failed unexpectedly", {log::field("job_id", id), log::field("error", error)});
    try {
      work.failed(error);
    } catch (...) {
      log::error(kRootTarget, "job failure could not be reported", {log::field("job_id", id)});
    }
  }
  // Reached after success and failure alike, since both handlers above swallow their exceptions.
  job_registry_remove(registry, id);
}

}  // namespace

std::expected<void, std::string> start_job_worker(std::shared_ptr<JobRegistry> registry, JobId id, JobWork work) {
  try {
    std::thread([registry, id, work = std::move(work)]() mutable {
      work_to_end(*registry, id, work);
      work = {};  // what the job held goes after its entry, as the last step
    }).detach();
    return {};
  } catch (const std::system_error& e) {
    // The thread did not start, so no worker will remove the entry.
    job_registry_remove(*registry, id);
    return std::unexpected(std::string(e.code().message()));
  }
}

}  // namespace kivo::app
