#include "original_chord_match.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace kivo::app {
namespace {

struct Span {
  double start = 0.0;
  double end = 0.0;
};

// The chord's [start, end) in seconds when both are numbers; none otherwise.
std::optional<Span> span_of(const nlohmann::json& chord) {
  if (!chord.is_object()) return std::nullopt;
  const auto start = chord.find("start");
  const auto end = chord.find("end");
  if (start == chord.end() || end == chord.end() || !start->is_number() || !end->is_number()) return std::nullopt;
  return Span{start->get<double>(), end->get<double>()};
}

double overlap(const Span& a, const Span& b) { return std::min(a.end, b.end) - std::max(a.start, b.start); }

std::expected<std::string, std::string> label_of(const nlohmann::json& chord) {
  if (chord.is_object()) {
    if (const auto label = chord.find("chord"); label != chord.end() && label->is_string()) {
      return label->get<std::string>();
    }
  }
  return std::unexpected("original chord label missing");
}

}  // namespace

std::expected<std::string, std::string> original_chord_label(const nlohmann::json& detected,
                                                             const nlohmann::json& shown, std::uint64_t index) {
  const auto target = span_of(shown);
  if (!target) {
    if (index >= detected.size()) return std::unexpected(fmt::format("chord index {} out of bounds", index));
    return label_of(detected[index]);
  }
  const bool point = !(target->end > target->start);

  const nlohmann::json* best = nullptr;
  Span best_span;
  double best_overlap = 0.0;
  for (const auto& chord : detected) {
    const auto span = span_of(chord);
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
