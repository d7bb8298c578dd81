/*
 * Lets one run at a time hold a data folder, through a flock on a file in it. acquire returns the
 * lock, or the holder's process id if it can be read; the winner later writes its own id with
 * record_owner, and a run that lost uses that id in defer_to_running_instance to signal the
 * holder, or else shows a message.
 */
#include "kivo/app/instance_lock.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>

namespace kivo::app {
namespace {

constexpr const char* kLockFile = "kivo.lock";
constexpr const char* kAlreadyRunning = "Kivo is already running";

std::string lock_error_text(int error) { return std::strerror(error); }

// The process id written in the lock file, if any.
std::optional<pid_t> read_owner(int fd) {
  char text[32] = {};
  const auto n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return std::nullopt;
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(text, text + n, pid);
  // Zero and negative ids are refused because kill would take them for process groups.
  if (error != std::errc() || pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace

std::expected<std::variant<InstanceLock, HeldElsewhere>, std::string> InstanceLock::acquire(
    const std::filesystem::path& data_dir) {
  std::error_code created;
  // The result is not checked, as a folder that could not be made lets the open below fail with a
  // reason.
  std::filesystem::create_directories(data_dir, created);
  const auto path = data_dir / kLockFile;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return std::unexpected(path.string() + ": " + lock_error_text(errno));
  int locked = 0;
  do {
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK and not wait.
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    // Saved first, since read_owner and close can change errno.
    const int error = errno;
    std::optional<pid_t> owner = error == EWOULDBLOCK ? read_owner(fd) : std::nullopt;
    ::close(fd);
    if (error == EWOULDBLOCK) return HeldElsewhere{owner};
    return std::unexpected(path.string() + ": " + lock_error_text(error));
  }
  // An earlier holder's id is not this run's: nobody is asked until record_owner.
  if (::ftruncate(fd, 0) != 0) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(path.string() + ": " + lock_error_text(error));
  }
  return InstanceLock(fd);
}

InstanceLock::~InstanceLock() {
  // Closing releases the lock; the file itself stays.
  if (fd_ >= 0) ::close(fd_);
}

void InstanceLock::record_owner() const {
  const auto text = std::to_string(::getpid());
  // Relies on acquire having emptied the file: "1234" written over "98765" would read as 12345.
  if (::pwrite(fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    std::fprintf(stderr, "kivo: cannot record this run in its lock file: %s\n", lock_error_text(errno).c_str());
  }
}

bool defer_to_running_instance(const HeldElsewhere& held,
                               bool (*show_message)(const std::string& title, const std::string& text)) {
  if (held.owner && ::kill(*held.owner, kComeForwardSignal) == 0) {
    std::fprintf(stderr, "kivo: %s; its window was brought forward\n", kAlreadyRunning);
    return true;
  }
  const std::string text = "Kivo is already running for this data folder. Close it first to start it again.";
  if (!show_message(kAlreadyRunning, text)) std::fprintf(stderr, "kivo: %s\n", kAlreadyRunning);
  return false;
}

}  // namespace kivo::app
