#pragma once
// Exact widening of decoded float audio to doubles.

#include <expected>

#include "kivo/core/audio_error.hpp"
#include "kivo/core/stereo_audio.hpp"

namespace kivo::core::detail {

// Both channels widened, rate unchanged; running out of memory is a Decode error.
std::expected<StereoAudio<double>, AudioError> widen(const StereoAudio<float>& audio);

}  // namespace kivo::core::detail
