/*
 * Checks the search against four folders that each hold an entry called "tool", of which only the
 * last two are executable files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kivo/process/program_search.hpp"
#include "kivo/testing/paths.hpp"

namespace kivo::process {
namespace {

TEST(FindProgram, TakesTheFirstExecutableFileAlongTheSearchPath) {
  testing::TempDir dir;
  for (const auto* folder : {"a", "b", "c", "d"}) std::filesystem::create_directory(dir / folder);
  std::ofstream(dir / "a" / "tool") << "not executable";
  std::filesystem::create_directory(dir / "b" / "tool");  // a folder, executable bits and all
  std::ofstream(dir / "c" / "tool") << "#!/bin/sh\n";
  ::chmod((dir / "c" / "tool").c_str(), 0755);
  std::ofstream(dir / "d" / "tool") << "#!/bin/sh\n";
  ::chmod((dir / "d" / "tool").c_str(), 0755);

  const auto a = (dir / "a").string();
  const auto b = (dir / "b").string();
  const auto c = (dir / "c").string();
  const auto d = (dir / "d").string();
  // a fails the execute check and b is a folder, so c wins, ahead of the equally good d.
  EXPECT_EQ(find_program("tool", a + ":" + b + ":" + c + ":" + d), dir / "c" / "tool");
  EXPECT_EQ(find_program("tool", d + "::" + c), dir / "d" / "tool");
  EXPECT_EQ(find_program("tool", a + ":" + b), std::nullopt);
  // An empty list still searches the current directory, which must hold no such program.
  EXPECT_EQ(find_program("tool", ""), std::nullopt);
  // The file exists below this folder, but a name with a slash is refused outright.
  EXPECT_EQ(find_program("c/tool", dir.path().string()), std::nullopt);
  EXPECT_EQ(find_program("", c), std::nullopt);
}

}  // namespace
}  // namespace kivo::process
