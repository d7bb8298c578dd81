#pragma once
// Plain POSIX file descriptors for writing the unpacked models: errors are the system's text,
// and writes interrupted by a signal go on.

#include <expected>
#include <span>
#include <string>
#include <utility>

namespace kivo::app::posix_file {

// The system's message for an errno value ("No such file or directory").
std::string system_text(int error);

// An open descriptor (or -1), closed with the object.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  Fd(const Fd&) = delete;
  ~Fd();

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  // Closes now, reporting a failure to close.
  std::expected<void, std::string> close();

 private:
  int fd_;
};

// Every byte of `data`.
std::expected<void, std::string> write_all(const Fd& fd, std::span<const char> data);

}  // namespace kivo::app::posix_file
