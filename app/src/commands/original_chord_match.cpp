/*
 * Finds the detected chord behind a shown one by comparing time spans, and falls back to the list
 * index when the shown chord has no usable span. One pass over the detected list keeps the best
 * candidate so far, and label_of turns the winner into its label or an error.
 */
#include "original_chord_match.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "kivo/app/stored_chords.hpp"

namespace kivo::app {
namespace {

using Span = StoredSpan;

// Negative for spans that lie apart: [0,2) and [3,5) give 2 - 3 = -1. Spans that only touch give
// 0.
double overlap(const Span& a, const Span& b) { return std::min(a.end, b.end) - std::max(a.start, b.start); }

std::expected<std::string, std::string> label_of(const nlohmann::json& chord) {
  auto label = stored_label(chord);
  if (!label) return std::unexpected("original chord label missing");
  return std::move(*label);
}

}  // namespace

std::expected<std::string, std::string> original_chord_label(const nlohmann::json& detected,
                                                             const nlohmann::json& shown, std::uint64_t index) {
  const auto target = stored_span(shown);
  if (!target) {
    if (index >= detected.size()) return std::unexpected(fmt::format("chord index {} out of bounds", index));
    return label_of(detected[index]);
  }
  const bool point = !(target->end > target->start);

  const nlohmann::json* best = nullptr;
  Span best_span;
  double best_overlap = 0.0;
  for (const auto& chord : detected) {
    const auto span = stored_span(chord);
    if (!span) continue;
    // A point scores 0 inside a chord's span; a span scores its overlap, which must be positive.
    double score;
    if (point) {
      if (!(span->start <= target->start && target->start < span->end)) continue;
      score = 0.0;
    } else {
      score = overlap(*span, *target);
      if (!(score > 0.0)) continue;
    }
    // The null test admits a first point match, whose score of 0 does not exceed the initial 0.
    if (best == nullptr || score > best_overlap || (score == best_overlap && span->start < best_span.start)) {
      best = &chord;
      best_span = *span;
      best_overlap = score;
    }
  }
  if (best == nullptr) return std::unexpected("original chord label missing");
  return label_of(*best);
}

}  // namespace kivo::app
