#pragma once
// Mono mixes and rate changes of the pipeline's analysis inputs, and the run's summary texts.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kivo/core/pipeline_result.hpp"

namespace kivo::core {

// (a[i] + b[i]) * 0.5 over the shorter of the two.
std::vector<double> mix_to_mono(std::span<const double> a, std::span<const double> b);

// Linear interpolation from `from_rate` to `to_rate` (Hz): ceil(n * to / from) samples, the
// last input sample repeated past the end. Empty or a zero rate: empty; equal rates: a copy;
// one sample: that sample.
std::vector<double> resample_linear(std::span<const double> x, std::uint32_t from_rate, std::uint32_t to_rate);

// The three largest note-profile weights as "G=0.254, D=0.201, B=0.150", largest first; equal
// weights keep pitch-class order and a NaN never moves.
std::string top_pitch_classes_text(const std::array<double, 12>& weights);

// "[pipeline] total=95.12s  separating=60.01  beats=12.34 ..." (seconds with two decimals).
std::string stage_timings_summary(double total_seconds, std::span<const StageTiming> timings);

// Logs the summary at INFO (target "kivo_core::pipeline", field total_sec) when that is enabled.
void log_stage_timings(double total_seconds, std::span<const StageTiming> timings);

}  // namespace kivo::core
