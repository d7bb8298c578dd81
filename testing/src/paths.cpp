/*
 * Locates the model directory through an environment variable and gives each TempDir object a
 * scratch directory that lasts as long as it does.
 */
#include "kivo/testing/paths.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace kivo::testing {

std::filesystem::path standin_models_dir() {
  const char* dir = std::getenv("KIVO_TEST_MODELS");
  if (dir == nullptr || *dir == '\0') {
    throw std::runtime_error("KIVO_TEST_MODELS is not set: run the tests through ctest");
  }
  return dir;
}

std::filesystem::path standin_model(std::string_view file_name) { return standin_models_dir() / file_name; }

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  // The process id separates test processes running at once, the counter objects within one.
  path_ = std::filesystem::path(::testing::TempDir()) /
          ("kivo-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // With an error code, a failed removal doesn't throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace kivo::testing
