#pragma once
// Files that are not regular files, under names a reader would accept: a FIFO with no writer
// (opening it for reading waits forever), and links to devices that never end (/dev/zero,
// /dev/urandom) or are no file at all (/dev/null).

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kivo::core::test {

struct SpecialFile {
  std::string kind;  // what the path really is, for test messages
  std::string text;  // how a reader names it in its refusal
};

// Makes `path` as the given kind of special file: "fifo", or "zero", "urandom", "null" for a
// symbolic link to that device. Returns false when the file system refuses.
inline bool make_special_file(const std::filesystem::path& path, const std::string& kind) {
  if (kind == "fifo") return ::mkfifo(path.c_str(), 0644) == 0;
  std::error_code error;
  std::filesystem::create_symlink("/dev/" + kind, path, error);
  return !error;
}

// Every kind make_special_file knows, with the refusal text a reader gives for it.
inline std::vector<SpecialFile> special_file_kinds() {
  return {{"fifo", "not a regular file: a named pipe"},
          {"zero", "not a regular file: a character device"},
          {"urandom", "not a regular file: a character device"},
          {"null", "not a regular file: a character device"}};
}

}  // namespace kivo::core::test
