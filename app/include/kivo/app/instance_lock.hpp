#pragma once
// One running program per data folder. The first start holds an exclusive lock (flock) on
// "kivo.lock" in the data folder for as long as it runs, taken before it writes anything there
// (its log, its library, its song folders); a second start finds the lock held and defers to the
// first instead of sweeping, logging or importing beside it.

#include <sys/types.h>

#include <csignal>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace kivo::app {

// The signal that asks the running program to bring its window forward. Not SIGUSR1: WebKit's
// script engine pauses threads with it for its garbage collector, and a handler of ours in its
// place left the collector waiting for ever, or scanning a running thread's stack (a crash).
inline constexpr int kComeForwardSignal = SIGUSR2;

// Another running program holds the data folder. `owner` is its process id once it can bring its
// window forward (record_owner), none before.
struct HeldElsewhere {
  std::optional<pid_t> owner;
};

class InstanceLock {
 public:
  // Creates the data folder when missing and takes the lock on "<data_dir>/kivo.lock" without
  // waiting. HeldElsewhere when another process holds it; an error text when the lock file cannot
  // be made or locked at all (a read-only folder), so the caller may run without it.
  static std::expected<std::variant<InstanceLock, HeldElsewhere>, std::string> acquire(
      const std::filesystem::path& data_dir);

  InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  InstanceLock& operator=(InstanceLock&&) = delete;
  InstanceLock(const InstanceLock&) = delete;
  ~InstanceLock();

  // Writes this process's id into the lock file: from now on a second start asks this process to
  // bring its window forward (kComeForwardSignal), so this process must answer that signal first.
  void record_owner() const;

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// What a second start does: asks the running program `owner` to bring its window forward; when
// there is none to ask yet, says "Kivo is already running" in a message (`show_message`, title and
// text; false when it could not be shown) or, without a display, on standard error. True when the
// window was asked to come forward.
bool defer_to_running_instance(const HeldElsewhere& held,
                               bool (*show_message)(const std::string& title, const std::string& text));

}  // namespace kivo::app
