#pragma once
// The library's tables as created, and the statements that bring older files up to date.

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace kivo::db::schema {

// One column of a table as created: its name and the rest of its definition.
struct Column {
  std::string_view name;
  std::string_view definition;
};

// The analysis table's columns, in order: the one list that its creation, its rebuild and the
// song query are made from.
inline constexpr std::array<Column, 12> kAnalysisColumns{{
    {"song_id", "INTEGER PRIMARY KEY REFERENCES songs(id) ON DELETE CASCADE"},
    {"key_primary", "TEXT"},
    {"key_root_pc", "INTEGER"},
    {"key_scale", "TEXT"},
    {"key_confidence", "REAL"},
    {"bpm", "REAL"},
    {"analyzed_at", "TEXT"},
    {"analysis_json", "TEXT"},
    {"user_chords_json", "TEXT"},
    {"count_in_bars", "INTEGER DEFAULT 0"},
    {"original_chords_json", "TEXT"},
    {"pitch_semitones", "INTEGER DEFAULT 0"},
}};

// The tables of a new library: schema_version, songs and analysis.
const std::string& create_tables();

// The columns added to `analysis` after its first release, in the order they are added:
// every one from "analysis_json" on.
inline constexpr std::span<const Column> kAddedAnalysisColumns = std::span(kAnalysisColumns).subspan(7);

// "ALTER TABLE analysis ADD COLUMN <name> <definition>".
std::string add_analysis_column(const Column& column);

// Columns of earlier releases that are no longer kept; any of them triggers the rebuild.
inline constexpr std::array<std::string_view, 12> kLegacyAnalysisColumns{
    "rhythm_name",     "rhythm_meter",          "rhythm_confidence",   "is_microtonal",
    "time_signature",  "user_rhythm_id",        "user_rhythm",         "bar_multiplier",
    "downbeat_offset", "downbeat_offset_beats", "downbeat_offset_sec", "song_start_sec"};

// The table a rebuild of `analysis` fills, with exactly the current columns.
const std::string& create_analysis_new();

// The analysis column names joined by ", ", each after `prefix` (e.g. "a.").
std::string analysis_column_list(std::string_view prefix);

// What the song list reads of each analysis row, kept apart from the rows' large documents.
inline constexpr std::string_view kCreateSongListIndex =
    "CREATE INDEX IF NOT EXISTS analysis_song_list ON analysis (song_id, key_primary, bpm)";

inline constexpr std::string_view kReadVersion = "SELECT version FROM schema_version LIMIT 1";
inline constexpr std::string_view kInsertVersion = "INSERT INTO schema_version (version) VALUES (?1)";
inline constexpr std::string_view kUpdateVersion = "UPDATE schema_version SET version = ?1";

}  // namespace kivo::db::schema
