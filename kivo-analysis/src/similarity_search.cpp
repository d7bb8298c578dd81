// Passages whose beat-by-beat chroma resembles a query span.

#include <algorithm>

#include "kivo/analysis/similarity_search.hpp"

namespace kivo::analysis {

namespace {

double dot(const BeatChromaRow& a, const BeatChromaRow& b) {
  double sum = 0.0;
  for (std::size_t p = 0; p < 12; ++p) sum += a[p] * b[p];
  return sum;
}

}  // namespace

void sort_similarity_candidates(std::vector<std::size_t>& starts, std::span<const double> scores) {
  std::stable_sort(starts.begin(), starts.end(), [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
}

std::vector<SimilarRange> search_similar_ranges(std::span<const BeatChromaRow> matrix, std::size_t start,
                                                std::size_t end, double threshold) {
  const std::size_t n = matrix.size();
  const std::size_t length = end > start ? end - start : 0;
  // A query reaching past the matrix (a stale beat grid) finds nothing rather than reading
  // beyond it.
  if (length == 0 || length > n || end > n) return {};

  const std::size_t starts = n - length + 1;
  std::vector<double> scores(starts);
  const double scale = 1.0 / static_cast<double>(length);
  for (std::size_t k = 0; k < starts; ++k) {
    // Spans overlapping the query, the query itself included, never count as similar.
    if (k < end && start < k + length) {
      scores[k] = -1.0;
      continue;
    }
    double sum = 0.0;
    for (std::size_t l = 0; l < length; ++l) sum += dot(matrix[start + l], matrix[k + l]);
    scores[k] = scale * sum;
  }

  std::vector<std::size_t> candidates;
  for (std::size_t k = 0; k < starts; ++k) {
    if (threshold <= scores[k]) candidates.push_back(k);
  }
  sort_similarity_candidates(candidates, scores);

  std::vector<SimilarRange> taken;
  for (const std::size_t k : candidates) {
    const bool overlaps = std::any_of(taken.begin(), taken.end(), [&](const SimilarRange& range) {
      return k < range.end_beat && range.start_beat < k + length;
    });
    if (!overlaps) taken.push_back({k, k + length, scores[k]});
  }
  return taken;
}

}  // namespace kivo::analysis
