#pragma once
// The BTC chord recogniser ("btc_chord.onnx"): mono audio at 22050 Hz in, frame-wise chord
// probabilities and a first list of chord events out.

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kivo/analysis/model_session.hpp"
#include "kivo/analysis/types.hpp"

namespace kivo::analysis {

inline constexpr std::size_t kBtcClasses = 170;
// Feature frames per model window, and values per feature frame.
inline constexpr std::size_t kBtcWindowFrames = 108;
inline constexpr std::size_t kBtcFeatureBins = 144;
// 108 frames per 10 s of audio, whatever the transform's hop.
inline constexpr double kBtcFrameSeconds = 10.0 / 108.0;
// Samples per constant-Q chunk (10 s at 22050 Hz).
inline constexpr std::size_t kBtcChunkSamples = 220'500;

struct BtcOutput {
  std::vector<ChordEvent> events;    // in time order, display labels
  std::vector<float> probabilities;  // frames x 170, row by row: the softmax of each real frame
  std::size_t frames = 0;            // real feature frames
};

// The recogniser-form label of class 0..169: root x 14 + quality with roots C..B and
// qualities min, maj, dim, aug, min6, maj6, min7, minmaj7, maj7, 7, dim7, hdim7, sus2, sus4
// ("C:min", and the bare root for maj); 168 is "X", 169 "N". Larger indices give "X".
// The table is built once, on first use, from any thread.
std::string_view btc_label(std::size_t index);

// Runs the model once per 108-frame window over the constant-Q features of 10 s chunks.
// No samples: an empty output without running the model. Errors: the runtime's text, or a
// "logits" output with fewer than 108 x 170 values.
std::expected<BtcOutput, std::string> detect_chords_btc(ModelSession& session, std::span<const double> samples);

}  // namespace kivo::analysis
