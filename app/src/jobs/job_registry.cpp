#include "kivo/app/job_registry.hpp"

namespace kivo::app {

JobId next_job_id(JobRegistry& registry) { return registry.next_id_.fetch_add(1); }

std::shared_ptr<JobHandle> job_registry_insert(JobRegistry& registry, JobId id) {
  std::lock_guard lock(registry.mutex_);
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

}  // namespace kivo::app
