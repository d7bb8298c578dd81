#pragma once
// The program's start-up, step by step, and `run`, which performs them in order and hands
// the main thread to the shell's event loop.

#include <filesystem>
#include <optional>

#include "kivo/app/instance_lock.hpp"
#include "kivo/core/data_dir.hpp"
#include "kivo/log/writer.hpp"

namespace kivo::app {

// Moves <home>/"Tulm" to `data_dir` when it is a directory and `data_dir` does not exist.
// The outcome is not reported; without a home folder nothing happens.
void move_legacy_folder(const std::optional<std::filesystem::path>& home, const std::filesystem::path& data_dir);

// Creates the logs folder and recreates "kivo.log" empty there, with its writer thread
// running. Nothing when the folder or the file cannot be made: logging then goes to
// standard output only.
std::optional<log::LogWriterGuard> open_log_file(const core::DataDir& data_dir);

// The log filter from the environment, the file (if any), the process-wide installation and
// the start line "Kivo starting". A second installation is a panic.
std::optional<log::LogWriterGuard> start_logging(const core::DataDir& data_dir);

// The variable that lets a WebDriver session drive the window (the end-to-end test sets it).
inline constexpr const char* kAutomationVariable = "KIVO_AUTOMATION";

// Whether the variable's value asks for automation: exactly "1"; unset or anything else does not.
bool automation_requested(const char* value);

// Takes the data folder for this run (InstanceLock). When another run holds it, defers to that
// one (defer_to_running_instance) and ends the process with exit code 0; when the lock cannot be
// taken at all, says so on standard error and runs without it.
std::optional<InstanceLock> hold_data_folder(const core::DataDir& data_dir);

// Lets a second start bring the window forward: answers kComeForwardSignal and records this
// process in the lock. Main thread, while the loop runs.
void answer_second_starts(const std::optional<InstanceLock>& lock);

// The whole start-up; ends the process with the event loop's exit code.
[[noreturn]] void run();

}  // namespace kivo::app
