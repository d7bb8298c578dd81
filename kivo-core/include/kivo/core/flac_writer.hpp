#pragma once
// Writing 16-bit stereo FLAC files: a song's stems and any other stereo audio kept on disk.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "kivo/analysis/types.hpp"

namespace kivo::core {

// Writes a 16-bit stereo FLAC file (block size 4096, a seek point every 10 s, MD5 signature),
// replacing any existing file and creating missing parent folders. Writes n frames, n the
// shorter channel; samples are limited to -1..1, scaled by 32767 and rounded half away from zero
// (NaN becomes 0). The file is written as "<name>.tmp" beside `path`, flushed to the disk and
// renamed into place, so `path` holds either the whole new file or what it held before; a failure
// removes the temporary file. The error is the display text of an Io or Encode AudioError.
std::expected<void, std::string> write_flac_stereo16(const std::filesystem::path& path, std::span<const double> left,
                                                     std::span<const double> right, std::uint32_t sample_rate);

// Writes "vocals.flac" and "instrumental.flac" into dir (created with its parents; that
// failure's text is the operating system's message). Both are encoded at once and put in place
// vocals first: a failure leaves the files before it in place and none after it.
std::expected<void, std::string> save_stems(const std::filesystem::path& dir, const analysis::Stems& stems,
                                            std::uint32_t sample_rate);

}  // namespace kivo::core
