#pragma once
// The statuses jobs write for their songs. A job's last word on a song (the failure it ends on,
// or the status a cancel puts back) must reach the song even when the library cannot take it at
// that moment (a full disk, say): it is then remembered for the rest of the run, written by the
// next status write on that library, and shown in place of the stored status meanwhile. So a
// failed job never leaves its song looking busy: the song can be deleted or processed again.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kivo/db/database.hpp"
#include "kivo/db/error.hpp"
#include "kivo/db/song_record.hpp"

namespace kivo::core {

struct SongStatus {
  std::string status;
  std::optional<std::string> error_message;
};

// Writes the song's status and message (db::set_song_status), after writing what is remembered
// for the library. Once a status of the song is written, a remembered one is forgotten.
std::expected<void, db::DbError> write_song_status(db::Database& db, std::int64_t song_id, std::string_view status,
                                                   std::optional<std::string_view> error_message);

// write_song_status for a job's last status of a song: a status the library does not take is
// remembered (and the failure still returned, for the log).
std::expected<void, db::DbError> write_final_song_status(db::Database& db, std::int64_t song_id,
                                                         std::string_view status,
                                                         std::optional<std::string_view> error_message);

// Writes every status remembered for the library; those written are forgotten.
void write_remembered_statuses(db::Database& db);

// The status remembered for the song of this library, if any.
std::optional<SongStatus> remembered_status(db::Database& db, std::int64_t song_id);

// Puts the song's remembered status and message, if any, in place of the stored ones.
void use_remembered_status(db::Database& db, db::SongRecord& song);

// Forgets what is remembered for the song (it was deleted).
void forget_remembered_status(db::Database& db, std::int64_t song_id);

}  // namespace kivo::core
