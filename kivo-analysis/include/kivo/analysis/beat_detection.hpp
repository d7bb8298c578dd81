#pragma once
// Beat times and tempo of a song through the beat model ("beat_this_int8.onnx"): mono
// audio at 22050 Hz in, beat times in seconds and a tempo in BPM out.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kivo/analysis/model_session.hpp"
#include "kivo/analysis/rates.hpp"
#include "kivo/analysis/types.hpp"

namespace kivo::analysis {

// Fewer samples than this cannot be padded for the first spectrogram frame (23 ms).
inline constexpr std::size_t kMinBeatSamples = 513;
// Activation frames per second (one per beat hop at the analysis rate).
inline constexpr double kBeatFps = static_cast<double>(kAnalysisRate) / kBeatHop;

// Beat and downbeat probabilities (0..1), one per 20 ms frame.
struct BeatActivations {
  std::vector<double> beat;
  std::vector<double> downbeat;
};

// One model run over all of `samples`: floor(n / 441) + 1 frames. Errors: input of 512
// samples or fewer, an output that is not one value per frame, or the runtime's own text.
std::expected<BeatActivations, std::string> beat_this_spectrogram(ModelSession& session,
                                                                  std::span<const double> samples);

// The whole song in 30 s chunks 25 s apart, joined so that every frame appears once:
// floor(n / 441) + 1 frames. The first failing chunk's error ends the call.
std::expected<BeatActivations, std::string> beat_activations(ModelSession& session, std::span<const double> samples);

// Tempo estimate from the autocorrelation of the beat curve (lags 13..55 frames) and the
// decoder's tempo range around it. None for 31 frames or fewer, or when the curve has no
// positive autocorrelation (silence). The strongest lag is the anchor, even when it spans
// two or three beats.
struct TempoAnchor {
  double bpm = 0.0;
  double lo_bpm = 0.0;
  double hi_bpm = 0.0;
};
std::optional<TempoAnchor> tempo_anchor(std::span<const double> beat);

// Sub-frame position of a beat at frame f on the curve, in frames; unrefined at either end
// or where the curve is not peaked.
double refine_beat_frame(std::span<const double> curve, std::size_t frame);

// 60 / median interval of ascending beat times (seconds); 120 with fewer than two beats or
// a median that is not positive.
double tempo_from_beats(std::span<const double> beats);

// Beats and tempo from joined activation curves of equal length: tempo anchor, decoding of
// the span where either curve reaches 0.05, double-time removal, sub-frame refinement.
// Empty or silent curves give no beats and 120 BPM.
std::expected<BeatResult, std::string> beats_from_activations(const BeatActivations& activations);

// Beat tracking of a whole song (mono, 22050 Hz). The downbeat list is always empty.
// Errors: 512 samples or fewer, a malformed model output, or the runtime's own text.
std::expected<BeatResult, std::string> detect_beats_onnx(ModelSession& session, std::span<const double> samples);

}  // namespace kivo::analysis
