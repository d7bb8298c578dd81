#include "kivo/db/song_list.hpp"

#include <utility>

#include "song_from_row.hpp"

namespace kivo::db {
namespace {

constexpr const char* kListedSongs =
    "SELECT id, title, duration_seconds, status, imported_at, error_message FROM songs ORDER BY id";

std::expected<void, DbError> read_songs(LockedConnection& connection, std::vector<SongListEntry>& songs) {
  return connection.query(kListedSongs, {}, [&songs](const Row& row) -> std::expected<void, DbError> {
    SongListEntry& song = songs.emplace_back();
    DbError error;
    const bool read = take(row.get_int64(0), song.id, error) && take(row.get_text(1), song.title, error) &&
                      take(row.get_optional_real(2), song.duration_seconds, error) &&
                      take(row.get_text(3), song.status, error) && take(row.get_text(4), song.imported_at, error);
    if (!read) return std::unexpected(std::move(error));
    song.error_message = row.lenient_text(5);
    return {};
  });
}

// Fills in each listed song's key and tempo. The analysis rows come in song order from the
// narrow index over these columns, without touching the rows' documents.
std::expected<void, DbError> read_analysis(LockedConnection& connection, std::vector<SongListEntry>& songs) {
  auto next = songs.begin();
  return connection.query("SELECT song_id, key_primary, bpm FROM analysis ORDER BY song_id", {},
                          [&](const Row& row) -> std::expected<void, DbError> {
                            const auto id = row.get_int64(0);
                            if (!id) return {};  // an odd file's row that names no song
                            while (next != songs.end() && next->id < *id) ++next;
                            if (next == songs.end() || next->id != *id) return {};  // no such song
                            next->key_primary = row.lenient_text(1);
                            next->bpm = row.lenient_real(2);
                            return {};
                          });
}

}  // namespace

std::expected<std::vector<SongListEntry>, DbError> query_song_list(Database& db) {
  std::vector<SongListEntry> songs;
  auto connection = db.lock();
  // One read transaction: a song stored between the two scans cannot be half listed.
  if (auto begun = connection.execute_batch("BEGIN"); !begun) return std::unexpected(begun.error());
  auto read = read_songs(connection, songs);
  if (read) read = read_analysis(connection, songs);
  (void)connection.execute_batch("COMMIT");  // nothing was written: ending the snapshot cannot lose data
  if (!read) return std::unexpected(std::move(read.error()));
  return songs;
}

}  // namespace kivo::db
