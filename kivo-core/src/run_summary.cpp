#include "run_summary.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "kivo/log/log.hpp"
#include "kivo/theory/chords.hpp"

namespace kivo::core {

std::string top_pitch_classes_text(const std::array<double, 12>& weights) {
  std::array<std::pair<std::size_t, double>, 12> pairs;
  for (std::size_t pc = 0; pc < 12; ++pc) pairs[pc] = {pc, weights[pc]};
  // Insertion sort: a pair moves left only past a strictly smaller weight, so equal weights
  // keep their order and a comparison with NaN (always false) stops it.
  for (std::size_t i = 1; i < pairs.size(); ++i) {
    for (std::size_t j = i; j > 0 && pairs[j].second > pairs[j - 1].second; --j) std::swap(pairs[j], pairs[j - 1]);
  }
  std::string text;
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) text += ", ";
    text += fmt::format("{}={:.3f}", theory::kNoteNames[pairs[i].first], pairs[i].second);
  }
  return text;
}

std::string stage_timings_summary(double total_seconds, std::span<const StageTiming> timings) {
  std::string joined;
  for (const auto& timing : timings) {
    if (!joined.empty()) joined += "  ";
    joined += fmt::format("{}={:.2f}", timing.name, timing.seconds);
  }
  return fmt::format("[pipeline] total={:.2f}s  {}", total_seconds, joined);
}

void log_stage_timings(double total_seconds, std::span<const StageTiming> timings) {
  constexpr const char* kTarget = "kivo_core::pipeline";
  if (!log::enabled(log::Level::Info, kTarget)) return;
  log::info(kTarget, stage_timings_summary(total_seconds, timings), {log::field("total_sec", total_seconds)});
}

}  // namespace kivo::core
