/*
 * Thins out beats in stretches where their spacing falls to about half the median interval.
 * Intervals are flagged by their ratio to the median, only runs of at least three are acted on,
 * and each pair of beats in such a run loses its weaker one.
 */
#include "kivo/analysis/octave_dedup.hpp"

#include <algorithm>

namespace kivo::analysis {
namespace {

constexpr double kLowRatio = 0.4;
constexpr double kHighRatio = 0.65;
constexpr std::size_t kShortestRun = 3;

}  // namespace

double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

std::vector<std::size_t> remove_double_time(std::span<const std::size_t> beats, std::span<const double> activation) {
  if (beats.size() < 2) return {beats.begin(), beats.end()};
  std::vector<double> intervals;
  for (std::size_t i = 0; i + 1 < beats.size(); ++i) intervals.push_back(static_cast<double>(beats[i + 1] - beats[i]));
  const double typical = median(intervals);

  std::vector<bool> flagged(intervals.size(), false);
  if (typical > 0) {
    for (std::size_t i = 0; i < intervals.size(); ++i) {
      const double ratio = intervals[i] / typical;
      // With a median of 50, intervals from 20 to 32 are flagged.
      flagged[i] = ratio >= kLowRatio && ratio <= kHighRatio;
    }
  }
  std::vector<bool> marked(intervals.size(), false);
  for (std::size_t i = 0; i < intervals.size();) {
    std::size_t end = i;
    while (end < intervals.size() && flagged[end]) ++end;
    if (end - i >= kShortestRun) std::fill(marked.begin() + i, marked.begin() + end, true);
    i = end == i ? i + 1 : end;
  }

  std::vector<bool> removed(beats.size(), false);
  for (std::size_t i = 0; i < intervals.size();) {
    if (!marked[i]) {
      ++i;
      continue;
    }
    // Beats index the activation directly, so each must be below its size. On a tie the later beat
    // goes.
    const bool first_weaker = activation[beats[i]] < activation[beats[i + 1]];
    removed[first_weaker ? i : i + 1] = true;
    // Moves past both beats, so none is compared twice.
    i += 2;
  }
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < beats.size(); ++i)
    if (!removed[i]) kept.push_back(beats[i]);
  return kept;
}

}  // namespace kivo::analysis
