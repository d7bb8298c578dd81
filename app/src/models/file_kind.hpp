#pragma once
// What a path names now, following links; false whenever it cannot be told.

#include <filesystem>

namespace kivo::app {

inline bool is_folder(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

inline bool is_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace kivo::app
