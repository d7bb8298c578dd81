/*
 * Tests how analysis results are stored in a cache folder and read back: a gzip-compressed
 * metadata document and a binary matrix of beat chroma rows. The tests work in temporary folders
 * and compare bytes on disk and exact error texts as well as returned values. Metadata is unpacked
 * with the gzip tool and compared with analysis_to_json. Reading chroma has three outcomes that
 * the tests keep apart: an error, success without a value when there is no file, and success with
 * a matrix.
 */
#include "kivo/core/cache_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "kivo/core/analysis_document.hpp"
#include "kivo/testing/paths.hpp"
#include "non_regular_files.hpp"
#include "run_command.hpp"

namespace kivo::core {
namespace {

// A file that can't be opened gives an empty string, so callers check the size before they index
// into the result.
std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// code under test runs. The parent folder must already exist.
void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A "beat_chroma.bin" image: the count as given, then `length - 8` bytes of filler.
std::string beat_chroma_image(std::uint64_t count, std::size_t length) {
  // The count is stored low byte first and need not agree with `length`, which lets cases pair a
  // wrong count with any size. A consistent image has 8 + 96 * count bytes, such as 200 for two
  // rows.
  std::string bytes;
  for (int i = 0; i < 8; ++i) bytes += static_cast<char>(count >> (8 * i));
  bytes.resize(length, '\0');
  return bytes;
}

PipelineResult sample_result() {
  PipelineResult result;
  result.bpm = 97.5;
  // The spacing is 60 / 97.5, which matches the bpm above.
  for (int i = 0; i < 400; ++i) result.beat_times.push_back(0.6153846153846154 * i);
  result.chords = {{"Am", 0.0, 1.92}, {"F", 1.92, 3.84}};
  result.key.results = {{"A", 9, "Aeolian", 0.8, 0.7, 0.6, 0.5, 90.0, "minor"}};
  result.key.primary = "A Aeolian";
  result.stage_timings = {{"beats", 1.5}, {"key", 0.84}};
  return result;
}

TEST(CacheMetadata, IsOneGzipMemberOfTheDocument) {
  kivo::testing::TempDir dir;
  const auto folder = dir / "cache" / "song";
  const auto result = sample_result();
  ASSERT_TRUE(write_cache_metadata(folder, result));

  const auto path = folder / "metadata.json.gz";
  const auto bytes = read_bytes(path);
  // 18 bytes are the 10-byte gzip header plus the 8-byte trailer; this check keeps the indexing
  // below within bounds.
  ASSERT_GE(bytes.size(), 18u);
  // The flags and the time field are zero, so the header carries no file name or timestamp. The
  // explicit length 10 is needed because the literal contains null bytes.
  EXPECT_EQ(bytes.substr(0, 10), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10));
  EXPECT_EQ(test::command_output("gzip -dc < " + test::shell_quoted(path)), analysis_to_json(result));

  // The trailer's length field is the document's length, modulo 2^32.
  std::uint32_t length = 0;
  // Reads from the last byte back, since the field is little-endian: 10 27 00 00 gives 10000.
  // Without the unsigned cast, bytes from 0x80 up could be sign-extended and spoil the OR.
  for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(bytes[bytes.size() - 4 + i]);
  EXPECT_EQ(length, analysis_to_json(result).size());
}

TEST(CacheMetadata, ReplacesAnOlderFile) {
  kivo::testing::TempDir dir;
  // The old content isn't gzip data, so the text decoded below can only come from the new write.
  write_bytes(dir / "metadata.json.gz", std::string(100000, 'x'));
  PipelineResult result;
  ASSERT_TRUE(write_cache_metadata(dir.path(), result));
  EXPECT_EQ(test::command_output("gzip -dc < " + test::shell_quoted(dir / "metadata.json.gz")),
            analysis_to_json(result));
}

TEST(CacheMetadata, ReportsAFolderThatCannotBeCreated) {
  kivo::testing::TempDir dir;
  // A regular file stands where a parent folder is needed, so creating "song" beneath it fails and
  // the system's error text is expected unchanged.
  write_bytes(dir / "plain-file", "x");
  const auto written = write_cache_metadata(dir / "plain-file" / "song", sample_result());
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Not a directory");
}

TEST(BeatChroma, RoundTripsExactly) {
  kivo::testing::TempDir dir;
  analysis::BeatChromaMatrix rows(3);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Each cell gets a different value, so swapped rows or columns would show. Fractions such as
    // 1/3 would also change if narrowed to float, and the first cell is 1.0 for the byte check
    // below.
    for (std::size_t pc = 0; pc < 12; ++pc) rows[i][pc] = 1.0 / (1.0 + static_cast<double>(i * 12 + pc));
  }
  rows[2] = {};  // a silent beat
  rows[1][5] = -0.0;
  const auto folder = dir / "nested" / "song";
  ASSERT_TRUE(write_beat_chroma(folder, rows));

  const auto bytes = read_bytes(folder / "beat_chroma.bin");
  // An 8-byte count, then 12 doubles of 8 bytes for each row: 296 bytes for three rows.
  ASSERT_EQ(bytes.size(), 8u + 96u * 3u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x03\0\0\0\0\0\0\0", 8));
  EXPECT_EQ(bytes.substr(8, 8), std::string("\0\0\0\0\0\0\xf0\x3f", 8));  // 1.0, little-endian

  const auto read = read_beat_chroma(folder);
  ASSERT_TRUE(read) << read.error();
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ(**read, rows);
  // -0.0 == 0.0 holds, so the matrix comparison above can't tell whether the sign survived.
  EXPECT_TRUE(std::signbit((**read)[1][5]));
}

TEST(BeatChroma, EmptyMatrixWritesNothing) {
  kivo::testing::TempDir dir;
  const auto folder = dir / "song";
  ASSERT_TRUE(write_beat_chroma(folder, {}));
  // Success with an empty matrix doesn't even create the folder, and reading from the missing
  // folder is then "no value", not an error.
  EXPECT_FALSE(std::filesystem::exists(folder));
  const auto read = read_beat_chroma(folder);
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->has_value());

  // An earlier file stays as it was.
  const analysis::BeatChromaMatrix old_rows(2, analysis::BeatChromaRow{0.5});
  ASSERT_TRUE(write_beat_chroma(folder, old_rows));
  // Writing an empty matrix therefore doesn't clear stored rows; remove_beat_chroma does that.
  ASSERT_TRUE(write_beat_chroma(folder, {}));
  EXPECT_EQ(read_beat_chroma(folder).value(), old_rows);
}

TEST(BeatChroma, ReadsFilesOfEveryLength) {
  // The file size must equal 8 + 96 * count exactly, in both directions. A file with count 0 still
  // reads as a matrix, with no rows, unlike a missing file. In the wrapping case the count is 2^59
  // + 2, and 96 * 2^59 is 3 * 2^64, which vanishes in 64 bits and leaves 200; the expected message
  // shows the full product.
  const struct {
    const char* name;
    std::string image;
    std::size_t rows;   // when it reads
    const char* error;  // when it fails
  } cases[] = {
      {"no rows", beat_chroma_image(0, 8), 0, nullptr},
      {"two rows", beat_chroma_image(2, 200), 2, nullptr},
      {"empty file", "", 0, "beat_chroma.bin truncated: 0 bytes (need at least 8)"},
      {"seven bytes", std::string(7, '\x01'), 0, "beat_chroma.bin truncated: 7 bytes (need at least 8)"},
      {"count too large", beat_chroma_image(3, 200), 0,
       "beat_chroma.bin length mismatch: got 200 bytes, expected 296 (n_beats=3)"},
      {"count too small", beat_chroma_image(1, 200), 0,
       "beat_chroma.bin length mismatch: got 200 bytes, expected 104 (n_beats=1)"},
      // 8 + 96 n wraps to 200 in 64 bits for this count; it must not be taken for two rows.
      {"count that wraps", beat_chroma_image(0x0800000000000002ull, 200), 0,
       "beat_chroma.bin length mismatch: got 200 bytes, expected 55340232221128655048 "
       "(n_beats=576460752303423490)"},
  };
  for (const auto& c : cases) {
    kivo::testing::TempDir dir;
    write_bytes(dir / "beat_chroma.bin", c.image);
    const auto read = read_beat_chroma(dir.path());
    if (c.error != nullptr) {
      ASSERT_FALSE(read) << c.name;
      EXPECT_EQ(read.error(), c.error) << c.name;
    } else {
      ASSERT_TRUE(read) << c.name << ": " << read.error();
      ASSERT_TRUE(read->has_value()) << c.name;
      EXPECT_EQ((*read)->size(), c.rows) << c.name;
    }
  }
}

TEST(BeatChroma, UnreadableFileIsAnError) {
  kivo::testing::TempDir dir;
  // A directory under the file's name exists but can't be read as a file, and this must not be
  // reported as a missing file.
  std::filesystem::create_directory(dir / "beat_chroma.bin");
  const auto read = read_beat_chroma(dir.path());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "Is a directory");
}

// There is no timeout here: a read that waited on one of these files would hang the test instead
// of failing it.
TEST(BeatChroma, SpecialFileIsRefusedWithoutWaiting) {
  for (const auto& special : test::special_file_kinds()) {
    kivo::testing::TempDir dir;
    ASSERT_TRUE(test::make_special_file(dir / "beat_chroma.bin", special.kind));
    const auto read = read_beat_chroma(dir.path());
    ASSERT_FALSE(read) << special.kind;
    EXPECT_EQ(read.error(), special.text) << special.kind;
  }
}

TEST(BeatChroma, RemoveDeletesOnlyWhatIsThere) {
  kivo::testing::TempDir dir;
  // Removing is also a success when the file or the whole folder is missing, so callers need no
  // check beforehand.
  ASSERT_TRUE(remove_beat_chroma(dir.path()));
  ASSERT_TRUE(remove_beat_chroma(dir / "no such folder"));

  // One row is the least that creates a file, since an empty matrix writes nothing.
  ASSERT_TRUE(write_beat_chroma(dir.path(), analysis::BeatChromaMatrix(1)));
  ASSERT_TRUE(remove_beat_chroma(dir.path()));
  EXPECT_FALSE(std::filesystem::exists(dir / "beat_chroma.bin"));
  EXPECT_FALSE(read_beat_chroma(dir.path()).value().has_value());
}

}  // namespace
}  // namespace kivo::core
