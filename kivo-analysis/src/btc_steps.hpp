#pragma once
// The steps of the BTC recogniser around the constant-Q transform, each testable alone.

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "kivo/analysis/btc_inference.hpp"

namespace kivo::analysis {

struct SampleRange {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The 10 s chunks of n samples, without overlap: one chunk when n <= 220,500, otherwise full
// chunks while their end is below n and the rest (1 to 220,500 samples) last. None for n = 0.
std::vector<SampleRange> btc_chunks(std::size_t n);

// Windows the model reads for F feature frames: floor(F / 108) + 1 (a multiple of 108 gets a
// whole window of padding).
inline std::size_t btc_window_count(std::size_t frames) { return frames / kBtcWindowFrames + 1; }

// Softmax of 170 scores in 32-bit floats (largest score subtracted first); all zeros when the
// exponentials sum to zero or less.
void btc_softmax(std::span<const float> scores, std::span<float> probabilities);

// Normalises the log-compressed feature frames, pads them to whole windows, runs the model once
// per window and turns the real frames' probabilities into events. `features` is not empty.
std::expected<BtcOutput, std::string> classify_btc_features(ModelSession& session,
                                                            const std::vector<std::vector<float>>& features);

}  // namespace kivo::analysis
