/*
 * Closes descriptors and writes whole buffers to them; a failed close is reported by close() but
 * dropped by the destructor.
 */
#include "posix_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kivo::app::posix_file {

std::string system_text(int error) { return std::system_category().message(error); }

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::string> Fd::close() {
  // The descriptor is given up before the result is known, so the destructor cannot close its
  // number again.
  if (::close(std::exchange(fd_, -1)) != 0) return std::unexpected(system_text(errno));
  return {};
}

std::expected<void, std::string> write_all(const Fd& fd, std::span<const char> data) {
  while (!data.empty()) {
    const auto written = ::write(fd.get(), data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_text(errno));
    }
    // A write may take only part of the data; the rest goes round again.
    data = data.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace kivo::app::posix_file
