#pragma once
// The library as a list of songs: only what a list shows of each song, read in two narrow scans
// so that a library of many analysed songs never reads their stored documents.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "kivo/db/database.hpp"
#include "kivo/db/error.hpp"

namespace kivo::db {

struct SongListEntry {
  std::int64_t id = 0;
  std::string title;
  std::optional<double> duration_seconds;
  std::string status;
  std::string imported_at;  // whole Unix seconds as decimal text
  // Why the song failed (status "error"); none otherwise, and when the stored value is not text.
  std::optional<std::string> error_message;
  // From the song's analysis row; none when it has none, or when the stored value has the
  // wrong type.
  std::optional<std::string> key_primary;
  std::optional<double> bpm;

  bool operator==(const SongListEntry&) const = default;
};

// Every song by id, from one snapshot of the library. One unreadable `songs` row (a NULL title,
// say) fails the whole list with its column error. Empty library: empty list.
std::expected<std::vector<SongListEntry>, DbError> query_song_list(Database& db);

}  // namespace kivo::db
