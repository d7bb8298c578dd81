#pragma once
// A song as read back from the library: its `songs` row with its `analysis` row, and the values
// of a song's status.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::db {

// Song status values stored in `songs`.`status`.
namespace song_status {
inline constexpr std::string_view kImporting = "importing";    // the row exists, nothing processed yet
inline constexpr std::string_view kSeparating = "separating";  // stems are being made
inline constexpr std::string_view kAnalyzing = "analyzing";    // the analysis pipeline runs
inline constexpr std::string_view kReady = "ready";            // stems and analysis stored; playable
inline constexpr std::string_view kError = "error";            // last processing failed; see error_message
}  // namespace song_status

// True for "importing", "separating" and "analyzing".
bool is_processing_status(std::string_view status);

struct SongRecord {
  std::int64_t id = 0;
  std::string hash;  // SHA-256 of the imported file, 64 lower-case hex characters
  std::string title;
  std::string source_type;  // "local"
  std::optional<std::string> source_path;
  std::optional<std::string> source_url;
  std::optional<double> duration_seconds;
  std::string status;
  std::optional<std::string> error_message;
  std::string imported_at;  // whole Unix seconds as decimal text
  // From the song's analysis row; all none when it has none. A stored value of the wrong type
  // or range also reads as none.
  std::optional<std::string> key_primary;
  std::optional<std::int32_t> key_root_pc;  // 0..11
  std::optional<std::string> key_scale;
  std::optional<double> key_confidence;  // percent
  std::optional<double> bpm;
  std::optional<std::string> analyzed_at;  // whole Unix seconds as decimal text
  std::optional<std::string> analysis_json;
  std::optional<std::string> user_chords_json;
  std::optional<std::int32_t> count_in_bars;
  std::optional<std::string> original_chords_json;
  std::optional<std::int32_t> pitch_semitones;

  bool operator==(const SongRecord&) const = default;
};

}  // namespace kivo::db
