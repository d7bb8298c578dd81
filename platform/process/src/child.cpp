#include "kivo/process/child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "kivo/process/program_search.hpp"

extern char** environ;

namespace kivo::process {
namespace {

std::string system_text(int error) { return std::strerror(error); }

std::string launch_failure(const Command& command, int error) {
  return fmt::format("failed to launch {}: {}", command.name, system_text(error));
}

// This process's environment with `overrides` set on top (same names replaced).
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& [key, value] : overrides) replaced = replaced || key == name;
    if (!replaced) entries.emplace_back(text);
  }
  for (const auto& [key, value] : overrides) entries.push_back(key + "=" + value);
  return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Both ends of a pipe, closed on exec in this process; each end is closed with the object
// unless released.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
  ~Pipe() {
    if (read_end >= 0) ::close(read_end);
    if (write_end >= 0) ::close(write_end);
  }
};

int open_pipe(Pipe& pipe) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
  pipe.read_end = ends[0];
  pipe.write_end = ends[1];
  return 0;
}

// Tells the parent through the exec pipe why the child could not become the program, and ends.
[[noreturn]] void exec_failed(int exec_fd, int error) noexcept {
  (void)!::write(exec_fd, &error, sizeof error);
  ::_exit(127);
}

// The child's side of start, between fork and exec: system calls only. It dies with the thread
// that started it (the whole program included), leads a process group of its own, has every
// signal at its default and none blocked, /dev/null for input (and output when nothing is
// captured) and no other descriptor.
[[noreturn]] void become_child(pid_t parent, const char* program, char* const* argv, char* const* envp, int output_fd,
                               int error_fd, int exec_fd) noexcept {
  const auto fail = [exec_fd](int error) { exec_failed(exec_fd, error); };
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
  if (::getppid() != parent) ::_exit(127);  // the program ended before the line above
  if (::setpgid(0, 0) != 0) fail(errno);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) ::sigaction(signal, &defaults, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  const int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd < 0) fail(errno);
  if (::dup2(null_fd, STDIN_FILENO) < 0) fail(errno);
  if (::dup2(output_fd >= 0 ? output_fd : null_fd, STDOUT_FILENO) < 0) fail(errno);
  if (::dup2(error_fd >= 0 ? error_fd : null_fd, STDERR_FILENO) < 0) fail(errno);
  // Descriptors that some other part of the program opened without close-on-exec go too; the
  // exec pipe is close-on-exec and stays until the exec.
  for (int fd : {null_fd, output_fd, error_fd}) {
    if (fd > STDERR_FILENO) ::close(fd);
  }
  if (exec_fd > STDERR_FILENO + 1) ::close_range(STDERR_FILENO + 1, static_cast<unsigned>(exec_fd) - 1, 0);
  ::close_range(static_cast<unsigned>(exec_fd) + 1, ~0U, 0);
  ::execve(program, argv, envp);
  exec_failed(exec_fd, errno);
}

}  // namespace

std::string exit_code_text(const ExitStatus& status) {
  return status.code ? fmt::format("Some({})", *status.code) : std::string("None");
}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    end_unwaited();
    if (ended_fd_ >= 0) ::close(ended_fd_);
    pid_ = std::exchange(other.pid_, -1);
    ended_fd_ = std::exchange(other.ended_fd_, -1);
    name_ = std::move(other.name_);
  }
  return *this;
}

Child::Child(pid_t pid, std::string name) : pid_(pid), name_(std::move(name)) {
  // Opened while nobody else can have reaped the child, so it can only ever name this child.
  ended_fd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

Child::~Child() {
  end_unwaited();
  if (ended_fd_ >= 0) ::close(ended_fd_);
}

void Child::end_unwaited() noexcept {
  if (pid_ < 0) return;
  kill_group();
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

void kill_process_group(pid_t pid) noexcept {
  if (pid <= 0) return;
  if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
}

void Child::kill_group() noexcept {
  // The child is not reaped yet, so neither its id nor its group's can belong to anyone else.
  if (pid_ >= 0) kill_process_group(pid_);
}

std::expected<ExitStatus, std::string> Child::wait() {
  const pid_t pid = std::exchange(pid_, -1);
  if (pid < 0) return std::unexpected(fmt::format("{} wait failed: {}", name_, system_text(ECHILD)));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(fmt::format("{} wait failed: {}", name_, system_text(errno)));
  }
  if (WIFEXITED(status)) return ExitStatus{WEXITSTATUS(status)};
  return ExitStatus{std::nullopt};
}

bool Child::ends_within(std::chrono::milliseconds limit) const {
  if (pid_ < 0) return true;
  if (ended_fd_ < 0) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    return true;
  }
  pollfd ended{ended_fd_, POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&ended, 1, static_cast<int>(limit.count()));
  } while (ready < 0 && errno == EINTR);
  return ready != 0;
}

std::expected<Started, std::string> start(const Command& command) {
  const bool capture = command.output == Output::Capture;
  Pipe output_pipe;
  Pipe error_pipe;
  if (capture) {
    if (const int error = open_pipe(output_pipe); error != 0) return std::unexpected(launch_failure(command, error));
    if (const int error = open_pipe(error_pipe); error != 0) return std::unexpected(launch_failure(command, error));
  }
  // The child reports a failed exec through this pipe; a successful exec closes it.
  Pipe exec_pipe;
  if (const int error = open_pipe(exec_pipe); error != 0) return std::unexpected(launch_failure(command, error));

  // Everything the child needs is made before it exists: after fork it may only make system calls.
  std::string program = command.program;
  if (program.find('/') == std::string::npos) {
    const char* path = std::getenv("PATH");
    const auto found = find_program(program, path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
    if (!found) return std::unexpected(launch_failure(command, ENOENT));
    program = found->string();
  }
  std::vector<std::string> argv_texts;
  argv_texts.reserve(command.args.size() + 1);
  argv_texts.push_back(command.program);
  argv_texts.insert(argv_texts.end(), command.args.begin(), command.args.end());
  auto argv = pointers_to(argv_texts);
  auto env_texts = child_environment(command.env);
  auto envp = pointers_to(env_texts);
  const pid_t parent = ::getpid();

  const pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(launch_failure(command, errno));
  if (pid == 0) {
    become_child(parent, program.c_str(), argv.data(), envp.data(), capture ? output_pipe.write_end : -1,
                 capture ? error_pipe.write_end : -1, exec_pipe.write_end);
  }

  ::close(std::exchange(exec_pipe.write_end, -1));
  int exec_error = 0;
  ssize_t got = 0;
  do {
    got = ::read(exec_pipe.read_end, &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);
  Started started{Child(pid, command.name), CapturedOutput()};
  if (got == static_cast<ssize_t>(sizeof exec_error)) {
    (void)started.child.wait();
    return std::unexpected(launch_failure(command, exec_error));
  }
  if (capture) {
    started.output = CapturedOutput(std::exchange(output_pipe.read_end, -1), std::exchange(error_pipe.read_end, -1));
  }
  return started;
}

std::expected<ExitStatus, std::string> run_to_end(Command command) {
  command.output = Output::Discard;
  auto started = start(command);
  if (!started) return std::unexpected(started.error());
  return started->child.wait();
}

}  // namespace kivo::process
