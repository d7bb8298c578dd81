/*
 * Writes 16-bit stereo FLAC files into temporary folders and reads them back to check samples,
 * stream header, seek table and error texts. Samples come back through decode_audio_file, while
 * the header and seek table are read with libFLAC's metadata functions and whole files are
 * verified by the flac tool, so the writer is not judged by the project's own decoder alone. The
 * last test covers save_stems, which puts two such files into one folder.
 */
#include <FLAC/metadata.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio_fixtures.hpp"
#include "kivo/core/audio_decode.hpp"
#include "kivo/core/flac_writer.hpp"
#include "kivo/testing/paths.hpp"

namespace kivo::core {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct SeekTable {
  std::vector<FLAC__uint64> sample_numbers;
};

// Returns nullopt if the file cannot be opened as FLAC or has no seek table block, and an empty
// list if the block exists but has no points.
std::optional<SeekTable> read_seek_table(const std::filesystem::path& path) {
  std::optional<SeekTable> table;
  FLAC__Metadata_SimpleIterator* it = FLAC__metadata_simple_iterator_new();
  if (FLAC__metadata_simple_iterator_init(it, path.c_str(), true, false)) {
    do {
      // In a do-while loop, continue jumps to the condition, so the iterator still moves on to the
      // next block.
      if (FLAC__metadata_simple_iterator_get_block_type(it) != FLAC__METADATA_TYPE_SEEKTABLE) continue;
      // The iterator hands out a copy of the block that the caller owns, hence the delete after
      // the points are read.
      FLAC__StreamMetadata* block = FLAC__metadata_simple_iterator_get_block(it);
      table.emplace();
      for (unsigned i = 0; i < block->data.seek_table.num_points; ++i) {
        table->sample_numbers.push_back(block->data.seek_table.points[i].sample_number);
      }
      FLAC__metadata_object_delete(block);
    } while (FLAC__metadata_simple_iterator_next(it));
  }
  FLAC__metadata_simple_iterator_delete(it);
  return table;
}

// Each written sample reads back as its 16-bit value / 32768 (full scale is ±32767).
TEST(WriteFlacStereo16, ConvertsRoundsAndReadsBackSampleExact) {
  struct Case {
    double sample;
    int written;
  };
  // The writer scales by 32767 and rounds halves away from zero: 0.5 gives 16383.5 and so 16384,
  // and 0.25 gives 8191.75 and so 8192. The last two small values lie on either side of half a
  // step: -0.0000153 gives -0.501 and so -1, 0.0000152 gives 0.498 and so 0. Values beyond full
  // scale and infinities are clipped, and NaN becomes silence.
  const std::vector<Case> cases = {
      {1.5, 32767},   {-1.5, -32767},  {1.0, 32767}, {-1.0, -32767},   {0.5, 16384},
      {-0.5, -16384}, {kNaN, 0},       {1e-5, 0},    {-1e-5, 0},       {0.25, 8192},
      {kInf, 32767},  {-kInf, -32767}, {0.0, 0},     {-0.0000153, -1}, {0.0000152, 0},
  };
  std::vector<double> left;
  std::vector<double> right;
  for (const Case& c : cases) {
    left.push_back(c.sample);
    // The mirrored right channel shows that rounding and clipping are symmetric, and that the
    // channels are not swapped.
    right.push_back(-c.sample);
  }
  kivo::testing::TempDir dir;
  ASSERT_TRUE(write_flac_stereo16(dir / "a.flac", left, right, 44100));

  auto decoded = decode_audio_file(dir / "a.flac");
  ASSERT_TRUE(decoded) << decoded.error().display_text();
  EXPECT_EQ(decoded->sample_rate, 44100u);
  ASSERT_EQ(decoded->left.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Exact comparison works because a 16-bit value divided by 32768 fits a float without
    // rounding. Full scale therefore reads back as 32767 / 32768, slightly below 1.0.
    EXPECT_EQ(decoded->left[i], static_cast<float>(cases[i].written / 32768.0)) << "sample " << cases[i].sample;
    EXPECT_EQ(decoded->right[i], static_cast<float>(-cases[i].written / 32768.0)) << "sample " << -cases[i].sample;
  }
  // The tool decodes the whole file and compares the audio with the stored MD5.
  EXPECT_TRUE(test::run_tool({"flac", "-t", "-s", (dir / "a.flac").string()}));
}

// 25 s at 8000 Hz: 4096-sample blocks, exact total, MD5 and a filled seek point per 10 s.
TEST(WriteFlacStereo16, WritesTheStreamParametersAndSeekTable) {
  const std::uint32_t rate = 8000;
  const auto left = test::sine(440, rate, 25 * rate);
  // Ten samples shorter than the left channel, so the file must end at 200000 - 10 = 199990
  // samples.
  const auto right = test::sine(660, rate, 25 * rate - 10);
  kivo::testing::TempDir dir;
  ASSERT_TRUE(write_flac_stereo16(dir / "a.flac", left, right, rate));

  FLAC__StreamMetadata info;
  ASSERT_TRUE(FLAC__metadata_get_streaminfo((dir / "a.flac").c_str(), &info));
  EXPECT_EQ(info.data.stream_info.channels, 2u);
  EXPECT_EQ(info.data.stream_info.bits_per_sample, 16u);
  EXPECT_EQ(info.data.stream_info.sample_rate, rate);
  // The final block has only 199990 - 48 * 4096 = 3382 samples, but the FLAC header leaves the
  // last block out of its minimum.
  EXPECT_EQ(info.data.stream_info.min_blocksize, 4096u);
  EXPECT_EQ(info.data.stream_info.max_blocksize, 4096u);
  EXPECT_EQ(info.data.stream_info.total_samples, 25u * rate - 10);
  const auto& md5 = info.data.stream_info.md5sum;
  // In a FLAC header an MD5 of all zero bytes means that no checksum was recorded.
  EXPECT_TRUE(std::any_of(std::begin(md5), std::end(md5), [](FLAC__byte b) { return b != 0; }));

  const auto table = read_seek_table(dir / "a.flac");
  ASSERT_TRUE(table.has_value());
  ASSERT_EQ(table->sample_numbers.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const FLAC__uint64 point = table->sample_numbers[i];
    // A placeholder is a point that was reserved but never filled in while encoding.
    EXPECT_NE(point, FLAC__STREAM_METADATA_SEEKPOINT_PLACEHOLDER);
    // A point names the first sample of the block that contains its target time. For 10 s the
    // target is sample 80000, in block 19, so the point is 19 * 4096 = 77824, and the next block
    // starts past the target at 81920.
    EXPECT_EQ(point % 4096, 0u);
    EXPECT_LE(point, i * 10 * rate);
    EXPECT_GT(point + 4096, i * 10 * rate);
  }
  EXPECT_TRUE(test::run_tool({"flac", "-t", "-s", (dir / "a.flac").string()}));

  auto decoded = decode_audio_file(dir / "a.flac");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->left.size(), 25u * rate - 10);  // the longer channel is cut
}

TEST(WriteFlacStereo16, ReplacesFilesAndCreatesFolders) {
  kivo::testing::TempDir dir;
  const auto path = dir / "song" / "cache" / "original.flac";
  ASSERT_TRUE(write_flac_stereo16(path, std::vector<double>(5000, 0.5), std::vector<double>(5000, 0.5), 44100));
  // The second file is much shorter than the first, so leftover audio from the 5000 samples would
  // show in the comparison of the whole channel.
  ASSERT_TRUE(write_flac_stereo16(path, std::vector<double>(100, -0.5), std::vector<double>(100, -0.5), 44100));
  auto decoded = decode_audio_file(path);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->left, std::vector<float>(100, -16384 / 32768.0f));

  // Empty channels are valid input for the writer and give a readable header with zero samples; it
  // is the decoder that refuses such a file.
  ASSERT_TRUE(write_flac_stereo16(dir / "empty.flac", {}, {}, 44100));
  FLAC__StreamMetadata info;
  ASSERT_TRUE(FLAC__metadata_get_streaminfo((dir / "empty.flac").c_str(), &info));
  EXPECT_EQ(info.data.stream_info.total_samples, 0u);
  EXPECT_EQ(decode_audio_file(dir / "empty.flac").error().display_text(), "audio decode failed: decoded zero frames");
}

TEST(WriteFlacStereo16, ReportsIoAndEncodeFailures) {
  kivo::testing::TempDir dir;
  test::write_wav(dir / "plain_file", test::WavFormat::S16, 1, 8000, std::vector<double>(10, 0));
  std::filesystem::create_directory(dir / "folder.flac");
  const std::vector<double> noise = [] {
    std::vector<double> out(200000);
    std::uint32_t state = 1;
    // The assignment inside the cast advances the generator, whose 32-bit state wraps around.
    // Dividing by 2^32 gives a value in [0, 1), so the noise lies in [-0.5, 0.5) and is never
    // clipped.
    for (double& x : out) x = static_cast<double>(state = state * 1664525u + 1013904223u) / 4294967296.0 - 0.5;
    return out;
  }();

  struct Case {
    std::filesystem::path path;
    std::string expected;  // prefix
  };
  // The first path needs a folder below a plain file, and the second names an existing folder.
  // Writes to /dev/full fail with a full-disk error, so the text expected for it shows that the
  // path was refused for its kind and not after a write.
  const std::vector<Case> cases = {
      {dir / "plain_file" / "a.flac", "audio io error: Not a directory"},
      {dir / "folder.flac", "audio io error: Is a directory"},
      // A device is never written into, nor replaced by a file.
      {"/dev/full", "audio io error: not a regular file: a character device"},
  };
  for (const Case& c : cases) {
    auto written = write_flac_stereo16(c.path, noise, noise, 44100);
    ASSERT_FALSE(written) << c.path;
    EXPECT_TRUE(written.error().starts_with(c.expected)) << c.path << ": " << written.error();
  }
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
  EXPECT_FALSE(std::filesystem::exists("/dev/full.tmp"));
  // Zero is no valid rate, and the other two do not fit the 20 bits that the FLAC header has for
  // the sample rate.
  for (std::uint32_t rate : {0u, 2000000u, 4000000000u}) {
    auto written = write_flac_stereo16(dir / "rate.flac", noise, noise, rate);
    ASSERT_FALSE(written) << rate;
    EXPECT_EQ(written.error(),
              "audio encode failed: create flac writer: FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_SAMPLE_RATE")
        << rate;
  }
}

TEST(SaveStems, WritesVocalsThenInstrumental) {
  kivo::testing::TempDir dir;
  // The order is vocals left, vocals right, instrumental left, instrumental right. All four values
  // differ, so a swapped file or channel changes the samples read back.
  analysis::Stems stems{std::vector<double>(300, 0.5), std::vector<double>(300, -0.5), std::vector<double>(300, 0.25),
                        std::vector<double>(300, -0.25)};
  ASSERT_TRUE(save_stems(dir / "new" / "cache", stems, 44100));
  auto vocals = decode_audio_file(dir / "new" / "cache" / "vocals.flac");
  auto instrumental = decode_audio_file(dir / "new" / "cache" / "instrumental.flac");
  ASSERT_TRUE(vocals && instrumental);
  EXPECT_EQ(vocals->right, std::vector<float>(300, -16384 / 32768.0f));
  EXPECT_EQ(instrumental->left, std::vector<float>(300, 8192 / 32768.0f));

  // A failed vocals file stops before the instrumental one.
  std::filesystem::create_directory(dir / "blocked");
  std::filesystem::create_directory(dir / "blocked" / "vocals.flac");
  auto blocked = save_stems(dir / "blocked", stems, 44100);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "audio io error: Is a directory");
  EXPECT_FALSE(std::filesystem::exists(dir / "blocked" / "instrumental.flac"));

  // The folder itself failing gives the operating system's bare message.
  test::write_wav(dir / "plain_file", test::WavFormat::S16, 1, 8000, std::vector<double>(10, 0));
  auto no_dir = save_stems(dir / "plain_file" / "cache", stems, 44100);
  ASSERT_FALSE(no_dir);
  // Unlike the failed file above, this message has no "audio io error: " in front.
  EXPECT_EQ(no_dir.error(), "Not a directory");
}

}  // namespace
}  // namespace kivo::core
