#pragma once
// The CREMA chord recogniser ("crema_chord.onnx"): mono audio at 44100 Hz in, chord events
// decoded by a Viterbi pass over the model's frame probabilities out.

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "kivo/analysis/model_session.hpp"
#include "kivo/analysis/rates.hpp"
#include "kivo/analysis/types.hpp"

namespace kivo::analysis {

// 4096 samples at 44100 Hz per frame.
inline constexpr double kCremaFrameSeconds = frame_to_seconds(1.0, kCremaHop, kSongRate);

// Events in time order with display labels, "N" runs included; frame k starts at
// k x 4096 / 44100 s. One model run over the whole signal; no samples give an empty list
// without running it. Errors (logged as a warning first): the runtime's text, or an output
// not shaped [1, frames, 170] ("chord_tag") or [1, frames, 13] ("chord_bass").
std::expected<std::vector<ChordEvent>, std::string> detect_chords_crema(ModelSession& session,
                                                                        std::span<const double> samples);

}  // namespace kivo::analysis
