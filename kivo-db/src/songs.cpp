/*
 * Reads and writes the songs table. Full records go through query_songs, which maps the rows, and
 * the lookups by id or hash take the first record of its result. Each function that reaches the
 * database takes the lock itself and returns failures as DbError. Whether a missing song is an
 * error differs: the lookups give an empty optional, update_song_title fails, and the status
 * change and deletion succeed.
 */
#include "kivo/db/songs.hpp"

#include <fmt/format.h>

#include <string>

#include "kivo/text/utf8.hpp"
#include "song_from_row.hpp"

namespace kivo::db {
namespace {

// Runs the song query (with an optional WHERE clause) and maps every row.
std::expected<std::vector<SongRecord>, DbError> query_songs(Database& db, std::string_view sql,
                                                            std::span<const Value> params) {
  std::vector<SongRecord> songs;
  // Filled on the first row and reused for the rest, so a query without rows never looks the
  // columns up.
  std::optional<SongColumns> columns;
  auto connection = db.lock();
  auto read = connection.query(sql, params, [&](const Row& row) -> std::expected<void, DbError> {
    if (!columns) {
      auto found = find_song_columns(row);
      if (!found) return std::unexpected(found.error());
      columns = *found;
    }
    auto song = song_from_row(row, *columns);
    if (!song) return std::unexpected(song.error());
    songs.push_back(std::move(*song));
    return {};
  });
  if (!read) return std::unexpected(read.error());
  return songs;
}

// Keeps three outcomes apart: an error, no match as a successful empty optional, and a match. Both
// callers filter on a unique column, so there is at most one record to take.
std::expected<std::optional<SongRecord>, DbError> first_song(std::expected<std::vector<SongRecord>, DbError> songs) {
  if (!songs) return std::unexpected(songs.error());
  if (songs->empty()) return std::optional<SongRecord>();
  return std::optional<SongRecord>(std::move(songs->front()));
}

// Drops the number of changed rows, so a statement that matched nothing still counts as success.
std::expected<void, DbError> discard_count(std::expected<std::int64_t, DbError> changed) {
  if (!changed) return std::unexpected(changed.error());
  return {};
}

}  // namespace

// fail_unfinished_songs spells its statuses out in SQL, so a change to this set does not reach it.
bool is_processing_status(std::string_view status) {
  return status == song_status::kImporting || status == song_status::kSeparating || status == song_status::kAnalyzing;
}

std::expected<std::vector<SongRecord>, DbError> query_all_songs(Database& db) {
  return query_songs(db, song_query(), {});
}

std::expected<std::optional<SongRecord>, DbError> find_song_by_id(Database& db, std::int64_t id) {
  static const std::string sql = song_query() + " WHERE s.id = ?1";
  const Value params[] = {id};
  return first_song(query_songs(db, sql, params));
}

std::expected<std::optional<SongRecord>, DbError> find_song_by_hash(Database& db, std::string_view hash) {
  static const std::string sql = song_query() + " WHERE s.hash = ?1";
  const Value params[] = {hash};
  return first_song(query_songs(db, sql, params));
}

// Returns the id of the song that already has this hash, leaving its row untouched and ignoring
// the other fields of song; otherwise inserts a new row.
std::expected<std::int64_t, DbError> find_or_insert_song(Database& db, const NewSong& song) {
  // One lock covers the lookup, the insert and last_insert_rowid, so no other user of this
  // Database can add the same hash or another row in between.
  auto connection = db.lock();
  std::optional<std::int64_t> id;
  const Value look_up_params[] = {song.hash};
  auto looked_up = connection.query("SELECT id FROM songs WHERE hash = ?1", look_up_params,
                                    [&id](const Row& row) -> std::expected<void, DbError> {
                                      auto value = row.get_int64(0);
                                      if (!value) return std::unexpected(value.error());
                                      if (!id) id = *value;
                                      return {};
                                    });
  if (!looked_up) return std::unexpected(looked_up.error());
  if (id) return *id;

  const auto optional_text = [](std::optional<std::string_view> text) { return text ? Value(*text) : Value(nullptr); };
  const Value insert_params[] = {song.hash,
                                 song.title,
                                 song.source_type,
                                 optional_text(song.source_path),
                                 optional_text(song.source_url),
                                 song.duration_seconds,
                                 song.imported_at};
  // The status is left out, so the row starts with the column's default, 'importing'.
  const auto inserted = connection.execute(
      "INSERT INTO songs (hash, title, source_type, source_path, source_url, duration_seconds, imported_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      insert_params);
  if (!inserted) return std::unexpected(inserted.error());
  // songs.id is an INTEGER PRIMARY KEY, so the rowid is the song's id.
  return connection.last_insert_rowid();
}

std::expected<void, DbError> update_song_title(Database& db, std::int64_t id, std::string_view new_title) {
  // The trimmed title is the one stored: "  Intro " becomes "Intro", and a title of white space
  // alone is refused before the database is locked.
  const std::string_view title = text::trim_unicode_white_space(new_title);
  if (title.empty()) return std::unexpected(invalid_parameter_error("new_title must not be empty"));
  const Value params[] = {title, id};
  const auto changed = db.lock().execute("UPDATE songs SET title = ?1 WHERE id = ?2", params);
  if (!changed) return std::unexpected(changed.error());
  // SQLite counts the rows the WHERE clause matched, even if the title stays the same, so 0 means
  // there is no song with this id.
  if (*changed == 0) return std::unexpected(no_rows_error());
  return {};
}

std::expected<void, DbError> set_song_status(Database& db, std::int64_t id, std::string_view status,
                                             std::optional<std::string_view> error_message) {
  // Without an error_message the column is set to NULL, which clears the message of an earlier
  // failure.
  const Value params[] = {status, error_message ? Value(*error_message) : Value(nullptr), id};
  return discard_count(db.lock().execute("UPDATE songs SET status = ?1, error_message = ?2 WHERE id = ?3", params));
}

// Cannot tell a song left over from an earlier run from one being processed now, so it must run
// before new processing starts. Returns the number of songs changed.
std::expected<std::int64_t, DbError> fail_unfinished_songs(Database& db) {
  return db.lock().execute(
      "UPDATE songs\n"
      "             SET status = 'error',\n"
      "                 error_message = 'interrupted (app exited during processing)'\n"
      "             WHERE status IN ('importing', 'separating', 'analyzing')");
}

std::expected<void, DbError> delete_songs_by_ids(Database& db, std::span<const std::int64_t> ids) {
  std::string sql = "DELETE FROM songs WHERE id IN (";
  std::vector<Value> params;
  params.reserve(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // Placeholders count from 1: ids {7, 9} give "IN (?1, ?2)". An empty span gives "IN ()", which
    // SQLite accepts and which matches nothing.
    sql += fmt::format("{}?{}", i == 0 ? "" : ", ", i + 1);
    params.emplace_back(ids[i]);
  }
  sql += ")";
  // With foreign keys on, ON DELETE CASCADE removes the songs' analysis rows as well.
  return discard_count(db.lock().execute(sql, params));
}

}  // namespace kivo::db
