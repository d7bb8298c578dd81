#include <gtest/gtest.h>

#include <cstdlib>

#include "kivo/core/data_dir.hpp"

namespace kivo::core {
namespace {

TEST(DataDir, IsKivoInTheHomeFolder) {
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(default_data_dir(), std::filesystem::path("/home/someone/Kivo"));
  EXPECT_EQ(default_db_path(), std::filesystem::path("/home/someone/Kivo/library.db"));
}

}  // namespace
}  // namespace kivo::core
