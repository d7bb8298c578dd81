#pragma once
// The search for passages whose harmony resembles a chosen span of beats, in a beat-synchronous
// chroma matrix (beat_sync_chroma.hpp).

#include <cstddef>
#include <span>
#include <vector>

#include "kivo/analysis/types.hpp"

namespace kivo::analysis {

// A span of beats [start_beat, end_beat) and its mean per-beat cosine similarity to the query.
struct SimilarRange {
  std::size_t start_beat = 0;
  std::size_t end_beat = 0;
  double similarity = 0.0;

  bool operator==(const SimilarRange&) const = default;
};

// The spans as long as the query [start, end) whose mean per-beat similarity reaches the
// threshold, best first (equal similarities earlier start first), overlapping neither the
// query nor each other. Empty when start >= end or the query reaches past the matrix; a NaN
// threshold or score never qualifies.
std::vector<SimilarRange> search_similar_ranges(std::span<const BeatChromaRow> matrix, std::size_t start,
                                                std::size_t end, double threshold);

// Orders candidate starts by their score (scores[start]), largest first; equal scores keep
// their order. The scores must not be NaN.
void sort_similarity_candidates(std::vector<std::size_t>& starts, std::span<const double> scores);

}  // namespace kivo::analysis
