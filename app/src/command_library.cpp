/*
 * Opens the library database and finds song rows for commands, turning each failure into an error
 * text. The LibraryUse handed down the calls decides whether a missing library file is acceptable,
 * which failures are also logged, and under which target. open_song chains both steps and returns
 * the connection together with the row.
 */
#include "kivo/app/command_library.hpp"

#include <fmt/format.h>

#include <utility>

#include "kivo/app/command_log.hpp"
#include "kivo/app/library_file.hpp"
#include "kivo/db/songs.hpp"

namespace kivo::app {
namespace {

// The caller gets the error text either way; `logged` only decides whether it is also written to
// the log.
std::unexpected<std::string> failure(const LibraryUse& use, bool logged, std::string text) {
  if (logged) return logged_error(use.target, std::move(text));
  return std::unexpected(std::move(text));
}

}  // namespace

std::expected<db::Database, std::string> open_library(const core::DataDir& data_dir, const LibraryUse& use) {
  const auto path = data_dir.library_db();
  if (!use.create_if_missing && !library_file_exists(path)) {
    // A missing file is logged under every setting but Nothing, while a failed open below is
    // logged only under Every.
    return failure(use, use.logged != Logged::Nothing, "library db not found");
  }
  auto db = db::open_database(path);
  if (!db) return failure(use, use.logged == Logged::Every, fmt::format("open library db: {}", db.error().message));
  return std::move(*db);
}

std::expected<db::SongRecord, std::string> find_song(db::Database& db, std::int64_t song_id, const LibraryUse& use,
                                                     std::string_view query_prefix) {
  const bool logged = use.logged == Logged::Every;
  auto song = db::find_song_by_id(db, song_id);
  if (!song) return failure(use, logged, fmt::format("{}{}", query_prefix, song.error().message));
  // Two layers: the outer result fails when the query fails, the inner one is empty when no row
  // has this id.
  if (!*song) return failure(use, logged, fmt::format("song {} not found", song_id));
  return std::move(**song);
}

std::expected<LibrarySong, std::string> open_song(const core::DataDir& data_dir, std::int64_t song_id,
                                                  const LibraryUse& use) {
  auto db = open_library(data_dir, use);
  if (!db) return std::unexpected(db.error());
  auto song = find_song(*db, song_id, use);
  if (!song) return std::unexpected(song.error());
  return LibrarySong{std::move(*db), std::move(*song)};
}

std::expected<db::Database, std::string> open_library_db_checked(const core::DataDir& data_dir) {
  return open_library(data_dir, {.target = kAnalysisTarget, .logged = Logged::MissingFile});
}

std::expected<db::SongRecord, std::string> find_song_checked(db::Database& db, std::int64_t song_id) {
  return find_song(db, song_id, {});
}

}  // namespace kivo::app
