#pragma once
// Audio in and out: decoding any supported file into two channels, resampling to 44,100 Hz,
// and writing 16-bit stereo FLAC files.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "kivo/analysis/types.hpp"

namespace kivo::core {

// Two channels of full-scale samples (-1..1 spans full scale; values are not clipped).
// The decoder produces float samples; everything downstream carries doubles made by exact
// widening. Channels produced by the decoder and the resampler are equally long.
template <typename Sample>
struct StereoAudio {
  std::vector<Sample> left;
  std::vector<Sample> right;
  std::uint32_t sample_rate = 0;  // frames per second of both channels
};

// The error of every audio read, resample and write.
struct AudioError {
  enum class Kind { Io, Decode, Encode, Resample };

  Kind kind = Kind::Decode;
  std::string cause;         // for Io, the operating system's message
  std::error_code os_error;  // set for Io only

  static AudioError io(std::error_code error);
  static AudioError decode(std::string cause);
  static AudioError encode(std::string cause);
  static AudioError resample(std::string cause);

  // "audio io error: ", "audio decode failed: ", "audio encode failed: " or
  // "audio resample failed: " followed by the cause.
  std::string display_text() const;
};

// Longest audio accepted anywhere, in frames: 2 hours at 44,100 Hz. Longer decoded or
// resampled audio is refused before it is allocated.
inline constexpr std::uint64_t kMaxAudioFrames = 2ull * 3600 * 44100;

// Sample rates accepted anywhere, in Hz. No real recording goes below the floor or above the
// ceiling; beyond them a few bytes would resample into hours, or take seconds to leave a frame.
inline constexpr std::uint32_t kMinSampleRate = 4000;
inline constexpr std::uint32_t kMaxSampleRate = 768000;

// Decodes the first audio track with a known codec of a WAV, AIFF, CAF, MP4/M4A,
// Matroska/WebM or Ogg file, or of a raw FLAC, MPEG audio or ADTS stream. Mono is copied to
// both channels; channels after the second are dropped. sample_rate is the rate of the decoded
// frames; when it changes part-way, every stretch is converted to the highest of them, so none
// plays at another's speed. Rates outside kMinSampleRate..kMaxSampleRate are refused. Reads only this file (no
// playlists, no nested files, no network), and only when it is a regular file: a FIFO or a device is refused at once.
// Errors: Io (the file cannot be opened, or "not a regular file: ...") or Decode; malformed single packets are skipped
// with a warning.
std::expected<StereoAudio<float>, AudioError> decode_audio_file(const std::filesystem::path& path);

// decode_audio_file widened to doubles, rate unchanged; the error is the display text.
std::expected<StereoAudio<double>, std::string> load_audio_f64(const std::filesystem::path& path);

// decode_audio_file, then resampled to 44,100 Hz when the file's rate differs (a 44,100 Hz file
// is returned sample for sample). A resampled result has exactly floor(n * 44100 / rate)
// frames for n decoded frames, and never none. Errors: those of decode_audio_file, or Resample
// (also when a rate far above 44,100 Hz would leave no frame).
std::expected<StereoAudio<double>, AudioError> load_audio_44k(const std::filesystem::path& path);

// Resamples equally long float channels (n = the shorter length) from input_rate to 44,100 Hz,
// fed in 1024-frame chunks; returns exactly floor(n * 44100 / input_rate) frames per channel.
// Empty input gives two empty channels. Errors: Resample, also for an input rate outside
// kMinSampleRate..kMaxSampleRate.
std::expected<StereoAudio<double>, AudioError> resample_to_44k(std::span<const float> left,
                                                               std::span<const float> right, std::uint32_t input_rate);

// Writes a 16-bit stereo FLAC file (block size 4096, a seek point every 10 s, MD5 signature),
// replacing any existing file and creating missing parent folders. Writes n frames, n the
// shorter channel; samples are limited to -1..1, scaled by 32767 and rounded half away from zero
// (NaN becomes 0). The file is written as "<name>.tmp" beside `path`, flushed to the disk and
// renamed into place, so `path` holds either the whole new file or what it held before; a failure
// removes the temporary file. The error is the display text of an Io or Encode AudioError.
std::expected<void, std::string> write_flac_stereo16(const std::filesystem::path& path, std::span<const double> left,
                                                     std::span<const double> right, std::uint32_t sample_rate);

// Writes "vocals.flac" and then "instrumental.flac" into dir (created with its parents; that
// failure's text is the operating system's message). Stops at the first failure.
std::expected<void, std::string> save_stems(const std::filesystem::path& dir, const analysis::Stems& stems,
                                            std::uint32_t sample_rate);

}  // namespace kivo::core
