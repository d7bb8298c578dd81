#pragma once
// The texts a pipeline run logs about itself: the strongest pitch classes of its note profile
// and the seconds each stage took.

#include <array>
#include <span>
#include <string>

#include "kivo/core/pipeline_result.hpp"

namespace kivo::core {

// The three largest note-profile weights as "G=0.254, D=0.201, B=0.150", largest first; equal
// weights keep pitch-class order and a NaN never moves.
std::string top_pitch_classes_text(const std::array<double, 12>& weights);

// "[pipeline] total=95.12s  separating=60.01  beats=12.34 ..." (seconds with two decimals).
std::string stage_timings_summary(double total_seconds, std::span<const StageTiming> timings);

// Logs the summary at INFO (target "kivo_core::pipeline", field total_sec) when that is enabled.
void log_stage_timings(double total_seconds, std::span<const StageTiming> timings);

}  // namespace kivo::core
