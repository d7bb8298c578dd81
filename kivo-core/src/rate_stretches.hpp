#pragma once
// A decoded stream whose sample rate changes part-way (MP3 frames of another rate, a chained Ogg
// file) is a run of stretches, each at its own rate. Joining converts them to one rate so that
// no stretch plays at another's speed.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "kivo/core/audio_error.hpp"
#include "kivo/core/stereo_audio.hpp"

namespace kivo::core::detail {

// The frames from `first` up to the next stretch's first frame are at `rate` Hz.
struct RateStretch {
  std::size_t first = 0;
  std::uint32_t rate = 0;
};

// Decode "audio longer than 317520000 frames (2 hours at 44100 Hz) refused".
AudioError audio_too_long();

// Gives `audio` one rate: the only stretch's rate, or with several the highest of them, every
// other stretch resampled to it in place. No stretches leave `audio` as it is. Errors: Decode
// for a joined length over kMaxAudioFrames or a resampler failure (its cause after
// "rate change at frame N: ").
std::expected<void, AudioError> join_rate_stretches(StereoAudio<float>& audio, std::span<const RateStretch> stretches);

}  // namespace kivo::core::detail
