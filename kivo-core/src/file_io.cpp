/*
 * Wraps POSIX descriptors in File and builds whole-file reads and replacing writes on top. A
 * replacing write fills a temporary file beside the target, flushes it and renames it over the
 * target; fill_temporary and move_into_place are the two halves, and both derive the temporary
 * name from the target. write_replacing runs them in turn, while write_replacing_together runs the
 * first half in parallel and the second in the given order. As the name depends on the target
 * alone, two writes to one path must not overlap.
 */
#include "file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>
#include <vector>

#include "kivo/log/log.hpp"
#include "kivo/tasks/run_in_parallel.hpp"

namespace kivo::core::file_io {
namespace {

constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::string_view kLogTarget = "kivo_core::cache_files";

// Flushes the file's data to the disk; the errno value of a failure, or 0.
int sync_file(const std::filesystem::path& path) {
  int fd = -1;
  do {
    // A link standing under this name is refused, not followed. fsync works on the file and not
    // just on what this descriptor wrote, so a fresh read-only one is enough.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  // errno is taken here because the close below may change it.
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

}  // namespace

std::string os_error_text(int error) { return std::system_category().message(error); }

namespace {

// The value of these errors is the file's type bits, not an errno, so they need a category of
// their own to turn them into text.
class NotRegularFileCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "not a regular file"; }
  std::string message(int file_type) const override {
    switch (static_cast<unsigned>(file_type)) {
      case S_IFIFO: return "not a regular file: a named pipe";
      case S_IFCHR: return "not a regular file: a character device";
      case S_IFBLK: return "not a regular file: a block device";
      case S_IFSOCK: return "not a regular file: a socket";
      default: return "not a regular file";
    }
  }
};

std::error_code last_os_error() { return {errno, std::system_category()}; }

std::error_code last_error(int error) { return {error, std::system_category()}; }

}  // namespace

std::error_code not_regular_file_error(unsigned file_type) {
  if (file_type == S_IFDIR) return std::make_error_code(std::errc::is_a_directory);
  // An error_code keeps a pointer to its category and compares categories by address, so one
  // lasting object has to serve every call.
  static const NotRegularFileCategory category;
  return {static_cast<int>(file_type), category};
}

std::expected<File, std::error_code> File::open_regular(const std::filesystem::path& path) {
  int fd = -1;
  do {
    // O_NONBLOCK lets the open of a FIFO without a writer return at once; O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(last_os_error());
  // Owned from here on, so each early return below closes the descriptor, after errno has been
  // read.
  File file(fd);
  struct stat info {};
  // The open descriptor is examined, not the path, so the file checked is the file that will be
  // read.
  if (::fstat(fd, &info) != 0) return std::unexpected(last_os_error());
  if (!S_ISREG(info.st_mode)) return std::unexpected(not_regular_file_error(info.st_mode & S_IFMT));
  // Back to ordinary blocking reads for the file itself.
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) return std::unexpected(last_os_error());
  return file;
}

std::expected<File, std::string> File::create(const std::filesystem::path& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  return File(fd);
}

// The moved-from object is left with -1, which its destructor skips, so the descriptor is closed
// once.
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
    // A write may take only part of the data: when 60 of 100 bytes went out, the next round offers
    // the last 40.
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, std::string> File::close() {
  // Given up before closing, so the destructor does not close the same number again, which another
  // thread may have been given by then.
  const int fd = std::exchange(fd_, -1);
  // Linux releases the descriptor even when close reports EINTR, so it is never retried.
  if (::close(fd) != 0 && errno != EINTR) return std::unexpected(os_error_text(errno));
  return {};
}

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  auto file = File::open_regular(path);
  if (!file) return std::unexpected(file.error().message());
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
  // Closed explicitly because the destructor would drop an error that shows only at closing.
  return file->close();
}

std::expected<void, std::string> create_directories(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return std::unexpected(error.message());
  return {};
}

std::filesystem::path temporary_path(const std::filesystem::path& path) {
  auto temporary = path;
  temporary += kTemporarySuffix;
  return temporary;
}

bool is_temporary_name(std::string_view file_name) {
  // The size test leaves out a file named just ".tmp": "a.tmp" is a temporary name, ".tmp" is not.
  return file_name.size() > kTemporarySuffix.size() && file_name.ends_with(kTemporarySuffix);
}

namespace {

// The first half of write_replacing: `write` fills the temporary file, which is then flushed.
// On failure the temporary file is gone.
std::expected<void, std::string> fill_temporary(const std::filesystem::path& path, const FileWriter& write,
                                                const OsErrorText& os_error) {
  // lstat does not follow links, so a link at the target is seen as one and refused. A target that
  // does not exist yet makes lstat fail, and the write goes on.
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    return std::unexpected(os_error(not_regular_file_error(info.st_mode & S_IFMT)));
  }
  const auto temporary = temporary_path(path);
  log::debug(kLogTarget, "song file: writing", {log::field("path", path.string())});
  auto written = write(temporary);
  if (written) {
    if (const int error = sync_file(temporary); error != 0) written = std::unexpected(os_error(last_error(error)));
  }
  // The writer may have failed before creating the file, so the result of unlink is ignored.
  if (!written) ::unlink(temporary.c_str());
  return written;
}

// The second half: the flushed temporary file renamed over `path`, or removed when that fails.
std::expected<void, std::string> move_into_place(const std::filesystem::path& path, const OsErrorText& os_error) {
  const auto temporary = temporary_path(path);
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    // Saved first, since unlink may overwrite errno.
    const int error = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(os_error(last_error(error)));
  }
  log::debug(kLogTarget, "song file: in place", {log::field("path", path.string())});
  return {};
}

}  // namespace

std::expected<void, std::string> write_replacing(const std::filesystem::path& path, const FileWriter& write,
                                                 const OsErrorText& os_error) {
  if (auto filled = fill_temporary(path, write, os_error); !filled) return filled;
  return move_into_place(path, os_error);
}

std::expected<void, std::string> write_replacing_together(std::span<const FileToWrite> files,
                                                          const OsErrorText& os_error) {
  // One slot for each file, made before the threads start, so each thread stores its outcome in an
  // element of its own.
  std::vector<std::expected<void, std::string>> filled(files.size());
  try {
    tasks::run_in_parallel(files.size(),
                           [&](std::size_t i) { filled[i] = fill_temporary(files[i].path, files[i].write, os_error); });
  } catch (...) {
    // A writer that threw (out of memory) throws on the caller's thread, as when written alone,
    // and no temporary file stays behind.
    for (const auto& file : files) ::unlink(temporary_path(file.path).c_str());
    throw;
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Outcomes are taken in the order of the files, not of their completion: if the second of
    // three could not be filled, the first is in place, the second's error is returned and the
    // third's temporary file is removed.
    auto placed = filled[i] ? move_into_place(files[i].path, os_error) : std::move(filled[i]);
    if (!placed) {
      // The files after a failed one are not put in place, as if they had never been written.
      for (std::size_t later = i + 1; later < files.size(); ++later) {
        // A file whose filling failed has already had its temporary file removed.
        if (filled[later]) ::unlink(temporary_path(files[later].path).c_str());
      }
      return placed;
    }
  }
  return {};
}

}  // namespace kivo::core::file_io
