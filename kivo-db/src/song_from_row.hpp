#pragma once
// Mapping a row of the song query to a SongRecord, reading its columns by name.

#include <expected>
#include <string>
#include <utility>

#include "kivo/db/connection.hpp"
#include "kivo/db/error.hpp"
#include "kivo/db/song_record.hpp"

namespace kivo::db {

// Moves a read value into `field`, or its error into `error`; false on an error.
template <typename T>
bool take(std::expected<T, DbError> value, T& field, DbError& error) {
  if (!value) {
    error = std::move(value.error());
    return false;
  }
  field = std::move(*value);
  return true;
}

// Every song with the analysis columns of its row (NULL through the join when it has none);
// a WHERE clause may follow.
const std::string& song_query();

// Where each SongRecord field sits in the query's rows; found once per query.
struct SongColumns {
  int id, hash, title, source_type, source_path, source_url, duration_seconds, status, error_message, imported_at;
  int key_primary, key_root_pc, key_scale, key_confidence, bpm, analyzed_at, analysis_json, user_chords_json,
      count_in_bars, original_chords_json, pitch_semitones;
};

// Fails with DbErrorKind::InvalidColumnName when the rows lack a column.
std::expected<SongColumns, DbError> find_song_columns(const Row& row);

// The `songs` columns are read strictly (a wrong type fails), the analysis columns leniently.
std::expected<SongRecord, DbError> song_from_row(const Row& row, const SongColumns& columns);

}  // namespace kivo::db
