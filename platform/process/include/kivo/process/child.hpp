#pragma once
// Child processes started without a shell: an argument vector and an environment in, the
// child as the leader of a process group of its own out. Its standard input is /dev/null, it
// inherits no descriptor besides its standard streams, and its signal dispositions and mask
// are the defaults, whatever this process ignores or blocks. It never outlives the program: it
// is killed (SIGKILL) when the thread that started it ends, the whole program included, even
// when the program itself is killed.

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kivo/process/captured_output.hpp"

namespace kivo::process {

// What happens to the child's standard output and error.
enum class Output {
  Discard,  // both go to /dev/null
  Capture,  // both come back through pipes (CapturedOutput)
};

struct Command {
  // How failure texts name the program, as in "failed to launch <name>: ...".
  std::string name;
  // The program's path; a name without "/" is looked up on this process's PATH.
  std::string program;
  // The arguments after the program's own name, passed as they are (nothing is expanded).
  std::vector<std::string> args;
  // Variables set for the child on top of this process's environment, replacing any of the
  // same name; an empty list passes the environment on unchanged.
  std::vector<std::pair<std::string, std::string>> env;
  Output output = Output::Discard;
};

// How a child ended: its exit code, or none when a signal ended it.
struct ExitStatus {
  std::optional<int> code;

  bool success() const { return code == 0; }
};

// The exit code as "Some(<code>)", or "None" for a child a signal ended.
std::string exit_code_text(const ExitStatus& status);

// A started child and its process group; move-only. Only the holder may signal or wait for
// it, so no one can reach a process id that was reused after the wait. A child dropped before
// it was waited for is killed with its group and waited for.
class Child {
 public:
  Child(pid_t pid, std::string name);
  Child(Child&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)),
        ended_fd_(std::exchange(other.ended_fd_, -1)),
        name_(std::move(other.name_)) {}
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  // The child's process id, which is also its process group's id; -1 once waited for.
  pid_t pid() const { return pid_; }

  // Sends SIGKILL to the child's whole process group (grandchildren included), or to the child
  // alone when the group is gone. Never fails; does nothing once the child was waited for.
  void kill_group() noexcept;

  // Lets go of the child without ending or waiting for it, for a child that someone else has
  // waited for already (a cancel that took it over by its id). pid() is -1 afterwards.
  void release() noexcept { pid_ = -1; }

  // Waits for the child to end, with no time limit. Fails with "<name> wait failed: " and the
  // system's text (for example when someone else already reaped it); the child counts as
  // waited for either way.
  std::expected<ExitStatus, std::string> wait();

  // Waits at most `limit` for the child to end, without waiting for it (wait() still reaps it):
  // true once it has ended, false when it still runs after `limit`. True at once for a child
  // waited for already; without the system's process descriptors, waits with no limit.
  bool ends_within(std::chrono::milliseconds limit) const;

 private:
  // Kills and reaps a child that was not waited for.
  void end_unwaited() noexcept;

  pid_t pid_ = -1;
  int ended_fd_ = -1;  // a process descriptor of the child: readable once it has ended
  std::string name_;
};

// Sends SIGKILL to the process group `pid` leads, or to the process alone when the group is
// gone. Only for a child that has not been waited for: its id cannot have been reused.
void kill_process_group(pid_t pid) noexcept;

struct Started {
  Child child;
  // The child's standard output and error; empty for Output::Discard.
  CapturedOutput output;
};

// Starts `command`. Fails with "failed to launch <name>: " and the system's text when the
// program cannot be run (missing, not executable) or no pipe or process can be made.
std::expected<Started, std::string> start(const Command& command);

// Starts `command` with its output discarded and waits for it: the launch and wait failures of
// start and Child::wait, else how it ended.
std::expected<ExitStatus, std::string> run_to_end(Command command);

}  // namespace kivo::process
