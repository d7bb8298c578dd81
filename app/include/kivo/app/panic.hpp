#pragma once
// Fatal defects ("panics"): an exception that escapes to std::terminate, a noexcept
// violation, or an explicit `panic` call. Start-up installs the early hook (standard error
// and "panic.log"); once logging runs, the logging hook replaces it (an ERROR event with
// target "panic" and standard error). Either way the process then ends with exit code 101.

#include <chrono>
#include <exception>
#include <filesystem>
#include <source_location>
#include <string>

namespace kivo::app {

struct PanicInfo {
  std::string location;   // "file:line:column", or "unknown"
  std::string payload;    // the message, or "<non-string panic payload>"
  std::string backtrace;  // one frame per line
};

// The frames of the calling thread, innermost first, one per line.
std::string capture_backtrace();

// "[<time>] early panic at <location>: <payload>\nbacktrace:\n<frames>\n---\n"; the time in
// RFC 3339 with a zero offset "+00:00" and 0, 3, 6 or 9 fractional digits as it needs.
std::string early_panic_block(const PanicInfo& info, std::chrono::system_clock::time_point time);

// The hooks themselves. The early one appends to `logs_dir`/"panic.log" (failures ignored).
void early_panic_hook(const PanicInfo& info, const std::filesystem::path& logs_dir);
void logging_panic_hook(const PanicInfo& info);

// Which hook is in force for `panic` and for escaped exceptions.
void install_early_panic_hook(std::filesystem::path logs_dir);
void install_logging_panic_hook();

// Runs before the process ends after a panic: writes out the log file's queue.
void set_panic_flush(void (*flush)());

// Records the panic through the hook in force and ends the process with exit code 101.
[[noreturn]] void panic(std::string message, std::source_location where = std::source_location::current());

}  // namespace kivo::app
