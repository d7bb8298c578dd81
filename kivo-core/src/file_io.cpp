#include "file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

namespace kivo::core::file_io {

std::string os_error_text(int error) { return std::system_category().message(error); }

std::expected<File, std::string> File::open_for_reading(const std::filesystem::path& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  return File(fd);
}

std::expected<File, std::string> File::create(const std::filesystem::path& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  return File(fd);
}

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::size_t, std::string> File::read_some(std::span<std::byte> buffer) {
  while (true) {
    const auto n = ::read(fd_, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(os_error_text(errno));
  }
}

std::expected<void, std::string> File::write_all(std::span<const std::byte> data) {
  while (!data.empty()) {
    const auto n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, std::string> File::close() {
  const int fd = std::exchange(fd_, -1);
  // Linux releases the descriptor even when close reports EINTR, so it is never retried.
  if (::close(fd) != 0 && errno != EINTR) return std::unexpected(os_error_text(errno));
  return {};
}

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  auto file = File::open_for_reading(path);
  if (!file) return std::unexpected(file.error());
  std::string content;
  std::vector<std::byte> buffer(64 * 1024);
  while (true) {
    const auto n = file->read_some(buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return content;
    content.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
}

std::expected<void, std::string> write_file(const std::filesystem::path& path, std::span<const std::byte> data) {
  auto file = File::create(path);
  if (!file) return std::unexpected(file.error());
  if (auto written = file->write_all(data); !written) return written;
  return file->close();
}

std::expected<void, std::string> create_directories(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return std::unexpected(error.message());
  return {};
}

}  // namespace kivo::core::file_io
