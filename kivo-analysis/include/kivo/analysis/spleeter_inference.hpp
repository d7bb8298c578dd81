#pragma once
// Two-stem separation with the mask separator pair ("spleeter_vocals.onnx" and
// "spleeter_accompaniment.onnx"). Each model maps the mix's magnitude spectrogram, in patches
// of 512 frames by bins 0 ... 1023 (up to 11,025 Hz at 44,100 Hz), to its source's estimated
// magnitude; the two estimates become soft masks applied to the mix's own spectrum, phase
// included. Nothing above bin 1023 reaches either stem.

#include <expected>
#include <span>
#include <string>

#include "kivo/analysis/model_session.hpp"
#include "kivo/analysis/types.hpp"

namespace kivo::analysis {

// The mask of source a against source b at one value: |a|^2 / max(|a|^2 + |b|^2, 1e-10),
// computed in 64-bit; 0 where both are 0.
double spleeter_soft_mask(float a, float b);

// Splits a stereo song at 44,100 Hz into vocals and an instrumental. n = the shorter channel;
// the first n samples of each channel are used. Each stem channel is floor(n / 1024) * 1024
// samples long, or n samples when n < 1024. Each model runs once, on the input "x" of shape
// [2, P, 512, 1024], and its first output must hold at least as many values. Errors: an empty
// song ("signal must not be empty"), the runtime's error, or an output too small.
std::expected<Stems, std::string> separate_spleeter(std::span<const double> left, std::span<const double> right,
                                                    ModelSession& vocals, ModelSession& accompaniment);

}  // namespace kivo::analysis
