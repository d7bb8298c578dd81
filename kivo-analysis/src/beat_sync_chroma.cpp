// Chroma frames condensed to one unit-length row per beat.

#include <cmath>

#include "kivo/analysis/beat_sync_chroma.hpp"
#include "kivo/analysis/rates.hpp"

namespace kivo::analysis {

namespace {

// The frame where `seconds` falls, rounded half away from zero; negative and NaN times give 0,
// times past the end give `frame_count`.
std::size_t frame_index(double seconds, std::size_t frame_count) {
  const double x = std::round(seconds * kAnalysisRate / kChromaHop);
  if (!(x >= 0.0)) return 0;
  if (x >= static_cast<double>(frame_count)) return frame_count;
  return static_cast<std::size_t>(x);
}

}  // namespace

BeatChromaMatrix beat_sync_chroma(std::span<const ChromaFrame> frames, std::span<const double> beats) {
  if (frames.empty()) return {};
  BeatChromaMatrix rows(beats.size(), BeatChromaRow{});
  const std::size_t frame_count = frames.size();
  for (std::size_t i = 0; i < beats.size(); ++i) {
    const std::size_t first = frame_index(beats[i], frame_count);
    const std::size_t last = i + 1 < beats.size() ? frame_index(beats[i + 1], frame_count) : frame_count;
    if (first >= last) continue;
    BeatChromaRow& row = rows[i];
    for (std::size_t k = first; k < last; ++k) {
      for (std::size_t p = 0; p < 12; ++p) row[p] += frames[k][p];
    }
    for (double& value : row) value /= static_cast<double>(last - first);
  }
  for (BeatChromaRow& row : rows) {
    double squares = 0.0;
    for (const double value : row) squares += value * value;
    if (squares > 0.0) {
      const double length = std::sqrt(squares);
      for (double& value : row) value /= length;
    }
  }
  return rows;
}

}  // namespace kivo::analysis
