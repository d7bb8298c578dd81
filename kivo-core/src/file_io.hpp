#pragma once
// Plain POSIX file access for the cache files and hashing: errors are the operating system's
// message, and reads and writes interrupted by a signal are retried.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace kivo::core::file_io {

// The operating system's message for an errno value ("No such file or directory").
std::string os_error_text(int error);

// An open file descriptor, closed with the object.
class File {
 public:
  static std::expected<File, std::string> open_for_reading(const std::filesystem::path& path);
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

 private:
  explicit File(int fd) : fd_(fd) {}

  int fd_ = -1;
};

// The whole content of a file.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

// Creates or replaces the file with exactly `data`.
std::expected<void, std::string> write_file(const std::filesystem::path& path, std::span<const std::byte> data);

// Creates `dir` with every missing parent; an existing folder is fine.
std::expected<void, std::string> create_directories(const std::filesystem::path& dir);

}  // namespace kivo::core::file_io
