#pragma once
// The library's tables as created, and the statements that bring older files up to date.

#include <array>
#include <string_view>

namespace kivo::db::schema {

inline constexpr std::string_view create_tables = R"(
CREATE TABLE IF NOT EXISTS schema_version (
    version INTEGER
);
CREATE TABLE IF NOT EXISTS songs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    hash TEXT UNIQUE NOT NULL,
    title TEXT NOT NULL,
    source_type TEXT NOT NULL,
    source_path TEXT,
    source_url TEXT,
    duration_seconds REAL,
    status TEXT NOT NULL DEFAULT 'importing',
    error_message TEXT,
    imported_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS analysis (
    song_id INTEGER PRIMARY KEY REFERENCES songs(id) ON DELETE CASCADE,
    key_primary TEXT,
    key_root_pc INTEGER,
    key_scale TEXT,
    key_confidence REAL,
    bpm REAL,
    analyzed_at TEXT,
    analysis_json TEXT,
    user_chords_json TEXT,
    count_in_bars INTEGER DEFAULT 0,
    original_chords_json TEXT,
    pitch_semitones INTEGER DEFAULT 0
);
)";

struct AddedColumn {
  std::string_view name;
  std::string_view statement;
};

// Columns added to `analysis` after its first release, in the order they are added.
inline constexpr std::array<AddedColumn, 5> added_analysis_columns{{
    {"analysis_json", "ALTER TABLE analysis ADD COLUMN analysis_json TEXT"},
    {"user_chords_json", "ALTER TABLE analysis ADD COLUMN user_chords_json TEXT"},
    {"count_in_bars", "ALTER TABLE analysis ADD COLUMN count_in_bars INTEGER DEFAULT 0"},
    {"original_chords_json", "ALTER TABLE analysis ADD COLUMN original_chords_json TEXT"},
    {"pitch_semitones", "ALTER TABLE analysis ADD COLUMN pitch_semitones INTEGER DEFAULT 0"},
}};

// Columns of earlier releases that are no longer kept; any of them triggers the rebuild.
inline constexpr std::array<std::string_view, 12> legacy_analysis_columns{
    "rhythm_name",     "rhythm_meter",          "rhythm_confidence",   "is_microtonal",
    "time_signature",  "user_rhythm_id",        "user_rhythm",         "bar_multiplier",
    "downbeat_offset", "downbeat_offset_beats", "downbeat_offset_sec", "song_start_sec"};

// The table a rebuild of `analysis` fills, with exactly the current columns.
inline constexpr std::string_view create_analysis_new = R"(
CREATE TABLE analysis_new (
    song_id INTEGER PRIMARY KEY REFERENCES songs(id) ON DELETE CASCADE,
    key_primary TEXT,
    key_root_pc INTEGER,
    key_scale TEXT,
    key_confidence REAL,
    bpm REAL,
    analyzed_at TEXT,
    analysis_json TEXT,
    user_chords_json TEXT,
    count_in_bars INTEGER DEFAULT 0,
    original_chords_json TEXT,
    pitch_semitones INTEGER DEFAULT 0
);
)";

inline constexpr std::string_view read_version = "SELECT version FROM schema_version LIMIT 1";
inline constexpr std::string_view insert_version = "INSERT INTO schema_version (version) VALUES (?1)";
inline constexpr std::string_view update_version = "UPDATE schema_version SET version = ?1";

}  // namespace kivo::db::schema
