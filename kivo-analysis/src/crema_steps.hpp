#pragma once
// The steps of the CREMA recogniser around the constant-Q transform, each testable alone.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kivo/analysis/crema_inference.hpp"
#include "kivo/analysis/rates.hpp"

namespace kivo::analysis {

inline constexpr std::size_t kCremaClasses = 170;
inline constexpr std::size_t kCremaBins = 216;

// One harmonic layer: frames of 216 values.
using CremaLayer = std::vector<std::vector<double>>;

// The model's class text of index 0..169, byte-wise sorted: root x 14 + quality with roots
// A#, A, B, C#, C, D#, D, E, F#, F, G#, G and qualities 7, aug, dim, dim7, hdim7, maj, maj6,
// maj7, min, min6, min7, minmaj7, sus2, sus4; 168 is "N", 169 "X". Larger indices give "X".
std::string_view crema_label(std::size_t index);

// Cuts the layer to `frames` frames or appends frames of zeros; every frame gets 216 values.
void fit_crema_layer(CremaLayer& layer, std::size_t frames);

// Decibels relative to the layer's own peak, floored 80 dB below the largest result.
// Silence becomes 0 dB throughout. An empty layer stays empty.
void crema_layer_to_decibels(CremaLayer& layer);

// The most likely class path through `frames` rows of 170 probabilities under a transition
// model that stays with probability 0.957 and moves to each other class with 0.00025; ties
// keep the class. Empty for no frames.
std::vector<std::uint8_t> viterbi_chord_path(std::span<const float> probabilities, std::size_t frames);

// Runs the model once on the two decibel layers (harmonic 1, harmonic 2; equal frame counts)
// and decodes its "chord_tag" into events.
std::expected<std::vector<ChordEvent>, std::string> classify_crema_layers(ModelSession& session,
                                                                          const CremaLayer& harmonic1,
                                                                          const CremaLayer& harmonic2);

}  // namespace kivo::analysis
