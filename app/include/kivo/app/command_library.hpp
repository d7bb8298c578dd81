#pragma once
// The one way a command body reaches the library: a connection of the command's own, and a song's
// row read from it. The errors are the page's texts: "library db not found", "open library db: {}"
// (the database's own text), "query song: {}" (or the command's own prefix) and "song {} not
// found". Which of them are logged, at error level on the command's target, is the command's
// choice.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "kivo/core/data_dir.hpp"
#include "kivo/db/database.hpp"
#include "kivo/db/song_record.hpp"

namespace kivo::app {

enum class Logged {
  Nothing,      // every failure is answered as it is
  MissingFile,  // only "library db not found"
  Every,        // every failure of the open and of the look-up
};

struct LibraryUse {
  std::string_view target;  // the command area's log target
  Logged logged = Logged::Nothing;
  // Opens (and so creates) a missing library; else a missing file is "library db not found" and
  // nothing is created.
  bool create_if_missing = false;
};

// The data directory's library, opened as `use` says.
std::expected<db::Database, std::string> open_library(const core::DataDir& data_dir, const LibraryUse& use);

// The song with this id: `query_prefix` before the database's text when the look-up fails, "song {}
// not found" without a row. Logged only when `use` logs every failure.
std::expected<db::SongRecord, std::string> find_song(db::Database& db, std::int64_t song_id, const LibraryUse& use,
                                                     std::string_view query_prefix = "query song: ");

// A library connection of the command's own and the song's row read from it.
struct LibrarySong {
  db::Database db;
  db::SongRecord song;
};

// open_library, then find_song with the "query song: " prefix, both as `use` says.
std::expected<LibrarySong, std::string> open_song(const core::DataDir& data_dir, std::int64_t song_id,
                                                  const LibraryUse& use);

// The analysis commands' open: the library must exist, and only its absence is logged, on
// kAnalysisTarget.
std::expected<db::Database, std::string> open_library_db_checked(const core::DataDir& data_dir);

// find_song with nothing logged and the "query song: " prefix.
std::expected<db::SongRecord, std::string> find_song_checked(db::Database& db, std::int64_t song_id);

}  // namespace kivo::app
