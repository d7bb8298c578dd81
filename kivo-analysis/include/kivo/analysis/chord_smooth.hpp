#pragma once
// One chord per beat interval from the BTC recogniser's frame probabilities.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "kivo/analysis/types.hpp"

namespace kivo::analysis {

// `probabilities`: frames x 170 values, row by row, as in BtcOutput (frame time 10/108 s).
// `beats`: ascending, in seconds. `duration`: the signal's length in seconds (samples / 22050);
// NaN counts as the last beat.
// Segments are [0, first beat] (only when the first beat is above 1e-6 s), every pair of
// neighbouring beats, and [last beat, max(last beat, duration)]. Each segment takes the class
// with the largest summed ln(max(p, 1e-12)) over its frames; a segment without frames repeats
// the class before it ("N" at the start). Runs of equal class become one event each.
// None with fewer than two beats or fewer than frames x 170 probabilities; otherwise never empty.
std::optional<std::vector<ChordEvent>> smooth_chords_by_beats(std::span<const float> probabilities, std::size_t frames,
                                                              std::span<const double> beats, double duration);

}  // namespace kivo::analysis
