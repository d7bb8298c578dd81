#include "kivo/theory/chord_alignment.hpp"

#include <algorithm>
#include <cmath>

namespace kivo::theory {

namespace {

// Neighbouring events closer than this (seconds) count as touching.
constexpr double kJoinTolerance = 1e-6;

// The label with the largest positive overlap of [a, c), the first in list order on a tie;
// null when no chord overlaps. Every chord is looked at, so unordered lists lose nothing.
const std::string* best_label(std::span<const ChordEvent> chords, double a, double c) {
  const std::string* label = nullptr;
  double best = 0.0;
  for (const ChordEvent& chord : chords) {
    const double overlap = std::min(chord.end, c) - std::max(chord.start, a);
    if (overlap > best) {
      best = overlap;
      label = &chord.chord;
    }
  }
  return label;
}

}  // namespace

std::vector<ChordEvent> align_chords_to_beats(std::span<const ChordEvent> chords, std::span<const double> beats) {
  if (beats.size() < 2 || chords.empty()) return {chords.begin(), chords.end()};

  std::vector<ChordEvent> aligned;
  for (std::size_t j = 0; j + 1 < beats.size(); ++j) {
    const double a = beats[j];
    const double c = beats[j + 1];
    if (!(a < c)) continue;
    const std::string* label = best_label(chords, a, c);
    if (label == nullptr) continue;
    if (!aligned.empty() && aligned.back().chord == *label && std::abs(a - aligned.back().end) <= kJoinTolerance) {
      aligned.back().end = c;
    } else {
      aligned.push_back({*label, a, c});
    }
  }
  return aligned;
}

}  // namespace kivo::theory
