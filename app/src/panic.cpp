/*
 * Reports a panic and ends the process with code 101. panic() and the terminate handler each build
 * a PanicInfo, hand it to dispatch and leave through end_process. The installed hook decides where
 * the report goes: stderr alone at first, stderr and panic.log once the early hook is in, the log
 * and stderr once the logging hook is. Both install calls also set the terminate handler, so
 * before the first of them an uncaught exception does not come through here.
 */
#include "kivo/app/panic.hpp"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "kivo/log/exception_text.hpp"
#include "kivo/log/format.hpp"
#include "kivo/log/log.hpp"

namespace kivo::app {
namespace {

enum class Hook { None, Early, Logging };

std::atomic<Hook> g_hook{Hook::None};
std::mutex g_logs_dir_mutex;
std::filesystem::path g_logs_dir;
std::atomic<void (*)()> g_flush{nullptr};

void write_stderr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// "module(mangled+0x1f) [0x...]" -> "module(demangled+0x1f) [0x...]".
std::string demangle_frame(const char* frame) {
  std::string text(frame);
  const auto open = text.find('(');
  const auto plus = text.find('+', open);
  // A frame without a symbol name, such as "module(+0x1f)", has its plus right after the bracket
  // and is kept as it is.
  if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return text;
  // In "module(_Z3foov+0x1f)" the bracket is at 6 and the plus at 14, so 14 - 6 - 1 = 7 characters
  // are taken: "_Z3foov", which becomes "foo()".
  const std::string mangled = text.substr(open + 1, plus - open - 1);
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status),
                                                   std::free);
  if (status != 0 || !name) return text;
  return text.substr(0, open + 1) + name.get() + text.substr(plus);
}

void dispatch(const PanicInfo& info) {
  switch (g_hook.load()) {
    case Hook::Early: {
      std::filesystem::path logs_dir;
      {
        // The folder is copied so that the lock is free again before the hook starts its file
        // work.
        std::lock_guard lock(g_logs_dir_mutex);
        logs_dir = g_logs_dir;
      }
      early_panic_hook(info, logs_dir);
      break;
    }
    case Hook::Logging: logging_panic_hook(info); break;
    case Hook::None: write_stderr(fmt::format("panic at {}: {}\n", info.location, info.payload)); break;
  }
}

[[noreturn]] void end_process() {
  // _exit runs no atexit handlers or static destructors and flushes no streams, so whatever must
  // still get out is flushed here first.
  if (auto* flush = g_flush.load()) flush();
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(101);
}

[[noreturn]] void on_terminate() {
  // An exception does not carry the place it was thrown from, hence "unknown". There is none at
  // all when, for example, a std::thread is destroyed while still joinable.
  PanicInfo info{"unknown",
                 std::current_exception() ? log::exception_text(std::current_exception())
                                          : std::string("terminate called without an active exception"),
                 capture_backtrace()};
  dispatch(info);
  end_process();
}

}  // namespace

std::string capture_backtrace() {
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  // The texts share one malloc block, so a single free releases them. The result is null when
  // memory runs out, and the bare addresses are printed then.
  std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count), std::free);
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += fmt::format("{:>4}: {}", i, symbols ? demangle_frame(symbols.get()[i]) : fmt::format("{}", frames[i]));
    if (i + 1 < count) text += '\n';
  }
  return text;
}

std::string early_panic_block(const PanicInfo& info, std::chrono::system_clock::time_point time) {
  return fmt::format("[{}] early panic at {}: {}\nbacktrace:\n{}\n---\n",
                     log::rfc3339(time, log::FractionDigits::AsNeeded, log::UtcZone::ZeroOffset), info.location,
                     info.payload, info.backtrace);
}

void early_panic_hook(const PanicInfo& info, const std::filesystem::path& logs_dir) {
  // stderr comes first, so the report is out even if the folder or the file cannot be made.
  write_stderr(fmt::format("early panic at {}: {}\nbacktrace:\n{}\n", info.location, info.payload, info.backtrace));
  if (logs_dir.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(logs_dir, ec);
  const auto file = logs_dir / "panic.log";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // One write, so that two threads panicking at once do not interleave their blocks.
  const auto block = early_panic_block(info, std::chrono::system_clock::now());
  [[maybe_unused]] const auto written = ::write(fd, block.data(), block.size());
  ::close(fd);
}

void logging_panic_hook(const PanicInfo& info) {
  log::error("panic", "panic",
             {log::field("location", info.location), log::field("payload", info.payload),
              log::field("backtrace", info.backtrace)});
  write_stderr(fmt::format("panic at {}: {}\nbacktrace:\n{}\n", info.location, info.payload, info.backtrace));
}

void install_early_panic_hook(std::filesystem::path logs_dir) {
  {
    std::lock_guard lock(g_logs_dir_mutex);
    g_logs_dir = std::move(logs_dir);
  }
  // Stored after the folder, so a panic that sees the early hook also finds the folder to write
  // to.
  g_hook.store(Hook::Early);
  std::set_terminate(on_terminate);
}

void install_logging_panic_hook() {
  g_hook.store(Hook::Logging);
  std::set_terminate(on_terminate);
}

void set_panic_flush(void (*flush)()) { g_flush.store(flush); }

void panic(std::string message, std::source_location where) {
  const PanicInfo info{fmt::format("{}:{}:{}", where.file_name(), where.line(), where.column()), std::move(message),
                       capture_backtrace()};
  dispatch(info);
  end_process();
}

}  // namespace kivo::app
