/*
 * Small signal and text helpers: mixing two channels to mono, changing a sample rate by linear
 * interpolation, and wording pitch-class weights and stage timings for the log. Only
 * log_stage_timings has an effect beyond its return value.
 */
#include "kivo/core/pipeline_signal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "kivo/log/log.hpp"

namespace kivo::core {

// The result is as long as the shorter input; extra samples of the longer one are dropped.
std::vector<double> mix_to_mono(std::span<const double> a, std::span<const double> b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::vector<double> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = (a[i] + b[i]) * 0.5;
  return out;
}

std::vector<double> resample_linear(std::span<const double> x, std::uint32_t from_rate, std::uint32_t to_rate) {
  if (x.empty() || from_rate == 0 || to_rate == 0) return {};
  if (from_rate == to_rate) return {x.begin(), x.end()};
  // A single sample has no neighbour to interpolate with and comes back alone, whatever the rates.
  if (x.size() == 1) return {x[0]};
  const std::size_t n = x.size();
  const double ratio = static_cast<double>(to_rate) / static_cast<double>(from_rate);
  const auto length = static_cast<std::size_t>(std::ceil(static_cast<double>(n) * ratio));
  std::vector<double> y(length);
  for (std::size_t i = 0; i < length; ++i) {
    const double p = static_cast<double>(i) / ratio;
    // Both indices are held at the last sample, so output past it repeats it. Three samples from
    // 22,050 to 44,100 Hz give six at positions 0 to 2.5; the last has k = k2 = 2 and equals x[2].
    const std::size_t k = std::min(static_cast<std::size_t>(std::floor(p)), n - 1);
    const std::size_t k2 = std::min(k + 1, n - 1);
    const double f = p - static_cast<double>(k);
    y[i] = (1.0 - f) * x[k] + f * x[k2];
  }
  return y;
}

// Names the three heaviest classes. With C and G at 0.5 and the rest at 0 the text is "C=0.500,
// G=0.500, C#=0.000".
std::string top_pitch_classes_text(const std::array<double, 12>& weights) {
  static constexpr std::array<const char*, 12> kNames = {"C",  "C#", "D",  "D#", "E",  "F",
                                                         "F#", "G",  "G#", "A",  "A#", "B"};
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
    text += fmt::format("{}={:.3f}", kNames[pairs[i].first], pairs[i].second);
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
  // Checked first so that the text is not built when the level is off.
  if (!log::enabled(log::Level::Info, kTarget)) return;
  log::info(kTarget, stage_timings_summary(total_seconds, timings), {log::field("total_sec", total_seconds)});
}

}  // namespace kivo::core
