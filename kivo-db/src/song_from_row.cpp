/*
 * Supplies the song query and turns its rows into SongRecords in two steps. find_song_columns
 * resolves the column names to positions on one row, and song_from_row then uses those positions
 * for each row of the same query. The positions hold only for the query they were found in.
 */
#include "song_from_row.hpp"

#include <fmt/format.h>

#include <string>

#include "schema.hpp"

namespace kivo::db {

const std::string& song_query() {
  // analysis.song_id is a primary key, so the join gives each song exactly one row. Because s.*
  // follows the file's own column order, positions are looked up by name instead of being assumed.
  static const std::string sql = fmt::format("SELECT s.*, {} FROM songs s LEFT JOIN analysis a ON a.song_id = s.id",
                                             schema::analysis_column_list("a."));
  return sql;
}

std::expected<SongColumns, DbError> find_song_columns(const Row& row) {
  SongColumns columns{};
  // Keeps the first missing column; the later lookups still run but do not replace it.
  std::optional<DbError> error;
  const auto find = [&](std::string_view name, int& index) {
    if (auto found = row.column_index(name)) {
      index = *found;
    } else if (!error) {
      error = DbError{DbErrorKind::InvalidColumnName, 0, "Invalid column name: " + std::string(name)};
    }
  };
  find("id", columns.id);
  find("hash", columns.hash);
  find("title", columns.title);
  find("source_type", columns.source_type);
  find("source_path", columns.source_path);
  find("source_url", columns.source_url);
  find("duration_seconds", columns.duration_seconds);
  find("status", columns.status);
  find("error_message", columns.error_message);
  find("imported_at", columns.imported_at);
  // From here on the names come from schema::kAnalysisColumns. Renaming one there without changing
  // it here makes the lookup fail for the whole query.
  find("key_primary", columns.key_primary);
  find("key_root_pc", columns.key_root_pc);
  find("key_scale", columns.key_scale);
  find("key_confidence", columns.key_confidence);
  find("bpm", columns.bpm);
  find("analyzed_at", columns.analyzed_at);
  find("analysis_json", columns.analysis_json);
  find("user_chords_json", columns.user_chords_json);
  find("count_in_bars", columns.count_in_bars);
  find("original_chords_json", columns.original_chords_json);
  find("pitch_semitones", columns.pitch_semitones);
  if (error) return std::unexpected(std::move(*error));
  return columns;
}

std::expected<SongRecord, DbError> song_from_row(const Row& row, const SongColumns& columns) {
  SongRecord song;
  DbError error;
  // The && chain stops at the first failed read, so error holds that column's error and the partly
  // filled song is dropped.
  const bool read = take(row.get_int64(columns.id), song.id, error) &&
                    take(row.get_text(columns.hash), song.hash, error) &&
                    take(row.get_text(columns.title), song.title, error) &&
                    take(row.get_text(columns.source_type), song.source_type, error) &&
                    take(row.get_optional_text(columns.source_path), song.source_path, error) &&
                    take(row.get_optional_text(columns.source_url), song.source_url, error) &&
                    take(row.get_optional_real(columns.duration_seconds), song.duration_seconds, error) &&
                    take(row.get_text(columns.status), song.status, error) &&
                    take(row.get_optional_text(columns.error_message), song.error_message, error) &&
                    take(row.get_text(columns.imported_at), song.imported_at, error);
  if (!read) return std::unexpected(std::move(error));
  // A song without an analysis row has NULL in all of these. The lenient reads return no error to
  // check, so an odd analysis value cannot keep the song itself from being returned.
  song.key_primary = row.lenient_text(columns.key_primary);
  song.key_root_pc = row.lenient_int32(columns.key_root_pc);
  song.key_scale = row.lenient_text(columns.key_scale);
  song.key_confidence = row.lenient_real(columns.key_confidence);
  song.bpm = row.lenient_real(columns.bpm);
  song.analyzed_at = row.lenient_text(columns.analyzed_at);
  song.analysis_json = row.lenient_text(columns.analysis_json);
  song.user_chords_json = row.lenient_text(columns.user_chords_json);
  song.count_in_bars = row.lenient_int32(columns.count_in_bars);
  song.original_chords_json = row.lenient_text(columns.original_chords_json);
  song.pitch_semitones = row.lenient_int32(columns.pitch_semitones);
  return song;
}

}  // namespace kivo::db
