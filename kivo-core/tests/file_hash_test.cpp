/*
 * Checks sha256_file against published digests, against the sha256sum tool for content larger than
 * one read, and for the error text when a path is not a readable regular file. Each test works in
 * its own temporary folder, which it fills through write_file_bytes.
 */
#include "kivo/core/file_hash.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "kivo/testing/paths.hpp"
#include "non_regular_files.hpp"
#include "run_command.hpp"

namespace kivo::core {
namespace {

void write_file_bytes(const std::filesystem::path& path, const std::string& bytes) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before anyone hashes it.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Bytes that differ along the file, so a skipped or repeated block changes the digest.
std::string patterned_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (auto& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    // The top byte is taken because the low byte of such a generator repeats after at most 256
    // steps. As 65536 is a multiple of 256, all 64 KiB blocks would then be equal, and reading one
    // twice in place of another would go unnoticed.
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

TEST(Sha256File, DigestsOfKnownContent) {
  kivo::testing::TempDir dir;
  const struct {
    const char* name;
    std::string content;
    const char* digest;
  } cases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const auto& c : cases) {
    write_file_bytes(dir / c.name, c.content);
    EXPECT_EQ(sha256_file(dir / c.name), c.digest) << c.name;
  }
}

TEST(Sha256File, MatchesSha256sumAcrossManyBuffers) {
  kivo::testing::TempDir dir;
  // Several 64 KiB reads and a partial last one.
  const std::string content = patterned_bytes(5 * 65536 + 1234);
  write_file_bytes(dir / "song.wav", content);
  write_file_bytes(dir / "copy of song.wav", content);

  // The tool prints the digest first and the file name after it, so the first 64 characters are
  // the digest.
  const auto reference = test::command_output("sha256sum " + test::shell_quoted(dir / "song.wav")).substr(0, 64);
  // Shorter output means the command gave no digest, and the comparisons below would be pointless.
  ASSERT_EQ(reference.size(), 64u);
  EXPECT_EQ(sha256_file(dir / "song.wav"), reference);
  EXPECT_EQ(sha256_file(dir / "copy of song.wav"), reference);
}

TEST(Sha256File, FailsWithTheSystemMessage) {
  kivo::testing::TempDir dir;
  const auto missing = sha256_file(dir / "missing.mp3");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");

  const auto folder = sha256_file(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Is a directory");
}

// Opening a named pipe for reading, for instance, blocks until a writer appears, so an
// implementation that simply opened such a path could hang here instead of failing.
TEST(Sha256File, RefusesSpecialFilesWithoutWaiting) {
  kivo::testing::TempDir dir;
  for (const auto& special : test::special_file_kinds()) {
    const auto path = dir / (special.kind + ".mp3");
    ASSERT_TRUE(test::make_special_file(path, special.kind)) << path;
    const auto digest = sha256_file(path);
    ASSERT_FALSE(digest) << special.kind;
    EXPECT_EQ(digest.error(), special.text) << special.kind;
  }
}

}  // namespace
}  // namespace kivo::core
