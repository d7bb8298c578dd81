#pragma once
// Re-cutting a chord list on the beat grid.

#include <span>
#include <vector>

#include "kivo/theory/chord_event.hpp"

namespace kivo::theory {

// Every interval between consecutive beats (seconds, ascending) takes the label that overlaps
// it most (the first in list order on a tie, a zero overlap never counts); intervals that no
// chord overlaps leave a gap, and neighbouring events with the same label are joined. Chords
// may come in any order. With fewer than two beats, or no chords, returns a copy of `chords`.
std::vector<ChordEvent> align_chords_to_beats(std::span<const ChordEvent> chords, std::span<const double> beats);

}  // namespace kivo::theory
