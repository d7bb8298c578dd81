#pragma once
// Beat-synchronous chroma (one pitch-class vector per beat) and the search for passages whose
// harmony resembles a chosen span of beats.

#include <cstddef>
#include <span>
#include <vector>

#include "kivo/analysis/librosa_cqt.hpp"
#include "kivo/analysis/types.hpp"

namespace kivo::analysis {

// One row per beat (beat times in seconds, ascending): the mean of the frames from the beat's
// frame up to the next beat's frame (the last beat: to the end), scaled to Euclidean length 1.
// A beat whose span holds no frame (the same frame as the next beat, or past the last frame)
// gets a zero row; times before 0 count from frame 0. No frames give an empty matrix.
// Frames are those of chroma_cqt over the key step's audio: 22050 Hz, hop 512 samples, so frame k
// belongs to time k * 512 / 22050 s.
BeatChromaMatrix beat_sync_chroma(std::span<const ChromaFrame> frames, std::span<const double> beats);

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
