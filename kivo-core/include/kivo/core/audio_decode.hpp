#pragma once
// Decoding any supported audio file into two channels at the file's own rate.

#include <expected>
#include <filesystem>
#include <string>

#include "kivo/core/audio_error.hpp"
#include "kivo/core/stereo_audio.hpp"

namespace kivo::core {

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

}  // namespace kivo::core
