#pragma once
// Bringing decoded audio to the analysis rate of 44,100 Hz.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

#include "kivo/core/audio_error.hpp"
#include "kivo/core/stereo_audio.hpp"

namespace kivo::core {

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

}  // namespace kivo::core
