#pragma once
// A song's stored analysis document (`analysis_json`) as a generic JSON value: read, snapshot
// of the detected chords, written back whole. The commands that edit it reach the song's row
// through kivo/app/command_library.hpp.
//
// Every error is the text the page shows: "song has no analysis_json", "parse analysis_json: {}",
// "serialize chords: {}", "serialize analysis_json: {}", "update analysis: {}" (the `{}` is the
// database's or the JSON reader's own text).

#include <cstdint>
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "kivo/db/database.hpp"
#include "kivo/db/song_record.hpp"

namespace kivo::app {

// Keeps the chords as they stand before a song's first edit: when the song's
// `original_chords_json` is NULL, stores its document's "original_chords" member, else its
// "chords" member, else an empty list (also for a document that is not an object), and gives
// `song` the kept text. A song that already has the column set is left alone; a song without a
// document fails with "song has no analysis_json".
std::expected<void, std::string> ensure_original_chords_snapshot(db::Database& db, db::SongRecord& song);

// The song's `analysis_json` parsed as a generic JSON value (any kind of value).
std::expected<nlohmann::json, std::string> load_analysis_value(const db::SongRecord& song);

// Writes `value` as the song's `analysis_json`, compact, with the object members in ascending
// byte order of their keys at every level; a top-level "original_chords" member is dropped.
// Only that column changes; a missing analysis row is created. Answers the text it stored. An
// id without a song fails with the database's foreign-key text behind "update analysis: ".
std::expected<std::string, std::string> save_analysis_json(db::Database& db, std::int64_t song_id,
                                                           nlohmann::json value);

}  // namespace kivo::app
