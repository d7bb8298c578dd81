#pragma once
// Plain POSIX file access for the cache files, hashing and decoding: errors are the operating
// system's message, and reads and writes interrupted by a signal are retried. Files are read only
// when they are regular files: a FIFO, a device or a socket is refused without waiting on it.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace kivo::core::file_io {

// The operating system's message for an errno value ("No such file or directory").
std::string os_error_text(int error);

// The error for a file that is not a regular one, from its st_mode type bits: its message reads
// "not a regular file: a named pipe" (or a character device, a block device, a socket). A folder
// gives the system's own "Is a directory".
std::error_code not_regular_file_error(unsigned file_type);

// An open file descriptor, closed with the object.
class File {
 public:
  // Opens a regular file (following links) for reading. The open never blocks, so a FIFO with no
  // writer or a device is refused at once with not_regular_file_error.
  static std::expected<File, std::error_code> open_regular(const std::filesystem::path& path);
  // Creates the file or empties an existing one.
  static std::expected<File, std::string> create(const std::filesystem::path& path);

  File(File&& other) noexcept;
  File& operator=(File&& other) = delete;
  File(const File&) = delete;
  ~File();

  // Up to buffer.size() bytes; 0 at the end of the file.
  std::expected<std::size_t, std::string> read_some(std::span<std::byte> buffer);
  // Every byte of `data`.
  std::expected<void, std::string> write_all(std::span<const std::byte> data);
  // Closes now, reporting a failure to close (buffered data that could not be stored).
  std::expected<void, std::string> close();
  // The descriptor, for readers that take one (the decoder's file source); owned by this object.
  int descriptor() const { return fd_; }

 private:
  explicit File(int fd) : fd_(fd) {}

  int fd_ = -1;
};

// The whole content of a regular file.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

// Creates or replaces the file with exactly `data`.
std::expected<void, std::string> write_file(const std::filesystem::path& path, std::span<const std::byte> data);

// Creates `dir` with every missing parent; an existing folder is fine.
std::expected<void, std::string> create_directories(const std::filesystem::path& dir);

// The name a file is written under before it is renamed into place: "<name>.tmp" beside it.
std::filesystem::path temporary_path(const std::filesystem::path& path);

// Whether a file name is one of temporary_path's: such a file is left only by a write that was
// cut short.
bool is_temporary_name(std::string_view file_name);

// Fills a file under a temporary name: the text of a failure.
using FileWriter = std::function<std::expected<void, std::string>(const std::filesystem::path& temporary)>;
// The text of a refused target or a failed flush or rename.
using OsErrorText = std::function<std::string(std::error_code error)>;

// Writes `path` whole or not at all: `write` fills temporary_path(path), which is then flushed
// to the disk and renamed over `path`. What stands at `path` must be nothing or a regular file:
// a folder, a link or a device is refused (not_regular_file_error) before anything is written.
// Those failures read as `os_error` makes them (the error's message by default). When a step
// fails, the temporary file is removed and `path` is as it was. Logs "song file: writing" before
// and "song file: in place" after (debug, target kivo_core::cache_files, field `path`), the
// moments a test may aim at.
std::expected<void, std::string> write_replacing(
    const std::filesystem::path& path, const FileWriter& write,
    const OsErrorText& os_error = [](std::error_code error) { return error.message(); });

// One file for write_replacing_together.
struct FileToWrite {
  std::filesystem::path path;
  FileWriter write;
};

// write_replacing for several files whose temporary files are filled at the same time, each on a
// thread of its own; once all are filled they are renamed into place in the given order. The
// outcome is that of writing them one after another: the files before the first failure are in
// place, that failure is the answer, and the files after it are left as they were.
std::expected<void, std::string> write_replacing_together(
    std::span<const FileToWrite> files,
    const OsErrorText& os_error = [](std::error_code error) { return error.message(); });

}  // namespace kivo::core::file_io
