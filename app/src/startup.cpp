/*
 * Carries the program from its first statement to its exit. run claims the data folder before it
 * writes there, starts logging and the panic hooks, builds the shared state and the command
 * dispatcher, and hands them to the shell through callbacks. Setup happens inside the shell's
 * callback and reports a failure through a shared flag, which decides the exit code. The end is
 * explicit: jobs are cancelled, the log writer is released, the streams are flushed and the
 * process leaves through _exit.
 */
#include "kivo/app/startup.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <variant>

#include "kivo/app/app_state.hpp"
#include "kivo/app/bundled_archive.hpp"
#include "kivo/app/commands.hpp"
#include "kivo/app/context.hpp"
#include "kivo/app/fatal_models_dialog.hpp"
#include "kivo/app/instance_lock.hpp"
#include "kivo/app/panic.hpp"
#include "kivo/app/run_extras.hpp"
#include "kivo/app/setup.hpp"
#include "kivo/app/version.hpp"
#include "kivo/app/worker_pool.hpp"
#include "kivo/log/log.hpp"
#include "kivo/shell/shell.hpp"

namespace kivo::app {
namespace {

// The log writer of this run, reachable from the panic path so that queued lines reach the
// file before the process ends.
std::mutex g_log_state_mutex;
// Weak, so this global does not keep the writer alive; once the writer is gone, release_log_writer
// does nothing.
std::weak_ptr<LogWriterState> g_log_state;

// Copies the pointer under the lock and releases after it, so the global mutex is not held during
// the release. The copy keeps the state alive until release returns.
void release_log_writer() {
  std::shared_ptr<LogWriterState> state;
  {
    std::lock_guard lock(g_log_state_mutex);
    state = g_log_state.lock();
  }
  if (state) state->release();
}

}  // namespace

// Moves the old folder only when it is a directory and nothing exists at the new path.
// symlink_status does not follow links, so even a dangling link there blocks the move. A failed
// rename is ignored and the old folder stays where it is.
void move_legacy_folder(const std::optional<std::filesystem::path>& home, const std::filesystem::path& data_dir) {
  if (!home) return;
  std::error_code ec;
  const auto legacy = *home / "Tulm";
  if (!std::filesystem::is_directory(legacy, ec)) return;
  // Only when the data directory's metadata cannot be read (it does not exist).
  if (std::filesystem::symlink_status(data_dir, ec).type() != std::filesystem::file_type::not_found) return;
  std::filesystem::rename(legacy, data_dir, ec);
}

std::optional<log::LogWriterGuard> open_log_file(const core::DataDir& data_dir) {
  const auto logs = data_dir.logs();
  std::error_code ec;
  std::filesystem::create_directories(logs, ec);
  if (ec) return std::nullopt;
  // "w" empties the log of the previous run; "e" closes the file on exec, so child processes do
  // not inherit it.
  std::FILE* file = std::fopen((logs / "kivo.log").c_str(), "we");
  if (file == nullptr) return std::nullopt;
  auto guard = log::LogWriterGuard::start(file);
  if (!guard) panic(guard.error());
  return std::move(*guard);
}

// Without a log file the lines still go to standard output and the empty guard is returned; a
// failed install ends the program.
std::optional<log::LogWriterGuard> start_logging(const core::DataDir& data_dir) {
  auto filter = log::Filter::from_environment();
  auto guard = open_log_file(data_dir);
  log::Sinks sinks;
  sinks.standard_output = true;
  sinks.colour = log::colour_for_standard_output();
  if (guard) sinks.file = guard->queue();
  if (auto installed = log::install(std::move(filter), std::move(sinks)); !installed) panic(installed.error());
  log::info(kRootTarget, "Kivo starting", {log::field("version", kVersion)});
  return guard;
}

// Only the exact text "1" counts; an unset variable, "true" or "01" does not.
bool automation_requested(const char* value) { return value != nullptr && std::string_view(value) == "1"; }

// Has three outcomes: the lock is returned, a failure to acquire it is reported and the program
// runs on without it, or another instance holds the folder and this process ends with code 0.
std::optional<InstanceLock> hold_data_folder(const core::DataDir& data_dir) {
  auto acquired = InstanceLock::acquire(data_dir.root);
  if (!acquired) {
    std::fprintf(stderr, "kivo: running without the one-instance lock: %s\n", acquired.error().c_str());
    return std::nullopt;
  }
  if (const auto* held = std::get_if<HeldElsewhere>(&*acquired)) {
    defer_to_running_instance(*held, shell::show_message_and_wait);
    // _exit does not flush stdio buffers, so it is done by hand.
    std::fflush(stderr);
    ::_exit(0);
  }
  return std::get<InstanceLock>(std::move(*acquired));
}

void answer_second_starts(const std::optional<InstanceLock>& lock) {
  if (!lock) return;
  // Registered before record_owner, so that this process already listens once its record can be
  // read.
  shell::on_unix_signal(kComeForwardSignal, [] {
    log::info(kRootTarget, "another start of the program brings the window forward");
    shell::present_window();
  });
  lock->record_owner();
}

void run() { run(RunExtras{}); }

void run(RunExtras extras) {
  // Standard output may be a closed pipe; a write must not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  const auto data_dir = core::default_data_dir();
  // Must come before anything creates the new data folder, since the move is done only while that
  // path does not exist.
  move_legacy_folder(core::home_folder(), data_dir.root);
  // Before anything is written into the data folder: a second start leaves the first one's log,
  // library and songs alone.
  const auto instance = hold_data_folder(data_dir);
  install_early_panic_hook(data_dir.logs());

  auto log_state = std::make_shared<LogWriterState>();
  log_state->guard = start_logging(data_dir);
  {
    std::lock_guard lock(g_log_state_mutex);
    g_log_state = log_state;
  }
  set_panic_flush(release_log_writer);
  install_logging_panic_hook();

  auto state = std::make_shared<AppState>(
      AppState{.data_dir = data_dir,
               .models_dir_variable = std::make_shared<ModelsDirVariable>(ModelsDirVariable::read_environment())});
  // Taken now because `state` is moved into the setup callback below, and the jobs are needed
  // after the shell has returned.
  const auto jobs = state->jobs;
  auto dispatch = make_dispatcher(program_commands(), state,
                                  std::make_shared<WorkerPool>(WorkerPool::default_size(), "kivo-worker"));

  shell::Builder builder;
  builder.plugin(shell::Plugin::Opener).plugin(shell::Plugin::Dialog);
  // A failed model step ends the program with exit code 1, also when the window is closed
  // before the error dialog.
  auto setup_failed = std::make_shared<bool>(false);
  // Runs once: it moves its captures on into setup_hook, which is why it is mutable. `instance` is
  // captured by reference and stays alive in run until the process ends.
  builder.setup([log_state = std::move(log_state), state = std::move(state), setup_failed,
                 &instance](shell::AppHandle& app) mutable {
    const SetupOptions options{.bundled_models_digest = kBundledModelsDigest,
                               .fatal_dialog = [setup_failed](const std::string& text) {
                                 *setup_failed = true;
                                 fatal_models_dialog(text);
                               }};
    setup_hook(app, std::move(log_state), std::move(state), options);
    answer_second_starts(instance);
  });
  builder.invoke_handler([dispatch = std::move(dispatch), extra = std::move(extras.commands)](shell::Invoke& invoke,
                                                                                              shell::AppHandle& app) {
    // The built-in commands come first; the extra handler is asked only for what they do not take,
    // and an empty one answers false.
    if (dispatch(invoke, app)) return true;
    return extra && extra(invoke, app);
  });
  for (auto& script : extras.user_scripts) builder.user_script(std::move(script));

  auto context = generated_context_on_own_thread();
  context.automation = automation_requested(std::getenv(kAutomationVariable));
  const auto code = builder.run(context);
  if (!code) panic("error while running the application: " + code.error());

  // Running jobs are not awaited, but their child processes (a download) end with the program.
  job_registry_cancel_all(*jobs);
  // _exit runs no destructors, so the writer is released here and the streams are flushed before
  // it.
  release_log_writer();
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(*setup_failed ? 1 : *code);
}

}  // namespace kivo::app
