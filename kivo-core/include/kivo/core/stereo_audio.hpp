#pragma once
// Two channels of audio as the decoder, the resampler and the FLAC writer pass them on, and
// the limits every audio read holds to.

#include <cstdint>
#include <vector>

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

// Longest audio accepted anywhere, in frames: 2 hours at 44,100 Hz. Longer decoded or
// resampled audio is refused before it is allocated.
inline constexpr std::uint64_t kMaxAudioFrames = 2ull * 3600 * 44100;

// Sample rates accepted anywhere, in Hz. No real recording goes below the floor or above the
// ceiling; beyond them a few bytes would resample into hours, or take seconds to leave a frame.
inline constexpr std::uint32_t kMinSampleRate = 4000;
inline constexpr std::uint32_t kMaxSampleRate = 768000;

}  // namespace kivo::core
