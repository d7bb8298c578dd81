// The video import's download folders: named after the process that made them, and removed at
// the next start once that process is gone.
#include "jobs/download_folder.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kivo/process/child.hpp"
#include "kivo/testing/paths.hpp"

namespace kivo::app {
namespace {

namespace fs = std::filesystem;

TEST(DownloadFolder, IsNamedAfterItsProcessAndGoesWithTheJob) {
  kivo::testing::TempDir root;
  fs::path made;
  {
    auto folder = DownloadFolder::create(root.path());
    ASSERT_TRUE(folder.has_value()) << folder.error();
    made = folder->path();
    EXPECT_TRUE(made.filename().string().starts_with("kivo-yt-" + std::to_string(::getpid()) + "-"));
    std::ofstream(made / "abc.m4a") << "audio";
    // A running program's folder is never taken for a stale one.
    EXPECT_EQ(remove_stale_download_folders(root.path()), 0);
    EXPECT_TRUE(fs::exists(made / "abc.m4a"));
  }
  EXPECT_FALSE(fs::exists(made));
}

TEST(DownloadFolder, FoldersOfProcessesThatAreGoneAreRemovedAtStart) {
  kivo::testing::TempDir root;
  // The id of a process that has ended.
  auto ended = process::start(process::Command{"true", "/bin/true", {}, {}, process::Output::Discard});
  ASSERT_TRUE(ended.has_value());
  const auto gone = ended->child.pid();
  ASSERT_TRUE(ended->child.wait().has_value());

  const auto of = [&](const std::string& name) { return root / name; };
  for (const auto* name : {"kivo-yt-AbC123", "kivo-yt-1x-AbC123"}) fs::create_directories(of(name) / "inside");
  fs::create_directories(of("kivo-yt-" + std::to_string(gone) + "-AbC123") / "inside");
  fs::create_directories(of("kivo-yt-" + std::to_string(::getpid()) + "-AbC123"));
  fs::create_directories(of("other-folder"));
  std::ofstream(of("kivo-yt-file")) << "not a folder";
  fs::create_directory_symlink(of("other-folder"), of("kivo-yt-link"));

  EXPECT_EQ(remove_stale_download_folders(root.path()), 3);
  EXPECT_FALSE(fs::exists(of("kivo-yt-AbC123")));  // an older release's name
  EXPECT_FALSE(fs::exists(of("kivo-yt-1x-AbC123")));
  EXPECT_FALSE(fs::exists(of("kivo-yt-" + std::to_string(gone) + "-AbC123")));
  EXPECT_TRUE(fs::exists(of("kivo-yt-" + std::to_string(::getpid()) + "-AbC123")));
  EXPECT_TRUE(fs::exists(of("other-folder")));
  EXPECT_TRUE(fs::exists(of("kivo-yt-file")));
  EXPECT_TRUE(fs::is_symlink(of("kivo-yt-link")));
}

}  // namespace
}  // namespace kivo::app
