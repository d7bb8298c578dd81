#pragma once
// The sample rates the analysis works at, the hops of its frame-wise steps, and the one
// conversion from a frame index to seconds.

#include <cstddef>
#include <cstdint>

namespace kivo::analysis {

// Decoded songs, their stems, the separators' input and the CREMA recogniser's input (Hz).
inline constexpr std::uint32_t kSongRate = 44100;
// Beat tracking, the BTC recogniser, note transcription, key detection and chroma (Hz).
inline constexpr std::uint32_t kAnalysisRate = 22050;

// Hops in samples at the rate of each step.
inline constexpr std::size_t kBeatHop = 441;    // at kAnalysisRate: 50 frames per second
inline constexpr std::size_t kChromaHop = 512;  // at kAnalysisRate
inline constexpr std::size_t kBtcHop = 2048;    // at kAnalysisRate
inline constexpr std::size_t kCremaHop = 4096;  // at kSongRate

// The start of frame `frame` in seconds, for frames `hop` samples apart at `rate` Hz.
constexpr double frame_to_seconds(double frame, std::size_t hop, std::uint32_t rate) {
  return frame * static_cast<double>(hop) / static_cast<double>(rate);
}

}  // namespace kivo::analysis
