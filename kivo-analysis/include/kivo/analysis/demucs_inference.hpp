#pragma once
// Two-stem separation with the four-source hybrid model ("demucs_htdemucs.onnx"). The song is
// cut into segments of 343,980 samples (7.8 s) every 257,985 samples; each segment goes to the
// model as a waveform and as a spectrogram, each source's two answers are added, and the
// segments are joined with linear cross-fades over their 85,995-sample overlaps. Source 3 is
// the vocals; sources 0, 1 and 2 make the instrumental.

#include <cstddef>
#include <expected>
#include <span>
#include <string>

#include "kivo/analysis/model_session.hpp"
#include "kivo/analysis/types.hpp"

namespace kivo::analysis {

inline constexpr std::size_t kDemucsStep = 257'985;
inline constexpr std::size_t kDemucsFade = 85'995;
inline constexpr std::size_t kDemucsFrames = 336;  // spectrogram frames per segment

// Splits a stereo song at 44,100 Hz into vocals and an instrumental, each exactly n samples
// per channel, n = the shorter channel. The model runs once per segment, with the inputs
// "waveform" [1, 2, 343980] and "spectrogram" [1, 4, 2048, 336] (real and imaginary planes of
// the left, then the right channel), and must answer "freq_branch" [1, 4, 4, 2048, 336] and
// "time_branch" [1, 4, 2, 343980]. An empty song gives empty stems without running the model.
// Errors: the runtime's error, or an output of another shape.
std::expected<Stems, std::string> separate_demucs(std::span<const double> left, std::span<const double> right,
                                                  ModelSession& session);

}  // namespace kivo::analysis
