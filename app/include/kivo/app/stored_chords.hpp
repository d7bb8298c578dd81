#pragma once
// A chord as the analysis document and `original_chords_json` store it,
// {"start": seconds, "end": seconds, "chord": label}: the one place in the commands that
// writes it or reads it leniently (the strict reading is parse_raw_analysis's).

#include <optional>
#include <span>

#include <nlohmann/json.hpp>

#include "kivo/app/song_analysis.hpp"

namespace kivo::app {

// A stored chord's span in seconds.
struct StoredSpan {
  double start = 0.0;
  double end = 0.0;
};

// The page's chords as a stored list, in their order: the label is root then quality, and a
// time that is not finite is stored as null.
nlohmann::json stored_chord_list(std::span<const ChordDto> chords);

// The chord's span when it is an object with numeric "start" and "end"; none otherwise.
std::optional<StoredSpan> stored_span(const nlohmann::json& chord);

// The chord's label when it is an object with a string "chord"; none otherwise.
std::optional<std::string> stored_label(const nlohmann::json& chord);

}  // namespace kivo::app
