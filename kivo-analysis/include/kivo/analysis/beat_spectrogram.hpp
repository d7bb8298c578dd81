#pragma once
// The log-compressed mel spectrogram the beat model reads: mono 22050 Hz audio in, 50
// frames per second of 128 mel bands out.

#include <cstddef>
#include <span>
#include <vector>

#include "kivo/analysis/rates.hpp"

namespace kivo::analysis {

inline constexpr std::size_t kBeatFftSize = 1024;  // samples per transform
inline constexpr std::size_t kBeatPadding = 512;   // reflected samples on each side
inline constexpr std::size_t kMelBands = 128;      // values per frame

// floor(n / 441) + 1 frames for n samples.
inline std::size_t beat_frame_count(std::size_t samples) { return samples / kBeatHop + 1; }

// Mirror padding without repeating the edge sample: s[pad] .. s[1], s, s[n-2] .. s[n-1-pad].
// Needs more than `pad` samples; returns an empty list otherwise.
std::vector<double> reflect_pad(std::span<const double> samples, std::size_t pad);

// Triangular Slaney-scale bands from 30 Hz to 11000 Hz over the 513 bins of a 1024-point
// transform at 22050 Hz, without area normalisation; each band keeps only its non-zero run.
struct MelBand {
  std::size_t first_bin = 0;
  std::vector<double> weights;
};
const std::vector<MelBand>& beat_mel_bands();

// T x 128 values, frame-major: ln(1 + 1000 * sum of weight * |X| / 32) per band; frame t is
// centred on sample 441 t. Needs at least 513 samples; returns an empty list otherwise.
std::vector<float> beat_log_mel(std::span<const double> samples);

}  // namespace kivo::analysis
