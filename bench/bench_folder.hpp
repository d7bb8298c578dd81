#pragma once
// A temporary folder for one benchmark program's files: "kivo-bench-<name>-<process id>" in the
// system's temporary folder, emptied when made and removed with the object.

#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>
#include <system_error>

struct BenchFolder {
  explicit BenchFolder(std::string_view name)
      : path(std::filesystem::temp_directory_path() / fmt::format("kivo-bench-{}-{}", name, ::getpid())) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~BenchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;

  std::filesystem::path path;
};
