#pragma once
// Reading and changing the library's songs and their analysis rows. Each operation holds the
// Database's mutex only while its own statement runs. No result has a defined order.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kivo/db/analysis_update.hpp"
#include "kivo/db/database.hpp"
#include "kivo/db/error.hpp"
#include "kivo/db/song_record.hpp"

namespace kivo::db {

// Every song with its analysis, in SQLite's scan order. One unreadable `songs` row (a NULL
// title, say) fails the whole list with its column error. Empty library: empty list.
std::expected<std::vector<SongRecord>, DbError> query_all_songs(Database& db);

// The song with this id or hash, or none.
std::expected<std::optional<SongRecord>, DbError> find_song_by_id(Database& db, std::int64_t id);
std::expected<std::optional<SongRecord>, DbError> find_song_by_hash(Database& db, std::string_view hash);

// A song row as an import creates it.
struct NewSong {
  std::string_view hash;
  std::string_view title;
  std::string_view source_type;  // "local" or "youtube"
  std::optional<std::string_view> source_path;
  std::optional<std::string_view> source_url;
  double duration_seconds = 0.0;
  std::string_view imported_at;  // Unix seconds as text
};

// The id of the song row with `song.hash`, inserting `song` (status "importing") when there is
// none. The look-up and the insertion run under one hold of the Database's mutex, so two
// imports of one file on this connection find one row.
std::expected<std::int64_t, DbError> find_or_insert_song(Database& db, const NewSong& song);

// Stores the title without Unicode white space at either end. A title that is empty after
// trimming fails with "Invalid parameter name: new_title must not be empty" before any
// statement runs; an id matching no song fails with "Query returned no rows".
std::expected<void, DbError> update_song_title(Database& db, std::int64_t id, std::string_view new_title);

// Sets the status and the error message (none writes NULL). A missing id changes nothing and
// succeeds.
std::expected<void, DbError> set_song_status(Database& db, std::int64_t id, std::string_view status,
                                             std::optional<std::string_view> error_message);

// Marks every song left "importing", "separating" or "analyzing" by a run that ended early as
// "error" with the message "interrupted (app exited during processing)"; the number changed.
std::expected<std::int64_t, DbError> fail_unfinished_songs(Database& db);

// Deletes the songs; their analysis rows go with them. Missing ids are no error.
std::expected<void, DbError> delete_songs_by_ids(Database& db, std::span<const std::int64_t> ids);

// Creates or updates the song's analysis row with the fields present in `update`. With no field present nothing runs
// and no row is created. A song id without a song fails with SQLite's foreign-key error.
std::expected<void, DbError> upsert_analysis(Database& db, std::int64_t song_id, const AnalysisUpdate& update);

}  // namespace kivo::db
