#pragma once
// The fixed-ratio resampler behind resample_to_44k, for any pair of rates: the decoder also uses
// it to bring stretches of a file whose rate changes to one rate.

#include <cstdint>
#include <expected>
#include <span>

#include "kivo/core/audio_error.hpp"
#include "kivo/core/stereo_audio.hpp"

namespace kivo::core::detail {

// Resamples equally long float channels (n = the shorter length) from input_rate to output_rate
// in 1024-frame chunks, flushed at the end; returns exactly floor(n * output_rate / input_rate)
// frames per channel. Errors (Resample): an input rate outside kMinSampleRate..kMaxSampleRate, a result over
// kMaxAudioFrames (refused before anything is allocated), or a failing resampler.
std::expected<StereoAudio<double>, AudioError> resample_stereo(std::span<const float> left,
                                                               std::span<const float> right, std::uint32_t input_rate,
                                                               std::uint32_t output_rate);

// floor(frames * output_rate / input_rate) without overflow; input_rate must not be 0.
std::uint64_t resampled_frames(std::uint64_t frames, std::uint32_t input_rate, std::uint32_t output_rate);

}  // namespace kivo::core::detail
