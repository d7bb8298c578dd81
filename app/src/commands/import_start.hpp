#pragma once
// How an import command starts its job once its checks passed: the job's id, its registry
// entry, its worker. Both imports (file and video) start this way.

#include <functional>

#include "kivo/app/commands.hpp"
#include "kivo/app/import_job.hpp"

namespace kivo::app {

// Takes the next job id, registers the job and starts a worker that runs `run` with it (an
// unexpected failure of `run` is sent as the import's error). Answers the id, or the system's
// text when no worker can be started.
CommandReply start_import_job(const CommandCall& call, core::SeparationBackend separation,
                              std::move_only_function<void(const ImportJob& job)> run);

}  // namespace kivo::app
