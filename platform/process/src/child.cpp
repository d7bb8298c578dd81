#include "kivo/process/child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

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

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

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

}  // namespace

std::string exit_code_text(const ExitStatus& status) {
  return status.code ? fmt::format("Some({})", *status.code) : std::string("None");
}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    end_unwaited();
    pid_ = std::exchange(other.pid_, -1);
    name_ = std::move(other.name_);
  }
  return *this;
}

Child::~Child() { end_unwaited(); }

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

std::expected<Started, std::string> start(const Command& command) {
  const bool capture = command.output == Output::Capture;
  Pipe output_pipe;
  Pipe error_pipe;
  if (capture) {
    if (const int error = open_pipe(output_pipe); error != 0) return std::unexpected(launch_failure(command, error));
    if (const int error = open_pipe(error_pipe); error != 0) return std::unexpected(launch_failure(command, error));
  }

  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (capture) {
    posix_spawn_file_actions_adddup2(actions.get(), output_pipe.write_end, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), error_pipe.write_end, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO);
  }
  // Descriptors that some other part of the program opened without close-on-exec stay here.
  posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);

  SpawnAttributes attributes;
  sigset_t defaults;
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  sigset_t no_mask;
  sigemptyset(&no_mask);
  posix_spawnattr_setsigdefault(attributes.get(), &defaults);
  posix_spawnattr_setsigmask(attributes.get(), &no_mask);
  posix_spawnattr_setpgroup(attributes.get(), 0);
  posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argv_texts;
  argv_texts.reserve(command.args.size() + 1);
  argv_texts.push_back(command.program);
  argv_texts.insert(argv_texts.end(), command.args.begin(), command.args.end());
  auto argv = pointers_to(argv_texts);
  auto env_texts = child_environment(command.env);
  auto envp = pointers_to(env_texts);

  pid_t pid = -1;
  const int error =
      ::posix_spawnp(&pid, command.program.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
  if (error != 0) return std::unexpected(launch_failure(command, error));

  Started started{Child(pid, command.name), CapturedOutput()};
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
