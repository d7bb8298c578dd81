#pragma once
// The library connection of the commands that read or edit an analysed song, and the song's
// stored analysis document (`analysis_json`) as a generic JSON value: read, snapshot of the
// detected chords, written back whole.
//
// Every error is the text the page shows: "library db not found", "open library db: {}",
// "query song: {}", "song {} not found", "song has no analysis_json", "parse analysis_json: {}",
// "serialize chords: {}", "serialize analysis_json: {}", "update analysis: {}" (the `{}` is the
// database's or the JSON reader's own text, or the song id).

#include <cstdint>
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "kivo/app/command_log.hpp"
#include "kivo/core/data_dir.hpp"
#include "kivo/db/database.hpp"
#include "kivo/db/song_record.hpp"

namespace kivo::app {

// Opens the data directory's library file; "library db not found" when it does not exist (the
// file is then not created), "open library db: {}" when it cannot be opened. Logs nothing.
std::expected<db::Database, std::string> open_existing_library_db(const core::DataDir& data_dir);

// The same, and "library db not found" is logged as an error under kAnalysisTarget.
std::expected<db::Database, std::string> open_library_db_checked(const core::DataDir& data_dir);

// The song with this id: "query song: {}" when the look-up fails, "song {} not found" without a row.
std::expected<db::SongRecord, std::string> find_song_checked(db::Database& db, std::int64_t song_id);

// Keeps the chords as they stand before a song's first edit: when the song's
// `original_chords_json` is NULL, stores its document's "original_chords" member, else its
// "chords" member, else an empty list (also for a document that is not an object). A song that
// already has the column set is left alone; a song without a document fails with "song has no
// analysis_json".
std::expected<void, std::string> ensure_original_chords_snapshot(db::Database& db, std::int64_t song_id);

// The song's `analysis_json` parsed as a generic JSON value (any kind of value).
std::expected<nlohmann::json, std::string> load_analysis_value(db::Database& db, std::int64_t song_id);

// Writes `value` as the song's `analysis_json`, compact, with the object members in ascending
// byte order of their keys at every level; a top-level "original_chords" member is dropped.
// Only that column changes; a missing analysis row is created. An id without a song fails with
// the database's foreign-key text behind "update analysis: ".
std::expected<void, std::string> save_analysis_json(db::Database& db, std::int64_t song_id, nlohmann::json value);

}  // namespace kivo::app
