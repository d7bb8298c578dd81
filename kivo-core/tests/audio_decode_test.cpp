/*
 * Runs decode_audio_file and the loaders built on it against real files, made on the spot in a
 * temporary folder by the WAV helpers, ffmpeg or write_flac_stereo16. The tests cover formats,
 * exact sample values, damaged and cut files, refused inputs, streams that change their rate, and
 * error texts. Several of them patch bytes of a good file to reach a state no encoder would write.
 * Tones of different pitch per channel or part show whether channels were swapped or a part plays
 * at the wrong speed.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <climits>
#include <fstream>

#include "audio_decode_guard.hpp"
#include "audio_fixtures.hpp"
#include "kivo/core/audio_decode.hpp"
#include "kivo/core/flac_writer.hpp"
#include "kivo/core/resample.hpp"
#include "kivo/log/capture.hpp"
#include "kivo/testing/paths.hpp"
#include "non_regular_files.hpp"

namespace kivo::core {
namespace {

using test::WavFormat;

// The stream is a temporary, so the file is flushed and closed by the end of the statement.
void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Keeps the leading part of the file, rounded down to a whole byte.
void truncate_to(const std::filesystem::path& path, double fraction) {
  const auto size = std::filesystem::file_size(path);
  std::filesystem::resize_file(path, static_cast<std::uintmax_t>(static_cast<double>(size) * fraction));
}

// A file that decodes gives "(decoded)", so a test that expects an error fails with a readable
// text instead of reading an error that is not there.
std::string decode_error_text(const std::filesystem::path& path) {
  auto decoded = decode_audio_file(path);
  return decoded ? std::string("(decoded)") : decoded.error().display_text();
}

// One encoded fixture: a one-second tone (1000 Hz left, 1500 Hz right) converted by ffmpeg.
struct FormatCase {
  const char* name;
  const char* file;
  std::vector<std::string> codec;  // ffmpeg output options
  // Serves as source rate, expected decoded rate and, as the tone lasts one second, expected frame
  // count.
  std::uint32_t rate;
  // Encodes to one channel, which the decoder must return in both left and right.
  bool mono;
  std::size_t length_tolerance;  // frames the codec may add or lose
};

// GoogleTest finds this by its name and prints the case name instead of the struct's raw bytes.
void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class DecodesEveryFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DecodesEveryFormat, ToTheRightLengthRateAndTones) {
  const FormatCase& c = GetParam();
  kivo::testing::TempDir dir;
  // A mono case has the same tone on both sides, so mixing down to one channel cannot blend two
  // pitches.
  test::write_tone_wav(dir / "source.wav", c.rate, c.rate, 1000, c.mono ? 1000 : 1500);
  std::vector<std::string> args = {"-i", (dir / "source.wav").string()};
  args.insert(args.end(), c.codec.begin(), c.codec.end());
  if (c.mono) args.insert(args.end(), {"-ac", "1"});
  args.push_back((dir / c.file).string());
  // Stops here if ffmpeg fails, so a missing encoder is not mistaken for a decoder error.
  ASSERT_TRUE(test::run_ffmpeg(args)) << "ffmpeg could not make " << c.file;

  auto decoded = decode_audio_file(dir / c.file);
  ASSERT_TRUE(decoded) << decoded.error().display_text();
  EXPECT_EQ(decoded->sample_rate, c.rate);
  ASSERT_EQ(decoded->left.size(), decoded->right.size());
  // A tolerance of 0 demands the exact count. The mp2 case with 1152 accepts 46848 to 49152
  // frames.
  EXPECT_NEAR(static_cast<double>(decoded->left.size()), c.rate, static_cast<double>(c.length_tolerance));
  EXPECT_NEAR(test::estimate_frequency(decoded->left, c.rate), 1000, 2);
  if (c.mono) {
    EXPECT_EQ(decoded->left, decoded->right);
  } else {
    // The right channel has its own pitch, so swapped or mixed channels would fail.
    EXPECT_NEAR(test::estimate_frequency(decoded->right, c.rate), 1500, 3);
  }
}

// The name becomes part of the test's name, where GoogleTest allows only letters, digits and
// underscores, and it must be unique. File names may repeat, since each test has its own folder.
INSTANTIATE_TEST_SUITE_P(
    Formats, DecodesEveryFormat,
    ::testing::Values(FormatCase{"wav_s16", "a.wav", {"-c:a", "pcm_s16le"}, 44100, false, 0},
                      FormatCase{"wav_u8_mono", "a.wav", {"-c:a", "pcm_u8"}, 22050, true, 0},
                      FormatCase{"wav_s24", "a.wav", {"-c:a", "pcm_s24le"}, 96000, false, 0},
                      FormatCase{"wav_s32", "a.wav", {"-c:a", "pcm_s32le"}, 48000, false, 0},
                      FormatCase{"wav_f64", "a.wav", {"-c:a", "pcm_f64le"}, 44100, false, 0},
                      FormatCase{"wav_alaw", "a.wav", {"-c:a", "pcm_alaw"}, 8000, false, 0},
                      FormatCase{"wav_mulaw_mono", "a.wav", {"-c:a", "pcm_mulaw"}, 8000, true, 0},
                      FormatCase{"wav_ima_adpcm", "a.wav", {"-c:a", "adpcm_ima_wav"}, 44100, false, 1024},
                      FormatCase{"wav_ms_adpcm", "a.wav", {"-c:a", "adpcm_ms"}, 44100, false, 1024},
                      FormatCase{"aiff_s16", "a.aiff", {"-c:a", "pcm_s16be"}, 44100, false, 0},
                      FormatCase{"aifc_ima_adpcm", "a.aiff", {"-c:a", "adpcm_ima_qt"}, 44100, false, 64},
                      FormatCase{"caf_s24", "a.caf", {"-c:a", "pcm_s24be"}, 48000, false, 0},
                      FormatCase{"caf_alac", "a.caf", {"-c:a", "alac"}, 44100, false, 0},
                      FormatCase{"flac", "a.flac", {"-c:a", "flac"}, 44100, false, 0},
                      FormatCase{"flac_mono", "a.flac", {"-c:a", "flac"}, 48000, true, 0},
                      FormatCase{"ogg_flac", "a.oga", {"-c:a", "flac"}, 44100, false, 0},
                      FormatCase{"mkv_flac", "a.mkv", {"-c:a", "flac"}, 44100, false, 0},
                      FormatCase{"mp3", "a.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}, 44100, false, 0},
                      FormatCase{"mp3_mono", "a.mp3", {"-c:a", "libmp3lame"}, 48000, true, 0},
                      FormatCase{"mp2", "a.mp2", {"-c:a", "mp2"}, 48000, false, 1152},
                      FormatCase{"adts_aac", "a.aac", {"-c:a", "aac"}, 44100, false, 2048},
                      FormatCase{"m4a_aac", "a.m4a", {"-c:a", "aac"}, 44100, false, 0},
                      FormatCase{"m4a_alac", "a.m4a", {"-c:a", "alac"}, 44100, false, 0},
                      FormatCase{"ogg_vorbis", "a.ogg", {"-c:a", "libvorbis"}, 44100, false, 256},
                      FormatCase{"webm_vorbis", "a.webm", {"-c:a", "libvorbis"}, 44100, false, 1024},
                      FormatCase{"ogg_opus", "a.opus", {"-c:a", "libopus"}, 48000, false, 0},
                      FormatCase{"webm_opus", "a.webm", {"-c:a", "libopus"}, 48000, false, 0}),
    [](const ::testing::TestParamInfo<FormatCase>& row) { return std::string(row.param.name); });

// Integer and float samples become full-scale floats exactly; floats are not clipped.
struct ConversionCase {
  const char* name;
  WavFormat format;
  // Values in the units of the file's own sample format, not yet scaled.
  std::vector<double> stored;
  std::vector<float> expected;
};

void PrintTo(const ConversionCase& c, std::ostream* out) { *out << c.name; }

class ConvertsSamplesExactly : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ConvertsSamplesExactly, InBothChannelsOfAMonoFile) {
  const ConversionCase& c = GetParam();
  kivo::testing::TempDir dir;
  test::write_wav(dir / "a.wav", c.format, 1, 44100, c.stored);
  auto decoded = decode_audio_file(dir / "a.wav");
  ASSERT_TRUE(decoded) << decoded.error().display_text();
  // Exact comparison works because scaling an integer sample divides by a power of two, which adds
  // no rounding for these values.
  EXPECT_EQ(decoded->left, c.expected);
  EXPECT_EQ(decoded->right, c.expected);
}

// For u8, 128 is silence, so 255 becomes 127 / 128 = 0.9921875. The -1 in s32 becomes -1 / 2^31,
// the smallest step of that format. The float values 1.5 and -3 lie beyond full scale and must
// stay, and the double 0.1 is rounded to the nearest float.
INSTANTIATE_TEST_SUITE_P(
    Samples, ConvertsSamplesExactly,
    ::testing::Values(ConversionCase{"u8", WavFormat::U8, {0, 128, 255}, {-1.0f, 0.0f, 0.9921875f}},
                      ConversionCase{"s16", WavFormat::S16, {-32768, 16384, 32767}, {-1.0f, 0.5f, 32767 / 32768.0f}},
                      ConversionCase{"s24",
                                     WavFormat::S24,
                                     {-8388608, 4194304, 8388607},
                                     {-1.0f, 0.5f, static_cast<float>(8388607 / 8388608.0)}},
                      ConversionCase{"s32", WavFormat::S32, {INT_MIN, 1 << 30, -1}, {-1.0f, 0.5f, -0x1p-31f}},
                      ConversionCase{"f32_unclipped", WavFormat::F32, {1.5, -0.25, -3}, {1.5f, -0.25f, -3.0f}},
                      ConversionCase{"f64_narrowed", WavFormat::F64, {0.1, 2.0}, {0.1f, 2.0f}}),
    [](const ::testing::TestParamInfo<ConversionCase>& row) { return std::string(row.param.name); });

TEST(DecodeAudioFile, KeepsTheFirstTwoOfSixChannels) {
  kivo::testing::TempDir dir;
  std::vector<double> samples;
  for (int frame = 0; frame < 1000; ++frame) {
    // Each channel holds its own constant, 1000 to 6000. Mixing six channels down to two would
    // give other values than the plain 1000 and 2000 expected below.
    for (int channel = 0; channel < 6; ++channel) samples.push_back((channel + 1) * 1000);
  }
  test::write_wav(dir / "surround.wav", WavFormat::S16, 6, 48000, samples);
  auto decoded = decode_audio_file(dir / "surround.wav");
  ASSERT_TRUE(decoded) << decoded.error().display_text();
  EXPECT_EQ(decoded->left, std::vector<float>(1000, 1000 / 32768.0f));
  EXPECT_EQ(decoded->right, std::vector<float>(1000, 2000 / 32768.0f));
}

TEST(DecodeAudioFile, RecognisesContentUnderAnyName) {
  kivo::testing::TempDir dir;
  test::write_tone_wav(dir / "source.wav", 44100, 4410, 1000, 1500);
  ASSERT_TRUE(test::run_ffmpeg({"-i", (dir / "source.wav").string(), "-c:a", "flac", (dir / "a.flac").string()}));
  // Two of the copies carry the extension of another format, so they decode only if the content
  // decides.
  for (const char* name : {"no_extension", "wrong.mp3", "wrong.wav"}) {
    std::filesystem::copy_file(dir / "a.flac", dir / name);
    auto decoded = decode_audio_file(dir / name);
    ASSERT_TRUE(decoded) << name << ": " << decoded.error().display_text();
    EXPECT_EQ(decoded->left.size(), 4410u) << name;
  }
}

TEST(DecodeAudioFile, DecodesTheAudioBesideCoverArt) {
  kivo::testing::TempDir dir;
  test::write_tone_wav(dir / "source.wav", 44100, 44100, 1000, 1500);
  // One red 64x64 picture serves as the cover for all three containers.
  ASSERT_TRUE(test::run_ffmpeg(
      {"-f", "lavfi", "-i", "color=c=red:s=64x64:d=1", "-frames:v", "1", (dir / "cover.png").string()}));
  for (const auto& [file, codec] : std::vector<std::pair<std::string, std::string>>{
           {"art.mp3", "libmp3lame"}, {"art.m4a", "aac"}, {"art.flac", "flac"}}) {
    // The picture is mapped ahead of the audio, so the decoder has to choose its track by kind and
    // not simply take the first one written.
    ASSERT_TRUE(test::run_ffmpeg({"-i", (dir / "cover.png").string(), "-i", (dir / "source.wav").string(), "-map",
                                  "0:v", "-map", "1:a", "-c:v", "png", "-disposition:v", "attached_pic", "-c:a", codec,
                                  (dir / file).string()}))
        << file;
    auto decoded = decode_audio_file(dir / file);
    ASSERT_TRUE(decoded) << file << ": " << decoded.error().display_text();
    EXPECT_EQ(decoded->left.size(), 44100u) << file;
    EXPECT_NEAR(test::estimate_frequency(decoded->right, 44100), 1500, 3) << file;
  }
}

// A header that declares more than two hours is refused before anything is decoded.
TEST(DecodeAudioFile, RefusesADeclaredLengthOverTwoHours) {
  kivo::testing::TempDir dir;
  const auto tone = test::sine(1000, 44100, 2000);
  // The file really holds 2000 frames, so only the declared length can cause the refusal.
  ASSERT_TRUE(write_flac_stereo16(dir / "long.flac", tone, tone, 44100));
  {
    // The stream header's 36-bit total sample count ends the 8 bytes at offset 18; set it to
    // its largest value (about 18 days at 44,100 Hz).
    std::fstream file(dir / "long.flac", std::ios::in | std::ios::out | std::ios::binary);
    // Byte 21 is shared: its low four bits are the top of the sample count, while its high four
    // bits belong to the sample format and are kept.
    file.seekg(21);
    const int byte = file.get();
    // Reading moved the position on by one, and a file stream needs a seek between reading and
    // writing anyway.
    file.seekp(21);
    file.put(static_cast<char>((byte & 0xF0) | 0x0F));
    // Bytes 22 to 25 hold the other 32 bits of the count.
    for (int i = 0; i < 4; ++i) file.put(static_cast<char>(0xFF));
  }
  EXPECT_EQ(decode_error_text(dir / "long.flac"),
            "audio decode failed: audio longer than 317520000 frames (2 hours at 44100 Hz) refused");
}

TEST(DecodeAudioFile, SkipsOneCorruptPacketWithAWarning) {
  kivo::testing::TempDir dir;
  test::write_tone_wav(dir / "source.wav", 44100, 44100, 1000, 1500);
  ASSERT_TRUE(test::run_ffmpeg({"-i", (dir / "source.wav").string(), "-c:a", "flac", (dir / "a.flac").string()}));
  {
    std::fstream file(dir / "a.flac", std::ios::in | std::ios::out | std::ios::binary);
    // The middle lies well past the header, so the file still opens as FLAC and only audio data is
    // hit.
    const auto middle = static_cast<std::streamoff>(std::filesystem::file_size(dir / "a.flac") / 2);
    file.seekp(middle);
    // Overwrites bytes in place, so the length of the file and the position of all later data stay
    // the same.
    for (int i = 0; i < 40; ++i) file.put(static_cast<char>(0x5A ^ i));
  }
  // Must exist before decoding starts, or the warning would not be caught.
  log::ScopedCapture capture;
  auto decoded = decode_audio_file(dir / "a.flac");
  ASSERT_TRUE(decoded) << decoded.error().display_text();
  // The damaged packet's frames are missing from the result and not replaced by silence.
  EXPECT_LT(decoded->left.size(), 44100u);
  // The damage sits near the middle, at roughly 22050 frames, so more than 30000 shows that
  // decoding went on behind it.
  EXPECT_GT(decoded->left.size(), 30000u);
  EXPECT_EQ(decoded->left.size(), decoded->right.size());
  int warnings = 0;
  for (const auto& record : capture.records()) {
    // Other log records are let through uncounted, so unrelated messages do not break the test.
    if (record.target == "kivo_core::audio_io" && record.level == log::Level::Warn &&
        record.message.starts_with("ffmpeg decode error (skipping packet): ")) {
      ++warnings;
    }
  }
  // Exactly one: the damage must be reported, and must not spoil the packets after it.
  EXPECT_EQ(warnings, 1);
}

TEST(DecodeAudioFile, ReadsATruncatedStreamUpToItsEnd) {
  kivo::testing::TempDir dir;
  // The 2 * 44100 values are read as interleaved stereo, which makes 44100 frames.
  test::write_wav(dir / "a.wav", WavFormat::S16, 2, 44100, test::sine(1000, 44100, 2 * 44100));
  truncate_to(dir / "a.wav", 0.5);
  auto wav = decode_audio_file(dir / "a.wav");
  ASSERT_TRUE(wav) << wav.error().display_text();
  // The header takes 44 bytes and a 16-bit stereo frame 4. The whole file has 44 + 176400 = 176444
  // bytes, half of it is 88222, and (88222 - 44) / 4 gives 22044 whole frames.
  EXPECT_EQ(wav->left.size(), (std::filesystem::file_size(dir / "a.wav") - 44) / 4);

  test::write_tone_wav(dir / "source.wav", 44100, 44100, 1000, 1500);
  ASSERT_TRUE(test::run_ffmpeg({"-i", (dir / "source.wav").string(), "-c:a", "flac", (dir / "a.flac").string()}));
  truncate_to(dir / "a.flac", 0.6);
  auto flac = decode_audio_file(dir / "a.flac");
  ASSERT_TRUE(flac) << flac.error().display_text();
  // FLAC frames vary in size, so cutting at 60 percent of the bytes does not give an exact frame
  // count, and the bounds are loose.
  EXPECT_GT(flac->left.size(), 10000u);
  EXPECT_LT(flac->left.size(), 44100u);
}

TEST(DecodeAudioFile, OnlyTheFirstKnownTrackIsTried) {
  kivo::testing::TempDir dir;
  test::write_tone_wav(dir / "source.wav", 44100, 4410, 1000, 1500);
  const std::string source = (dir / "source.wav").string();
  // The second track is Vorbis, which the decoder can read. The error must name wavpack all the
  // same, which shows that it did not move on to the next track.
  ASSERT_TRUE(test::run_ffmpeg({"-i", source, "-i", source, "-map", "0:a", "-map", "1:a", "-c:a:0", "wavpack", "-c:a:1",
                                "libvorbis", (dir / "two.mkv").string()}));
  EXPECT_EQ(decode_error_text(dir / "two.mkv"),
            "audio decode failed: create decoder: no decoder registered for codec wavpack");

  // The first track is reduced to mono while the second stays stereo with different tones, so
  // equal channels tell which of the two was decoded.
  ASSERT_TRUE(test::run_ffmpeg({"-i", source, "-i", source, "-map", "0:a", "-map", "1:a", "-c:a:0", "flac", "-c:a:1",
                                "libvorbis", "-ac:a:0", "1", (dir / "flac_first.mkv").string()}));
  auto decoded = decode_audio_file(dir / "flac_first.mkv");
  ASSERT_TRUE(decoded) << decoded.error().display_text();
  EXPECT_EQ(decoded->left, decoded->right);  // the mono FLAC track, not the stereo Vorbis one
  EXPECT_EQ(decoded->left.size(), 4410u);
}

// Each bad input fails with its error form, and nothing the file names is ever read.
TEST(DecodeAudioFile, RefusesBadInputsWithTheirErrorForms) {
  kivo::testing::TempDir dir;
  test::write_tone_wav(dir / "real.wav", 44100, 4410, 1000, 1500);
  // A valid file for the playlists below to name. If one of them were followed, the result would
  // be "(decoded)" instead of an error.
  const std::string real = (dir / "real.wav").string();

  write_text(dir / "empty.wav", "");
  write_text(dir / "text.mp3", "This is not a song, just a few lines of text.\nSecond line.\n");
  write_text(dir / "list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" + real + "\n#EXT-X-ENDLIST\n");
  // The same playlist under an audio name must be recognised by its content.
  std::filesystem::copy_file(dir / "list.m3u8", dir / "playlist.mp3");
  write_text(dir / "concat.wav", "ffconcat version 1.0\nfile '" + real + "'\n");
  // A correct header with no samples behind it: the file opens, but there is nothing to decode.
  test::write_wav(dir / "header_only.wav", WavFormat::S16, 2, 44100, {});
  ASSERT_TRUE(test::run_ffmpeg({"-i", real, "-c:a", "aac", (dir / "cut.m4a").string()}));
  // ffmpeg normally writes the index of an M4A file at its end, so the first half alone cannot be
  // opened.
  truncate_to(dir / "cut.m4a", 0.5);
  ASSERT_TRUE(test::run_ffmpeg(
      {"-f", "lavfi", "-i", "color=c=black:s=16x16:d=0.2", "-c:v", "ffv1", (dir / "video.mkv").string()}));
  std::filesystem::create_directory(dir / "folder.wav");

  struct Case {
    const char* file;
    // Only the start is compared, because what follows "probe: " may be the library's own wording.
    std::string expected_prefix;
  };
  const std::vector<Case> cases = {
      {"missing.wav", "audio io error: No such file or directory"},
      {"folder.wav", "audio io error: Is a directory"},
      {"empty.wav", "audio decode failed: probe: "},
      {"text.mp3", "audio decode failed: probe: "},
      {"list.m3u8", "audio decode failed: probe: Unsupported(\"hls\")"},
      {"playlist.mp3", "audio decode failed: probe: Unsupported(\"hls\")"},
      {"concat.wav", "audio decode failed: probe: Unsupported(\"concat\")"},
      {"header_only.wav", "audio decode failed: decoded zero frames"},
      {"cut.m4a", "audio decode failed: probe: "},
      {"video.mkv", "audio decode failed: no decodable audio track"},
  };
  for (const Case& c : cases) {
    const std::string text = decode_error_text(dir / c.file);
    EXPECT_TRUE(text.starts_with(c.expected_prefix)) << c.file << ": " << text;
  }
  // Here the whole text is compared, so nothing such as the path may be added after it.
  EXPECT_EQ(decode_error_text(dir / "missing.wav"), "audio io error: No such file or directory");
  // load_audio_f64 must pass the decoder's error on as the same display text.
  EXPECT_EQ(load_audio_f64(dir / "header_only.wav").error(), "audio decode failed: decoded zero frames");
}

// Two files of one codec at different rates, joined byte for byte as streams get joined in the
// wild: a first part of 500 Hz, then one of 1000 Hz, one second each.
struct RateChangeCase {
  const char* name;
  const char* extension;
  std::vector<std::string> codec;  // ffmpeg output options
  std::uint32_t first_rate;
  std::uint32_t second_rate;
};

void PrintTo(const RateChangeCase& c, std::ostream* out) { *out << c.name; }

class RateChangingStreams : public ::testing::TestWithParam<RateChangeCase> {};

// Encodes both parts, joins their bytes, and checks length and pitch on each side of the join.
// Pitch alone shows a wrong speed: a 22050 Hz part played at 44100 Hz would sound at 1000 Hz
// instead of 500.
TEST_P(RateChangingStreams, KeepEveryStretchAtItsOwnSpeed) {
  const RateChangeCase& c = GetParam();
  kivo::testing::TempDir dir;
  const auto joined = dir / (std::string("joined") + c.extension);
  std::ofstream out(joined, std::ios::binary);
  for (const auto& [frequency, rate] : {std::pair{500, c.first_rate}, std::pair{1000, c.second_rate}}) {
    // The two rates of a case differ, so the parts do not overwrite each other.
    const auto part = dir / (std::to_string(rate) + c.extension);
    std::vector<std::string> args = {"-f", "lavfi", "-i",
                                     fmt::format("sine=frequency={}:sample_rate={}:duration=1", frequency, rate)};
    args.insert(args.end(), c.codec.begin(), c.codec.end());
    args.push_back(part.string());
    ASSERT_TRUE(test::run_ffmpeg(args)) << part;
    std::ifstream in(part, std::ios::binary);
    // Copies the encoded bytes as they are; the second part begins right behind the first, with
    // its own headers if the format has them.
    out << in.rdbuf();
  }
  // Flushes the joined file, which would otherwise still be partly in the buffer when it is
  // decoded.
  out.close();

  // The highest rate is expected, wherever in the file it occurs.
  const std::uint32_t rate = std::max(c.first_rate, c.second_rate);
  auto decoded = decode_audio_file(joined);
  ASSERT_TRUE(decoded) << decoded.error().display_text();
  EXPECT_EQ(decoded->sample_rate, rate);
  ASSERT_EQ(decoded->left.size(), decoded->right.size());
  // Each part keeps its encoder's delay and padding (no gapless header in the middle).
  const double tolerance = 0.15;
  // For 22050 then 44100 Hz this means 88200 frames, give or take 6615. Left unconverted, the
  // parts would come to about 66150 and fail.
  EXPECT_NEAR(static_cast<double>(decoded->left.size()), 2.0 * rate, tolerance * rate);
  // Both parts last about a second, so after the join each fills about one half.
  const std::size_t half = decoded->left.size() / 2;
  const auto samples = std::span<const float>(decoded->left);
  EXPECT_NEAR(test::estimate_frequency(samples.first(half), rate), 500, 5);
  EXPECT_NEAR(test::estimate_frequency(samples.subspan(half), rate), 1000, 10);

  // The full loading path must keep both parts' speed too, including when the joined rate of 48000
  // Hz is converted once more.
  auto at_44k = load_audio_44k(joined);
  ASSERT_TRUE(at_44k) << at_44k.error().display_text();
  EXPECT_NEAR(static_cast<double>(at_44k->left.size()), 2.0 * 44100, tolerance * 44100);
  EXPECT_NEAR(test::estimate_frequency(std::span<const double>(at_44k->left).first(at_44k->left.size() / 2), 44100),
              500, 5);
}

// The rate rises in two cases and falls in one, so neither the first nor the last rate would be
// right for all. The MP3 options leave out the info frame and the ID3v2 tag, so audio frames of
// one rate are followed directly by those of the other.
INSTANTIATE_TEST_SUITE_P(
    Joined, RateChangingStreams,
    ::testing::Values(RateChangeCase{"mp3_22050_then_44100",
                                     ".mp3",
                                     {"-c:a", "libmp3lame", "-write_xing", "0", "-id3v2_version", "0"},
                                     22050,
                                     44100},
                      RateChangeCase{"chained_ogg_44100_then_22050", ".ogg", {"-c:a", "libvorbis"}, 44100, 22050},
                      RateChangeCase{"chained_ogg_16000_then_48000", ".ogg", {"-c:a", "libvorbis"}, 16000, 48000}),
    [](const ::testing::TestParamInfo<RateChangeCase>& row) { return std::string(row.param.name); });

// A FIFO or a link to a device, under an audio name, is refused at once: opening never waits
// for a writer and no endless device is read.
TEST(DecodeAudioFile, RefusesSpecialFilesWithoutWaiting) {
  kivo::testing::TempDir dir;
  for (const auto& special : test::special_file_kinds()) {
    for (const char* extension : {".mp3", ".flac", ".wav"}) {
      // The kind serves as file name, so each pairing of kind and extension gets its own path.
      const auto path = dir / (special.kind + extension);
      ASSERT_TRUE(test::make_special_file(path, special.kind)) << path;
      // The expected text comes with each kind from the helper, and the extension must make no
      // difference to it.
      EXPECT_EQ(decode_error_text(path), "audio io error: " + special.text) << path;
      // load_audio_44k must pass the decoder's error on with its kind unchanged.
      EXPECT_EQ(load_audio_44k(path).error().kind, AudioError::Kind::Io) << path;
    }
  }
}

TEST(DecodeAudioFile, RefusesATrackWithoutASampleRate) {
  kivo::testing::TempDir dir;
  test::write_tone_wav(dir / "source.wav", 44100, 4410, 1000, 1500);
  ASSERT_TRUE(test::run_ffmpeg({"-i", (dir / "source.wav").string(), "-c:a", "pcm_s16be", (dir / "a.caf").string()}));
  // The description chunk ("desc", size, then the rate as a big-endian double) follows the
  // 8-byte file header; set the rate to 0.
  std::fstream file(dir / "a.caf", std::ios::in | std::ios::out | std::ios::binary);
  char tag[4] = {};
  file.seekg(8);
  file.read(tag, 4);
  // Makes sure the chunk is where the patch expects it, so that a different layout fails here and
  // not with a confusing decode error.
  ASSERT_EQ(std::string(tag, 4), "desc");
  // The rate starts behind 8 bytes of file header, 4 of chunk name and 8 of chunk size, at offset
  // 20.
  file.seekp(20);
  // Eight zero bytes are the double 0.0, in either byte order.
  for (int i = 0; i < 8; ++i) file.put('\0');
  // Writes the patch out before the decoder opens the file.
  file.close();
  EXPECT_EQ(decode_error_text(dir / "a.caf"), "audio decode failed: missing or zero sample rate");
}

// Whatever a decoder body throws must come back as a Decode error and not leave the guard. The
// three cases are the kinds it tells apart: an exception with its what() text, a thrown string,
// and any other type, for which a fixed text stands in.
TEST(DecodeAudioFile, AnEscapedExceptionBecomesADecodeError) {
  using Result = std::expected<StereoAudio<float>, AudioError>;
  struct Case {
    std::function<Result()> body;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {[]() -> Result { throw std::runtime_error("out of buffers"); },
       "audio decode failed: decoder panicked: out of buffers"},
      {[]() -> Result { throw std::string("plain text"); }, "audio decode failed: decoder panicked: plain text"},
      {[]() -> Result { throw 42; }, "audio decode failed: decoder panicked: <non-string panic payload>"},
  };
  for (const Case& c : cases) {
    const Result result = detail::run_decoder_guarded(c.body);
    // Without a stop here, error() would be read from a result that holds audio.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display_text(), c.expected);
  }
}

// The prefix names the kind of failure. An Io error takes the rest from the system's error code,
// while the other kinds carry the given text unchanged.
TEST(AudioError, DisplayTextsHaveTheirPrefixes) {
  EXPECT_EQ(AudioError::io(std::make_error_code(std::errc::permission_denied)).display_text(),
            "audio io error: Permission denied");
  EXPECT_EQ(AudioError::decode("x").display_text(), "audio decode failed: x");
  EXPECT_EQ(AudioError::encode("x").display_text(), "audio encode failed: x");
  EXPECT_EQ(AudioError::resample("x").display_text(), "audio resample failed: x");
}

}  // namespace
}  // namespace kivo::core
