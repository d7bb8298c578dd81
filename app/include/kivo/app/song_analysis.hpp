#pragma once
// A song's analysis as the page shows and edits it, built from the song's library row, and the
// paths of the two stems the page plays. get_song_analysis answers a SongAnalysis, and so do the
// chord commands that rewrite the stored chords (they call parse_song_analysis after writing).

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kivo/db/database.hpp"
#include "kivo/db/song_record.hpp"
#include "kivo/theory/chord_event.hpp"

namespace kivo::app {

// One stored chord segment: {"start": seconds, "end": seconds, "chord": label}, the form of the
// chords in analysis_json and in original_chords_json. All three members are required, others
// are ignored, and a member given twice is an error.
struct RawChord {
  double start = 0.0;
  double end = 0.0;
  std::string chord;

  bool operator==(const RawChord&) const = default;
};

// What the page needs of the stored analysis document: the beat times and downbeat times
// (seconds) and the chords. A missing member is an empty list; a member that is null or not a
// list, or one given twice, is an error; every other member of the document is ignored.
struct RawAnalysis {
  std::vector<double> beat_times;
  std::vector<RawChord> chords;
  std::vector<double> downbeat_times;

  bool operator==(const RawAnalysis&) const = default;
};

// Reads an analysis_json text. The error is the reader's message ("missing field `start`",
// "invalid type: null, expected struct RawAnalysis", a JSON syntax error with its place).
std::expected<RawAnalysis, std::string> parse_raw_analysis(std::string_view text);

// Reads a chord-list text (original_chords_json): a JSON array of RawChord.
std::expected<std::vector<RawChord>, std::string> parse_raw_chords(std::string_view text);

// The chord events of stored chords, in the same order.
std::vector<theory::ChordEvent> raw_chords_to_events(std::span<const RawChord> chords);

// One chord as the page sees it; times in seconds. `confidence` is absent in every reply.
// As JSON: {"start_sec", "end_sec", "root", "quality", "confidence"} ("confidence": null when
// absent).
struct ChordDto {
  double start_sec = 0.0;
  double end_sec = 0.0;
  std::string root;
  std::string quality;
  std::optional<double> confidence;

  bool operator==(const ChordDto&) const = default;
};

nlohmann::json chord_dto_json(const ChordDto& chord);

// Reads one chord sent by the page: "start_sec" and "end_sec" (any numbers), "root" and
// "quality" (strings) are required, "confidence" may be a number, null or missing, other members
// are ignored. The error is the reader's reason ("missing field `root`", "invalid type: ...").
std::expected<ChordDto, std::string> chord_dto_from_json(const nlohmann::json& value);

// Reads the page's chord list (an array of chords); the reason names the first bad item.
std::expected<std::vector<ChordDto>, std::string> chord_dtos_from_json(const nlohmann::json& value);

// Splits each label into root and quality: a label starting with a letter A to G has that
// letter (with a following "#" or "b") as its root and the rest as its quality ("F#m7" gives
// "F#" and "m7", "Bb" gives "Bb" and ""); any other label ("N", "X", "NC", "") is its own root
// with an empty quality. Confidence stays absent.
std::vector<ChordDto> chord_events_to_dtos(std::span<const theory::ChordEvent> chords);

// The reply of get_song_analysis, save_chords and restore_original_chords.
struct SongAnalysis {
  std::string title;
  std::optional<std::string> key;
  std::optional<std::int32_t> key_root_pc;  // pitch class, C = 0
  std::optional<std::string> key_scale;
  std::optional<double> key_confidence;
  std::optional<double> bpm;
  std::optional<double> duration_sec;
  std::vector<ChordDto> chords;  // the stored chords re-cut at the beats
  std::vector<double> beat_times;
  std::vector<double> downbeat_times;
  std::int32_t count_in_bars = 0;
  bool has_original_chords = false;
  std::int32_t pitch_semitones = 0;
  // The detected chords kept for the song, re-cut at the beats as `chords` are, so the page can
  // tell edited chords from detected ones; none without a kept list or when it cannot be read.
  std::optional<std::vector<ChordDto>> original_chords;

  bool operator==(const SongAnalysis&) const = default;
};

// The reply as JSON: every member of SongAnalysis under its own name; absent or non-finite
// numbers are null, also inside the lists; a title that is not UTF-8 has its bad bytes
// replaced by U+FFFD.
nlohmann::json song_analysis_json(const SongAnalysis& analysis);

// Builds the song's SongAnalysis from its row: "query song: {}" when the look-up fails, "song {}
// not found" without a row, "parse analysis_json: {}" when the stored document cannot be read.
// A song without analysis_json has empty lists.
std::expected<SongAnalysis, std::string> parse_song_analysis(db::Database& db, std::int64_t song_id);

// The same for a row already read: only "parse analysis_json: {}" can fail.
std::expected<SongAnalysis, std::string> song_analysis_of(db::SongRecord song);

// The invoke's answer for a built SongAnalysis (its JSON), or its error text as it is.
std::expected<nlohmann::json, std::string> write_song_analysis_reply(
    const std::expected<SongAnalysis, std::string>& analysis);

// The get_stem_urls reply: full paths of the song's two stem files, and its duration.
struct StemPaths {
  std::string vocals;
  std::string instrumental;
  std::optional<double> duration_sec;

  bool operator==(const StemPaths&) const = default;
};

// {"vocals", "instrumental", "duration_sec"}; a path that is not UTF-8 has its bad bytes
// replaced by U+FFFD.
nlohmann::json stem_paths_json(const StemPaths& paths);

}  // namespace kivo::app
