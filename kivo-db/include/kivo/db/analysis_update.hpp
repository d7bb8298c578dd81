#pragma once
// A partial write of a song's analysis row: only the fields present are written.

#include <cstdint>
#include <optional>
#include <string>

namespace kivo::db {

struct AnalysisUpdate {
  // Absent fields leave the column unchanged, or give a new row the column's default
  // (NULL; 0 for count_in_bars and pitch_semitones).
  std::optional<std::string> key_primary;
  std::optional<std::int32_t> key_root_pc;
  std::optional<std::string> key_scale;
  std::optional<double> key_confidence;
  std::optional<double> bpm;
  std::optional<std::string> analyzed_at;
  std::optional<std::string> analysis_json;
  // Absent, NULL (an empty inner optional) or text: the one field that can write NULL.
  std::optional<std::optional<std::string>> user_chords_json;
  std::optional<std::int32_t> count_in_bars;
  std::optional<std::string> original_chords_json;
  std::optional<std::int32_t> pitch_semitones;
};

}  // namespace kivo::db
