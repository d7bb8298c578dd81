/*
 * Converts chords to the stored form and reads single members back from it. Writing joins root and
 * quality into one label; reading checks the types and answers nullopt, without throwing, for a
 * chord it cannot use.
 */
#include "kivo/app/stored_chords.hpp"

#include <cmath>
#include <string>

#include "kivo/core/analysis_document.hpp"

namespace kivo::app {
namespace {

// A stored seconds value: the number, or null when it is not finite.
nlohmann::json stored_seconds(double seconds) { return std::isfinite(seconds) ? nlohmann::json(seconds) : nullptr; }

}  // namespace

nlohmann::json stored_chord_list(std::span<const ChordDto> chords) {
  auto stored = nlohmann::json::array();
  for (const auto& chord : chords) {
    // Root "C" and quality "m7" are stored as "Cm7", the form that chord_events_to_dtos splits
    // again.
    stored.push_back({{core::kStartMember, stored_seconds(chord.start_sec)},
                      {core::kEndMember, stored_seconds(chord.end_sec)},
                      {core::kChordMember, chord.root + chord.quality}});
  }
  return stored;
}

// Both times must be numbers; a null, as stored_seconds writes for a time that is not finite,
// gives nullopt for the whole span.
std::optional<StoredSpan> stored_span(const nlohmann::json& chord) {
  if (!chord.is_object()) return std::nullopt;
  const auto start = chord.find(core::kStartMember);
  const auto end = chord.find(core::kEndMember);
  if (start == chord.end() || end == chord.end() || !start->is_number() || !end->is_number()) return std::nullopt;
  return StoredSpan{start->get<double>(), end->get<double>()};
}

std::optional<std::string> stored_label(const nlohmann::json& chord) {
  if (!chord.is_object()) return std::nullopt;
  const auto label = chord.find(core::kChordMember);
  if (label == chord.end() || !label->is_string()) return std::nullopt;
  return label->get<std::string>();
}

}  // namespace kivo::app
