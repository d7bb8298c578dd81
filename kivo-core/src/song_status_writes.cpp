/*
 * Writes song statuses to the database and keeps final ones in memory when their write fails, so
 * that they can be written later. Both write functions go through write_remembering, which first
 * retries what is remembered for that library and then writes the new status. Readers can lay a
 * remembered status over a record until the database has caught up. The memory is one map for the
 * whole process, guarded by a mutex that is not held during database writes.
 */
#include "kivo/core/song_status_writes.hpp"

#include <limits>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "kivo/db/songs.hpp"

namespace kivo::core {
namespace {

// Library file and song id.
using SongKey = std::pair<std::string, std::int64_t>;

// Keys sort by library file and then by song id, so one library's entries lie next to each other.
struct Remembered {
  std::mutex mutex;
  std::map<SongKey, SongStatus> statuses;
};

Remembered& remembered() {
  static Remembered statuses;
  return statuses;
}

void forget(const SongKey& key) {
  auto& memory = remembered();
  const std::lock_guard lock(memory.mutex);
  memory.statuses.erase(key);
}

// The view points into the given string, which must outlive it.
std::optional<std::string_view> message_view(const std::optional<std::string>& message) {
  return message ? std::optional<std::string_view>(*message) : std::nullopt;
}

std::expected<void, db::DbError> write_remembering(db::Database& db, std::int64_t song_id, std::string_view status,
                                                   std::optional<std::string_view> error_message, bool remember) {
  // Older statuses go first. Retried after the new write, a remembered one could overwrite the
  // newer status of the same song.
  write_remembered_statuses(db);
  SongKey key{db.file_name(), song_id};
  auto written = db::set_song_status(db, song_id, status, error_message);
  // A successful write outdates whatever was remembered for this song, which would otherwise be
  // replayed over it later.
  if (written) {
    forget(key);
  } else if (remember) {
    auto& memory = remembered();
    const std::lock_guard lock(memory.mutex);
    // A newer final status replaces the older one, so there is at most one per song.
    memory.statuses[std::move(key)] =
        SongStatus{std::string(status), error_message ? std::optional<std::string>(*error_message) : std::nullopt};
  }
  return written;
}

}  // namespace

std::expected<void, db::DbError> write_song_status(db::Database& db, std::int64_t song_id, std::string_view status,
                                                   std::optional<std::string_view> error_message) {
  return write_remembering(db, song_id, status, error_message, false);
}

std::expected<void, db::DbError> write_final_song_status(db::Database& db, std::int64_t song_id,
                                                         std::string_view status,
                                                         std::optional<std::string_view> error_message) {
  return write_remembering(db, song_id, status, error_message, true);
}

void write_remembered_statuses(db::Database& db) {
  const auto library = db.file_name();
  std::vector<std::pair<std::int64_t, SongStatus>> pending;
  {
    auto& memory = remembered();
    const std::lock_guard lock(memory.mutex);
    // The smallest possible id makes lower_bound land on this library's first entry, and the walk
    // ends at the next library's. The entries are copied out so that the lock is free again before
    // the database is used.
    for (auto it = memory.statuses.lower_bound({library, std::numeric_limits<std::int64_t>::min()});
         it != memory.statuses.end() && it->first.first == library; ++it) {
      pending.emplace_back(it->first.second, it->second);
    }
  }
  for (const auto& [song_id, song] : pending) {
    // A status that still cannot be written stays remembered for the next call.
    if (!db::set_song_status(db, song_id, song.status, message_view(song.error_message))) continue;
    auto& memory = remembered();
    const std::lock_guard lock(memory.mutex);
    // Only when nothing newer was remembered meanwhile.
    const auto found = memory.statuses.find({library, song_id});
    if (found != memory.statuses.end() && found->second.status == song.status &&
        found->second.error_message == song.error_message) {
      memory.statuses.erase(found);
    }
  }
}

std::optional<SongStatus> remembered_status(db::Database& db, std::int64_t song_id) {
  const SongKey key{db.file_name(), song_id};
  auto& memory = remembered();
  const std::lock_guard lock(memory.mutex);
  const auto found = memory.statuses.find(key);
  if (found == memory.statuses.end()) return std::nullopt;
  return found->second;
}

// Changes only the record in memory; with nothing remembered it stays as it was read.
void use_remembered_status(db::Database& db, db::SongRecord& song) {
  if (auto remembered = remembered_status(db, song.id)) {
    song.status = std::move(remembered->status);
    song.error_message = std::move(remembered->error_message);
  }
}

void forget_remembered_status(db::Database& db, std::int64_t song_id) { forget({db.file_name(), song_id}); }

}  // namespace kivo::core
