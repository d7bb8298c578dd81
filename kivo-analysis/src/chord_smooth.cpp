/*
 * Turns per-frame class probabilities into chord events whose borders lie on beats. The beat times
 * are cut into segments, each segment gets the class with the largest summed log probability over
 * its frames, and neighbouring segments of equal class are joined into one event. Fewer than two
 * beats, or fewer probabilities than the frame count needs, gives no result.
 */
#include "kivo/analysis/chord_smooth.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "chord_runs.hpp"
#include "kivo/analysis/btc_inference.hpp"
#include "kivo/theory/chords.hpp"
#include "saturating_floor.hpp"

namespace kivo::analysis {
namespace {

constexpr std::size_t kNoChordClass = 169;
constexpr double kFirstBeatThreshold = 1e-6;
constexpr float kProbabilityFloor = 1e-12f;

struct Segment {
  double start = 0.0;
  double end = 0.0;
};

std::vector<Segment> beat_segments(std::span<const double> beats, double duration) {
  std::vector<Segment> segments;
  segments.reserve(beats.size() + 1);
  if (beats.front() > kFirstBeatThreshold) segments.push_back({0.0, beats.front()});
  for (std::size_t j = 1; j < beats.size(); ++j) segments.push_back({beats[j - 1], beats[j]});
  const double last = beats.back();
  segments.push_back({last, std::isnan(duration) ? last : std::max(last, duration)});
  return segments;
}

// The first class with the largest sum of ln(max(p, 1e-12)) over frames [first, end).
std::size_t segment_class(std::span<const float> probabilities, std::size_t first, std::size_t end) {
  std::vector<double> scores(kBtcClasses, 0.0);
  for (std::size_t t = first; t < end; ++t) {
    const float* row = probabilities.data() + t * kBtcClasses;
    for (std::size_t c = 0; c < kBtcClasses; ++c) {
      scores[c] += std::log(static_cast<double>(std::max(row[c], kProbabilityFloor)));
    }
  }
  return first_argmax(std::span<const double>(scores));
}

}  // namespace

std::optional<std::vector<ChordEvent>> smooth_chords_by_beats(std::span<const float> probabilities, std::size_t frames,
                                                              std::span<const double> beats, double duration) {
  // Dividing avoids the overflow that frames * kBtcClasses could have.
  if (beats.size() < 2 || probabilities.size() / kBtcClasses < frames) return std::nullopt;

  const auto frame_count = static_cast<std::int64_t>(std::min<std::size_t>(frames, INT64_MAX));
  std::vector<ChordEvent> events;
  std::size_t previous = kNoChordClass;
  for (const Segment& segment : beat_segments(beats, duration)) {
    const std::int64_t first = std::max<std::int64_t>(0, saturating_floor(segment.start / kBtcFrameSeconds));
    const std::int64_t end = std::min(frame_count, saturating_floor(segment.end / kBtcFrameSeconds));
    // A segment too short to hold a frame keeps the class before it, so it lengthens that event;
    // at the very start it becomes the no-chord class.
    const std::size_t cls =
        first < end ? segment_class(probabilities, static_cast<std::size_t>(first), static_cast<std::size_t>(end))
                    : previous;
    if (!events.empty() && cls == previous) {
      events.back().end = segment.end;
    } else {
      events.push_back({theory::chord_display_name(btc_label(cls)), segment.start, segment.end});
    }
    previous = cls;
  }
  return events;
}

}  // namespace kivo::analysis
