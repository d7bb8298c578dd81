/*
 * Checks how the data folder follows from the home folder, and how a song's cache folder follows
 * from its hash. find_home_folder reads HOME as it stands at the call, while home_folder keeps its
 * first answer. The CacheDir tests then show that a hash becomes part of a path only in its one
 * accepted form.
 */
#include "kivo/core/data_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kivo::core {
namespace {

const std::string kHash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

TEST(DataDir, IsKivoInTheHomeFolder) {
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(find_home_folder(), std::filesystem::path("/home/someone"));
  const auto dir = data_dir_in_profile(*find_home_folder());
  EXPECT_EQ(dir.root, std::filesystem::path("/home/someone/Kivo"));
  EXPECT_EQ(dir.library_db(), std::filesystem::path("/home/someone/Kivo/library.db"));
  EXPECT_EQ(dir.logs(), std::filesystem::path("/home/someone/Kivo/logs"));
  EXPECT_EQ(dir.models(), std::filesystem::path("/home/someone/Kivo/models"));
}

TEST(DataDir, HomeFolderIsLookedUpOnceForTheWholeRun) {
  // An earlier test may have changed HOME already, so this first answer itself is the expected
  // value, not a fixed path.
  const auto first = home_folder();
  ::setenv("HOME", "/somewhere/else", 1);
  EXPECT_EQ(home_folder(), first);
  // Without a home folder the empty path stands in, which gives the relative root "Kivo".
  EXPECT_EQ(default_data_dir().root, data_dir_in_profile(first.value_or("")).root);
  EXPECT_EQ(default_db_path(), default_data_dir().library_db());
}

TEST(DataDir, IsRelativeWithoutAProfileFolder) {
  const auto dir = data_dir_in_profile({});
  EXPECT_EQ(dir.root, std::filesystem::path("Kivo"));
  EXPECT_EQ(dir.library_db(), std::filesystem::path("Kivo/library.db"));
  EXPECT_EQ(dir.cache_root(), std::filesystem::path("Kivo/cache"));
}

TEST(CacheDir, IsTheCacheRootJoinedWithTheHash) {
  const auto dir = CacheDir::of_song("/home/someone/Kivo/cache", kHash);
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(dir->path(), std::filesystem::path("/home/someone/Kivo/cache") / kHash);
  EXPECT_EQ(dir->original_flac(), dir->path() / "original.flac");
  EXPECT_EQ(dir->vocals_flac(), dir->path() / "vocals.flac");
  EXPECT_EQ(dir->instrumental_flac(), dir->path() / "instrumental.flac");
}

TEST(CacheDir, RefusesAnythingButAValidHash) {
  // Each of these would name the cache root itself, a folder outside it, or another song's.
  std::string upper = kHash;
  upper[0] = 'F';
  // Five entries are 64 characters long, so a length check alone would let them through: "../"
  // plus 61 characters, the upper-case copy, and 63 characters plus "g", "/" or a NUL. The entries
  // with 63 and 65 characters are wrong in length only.
  const std::string cases[] = {
      "",
      ".",
      "..",
      "../" + kHash.substr(3),
      "/etc",
      upper,
      kHash.substr(1),
      kHash + "0",
      kHash.substr(0, 63) + "g",
      kHash.substr(0, 63) + "/",
      kHash.substr(0, 63) + std::string(1, '\0'),
  };
  for (const auto& hash : cases) {
    const auto dir = CacheDir::of_song("/cache", hash);
    ASSERT_FALSE(dir) << hash;
    EXPECT_NE(dir.error().find("expected 64 lower-case hexadecimal characters"), std::string::npos) << dir.error();
  }
  EXPECT_EQ(CacheDir::of_song("/cache", "").error(),
            "invalid song hash \"\": expected 64 lower-case hexadecimal characters");
}

}  // namespace
}  // namespace kivo::core
