/*
 * Keeps the set of song ids in use: active_songs_insert hands out a guard, and the guard's
 * destructor takes the id out again, all under the set's one mutex.
 */
#include "kivo/app/active_songs.hpp"

namespace kivo::app {

bool ActiveSongs::contains(std::int64_t song_id) const {
  std::lock_guard lock(mutex_);
  return ids_.contains(song_id);
}

ActiveSongGuard::~ActiveSongGuard() {
  if (!songs_) return;
  std::lock_guard lock(songs_->mutex_);
  songs_->ids_.erase(song_id_);
}

std::optional<ActiveSongGuard> active_songs_insert(const std::shared_ptr<ActiveSongs>& songs, std::int64_t song_id) {
  std::lock_guard lock(songs->mutex_);
  // An id already in the set gets no guard, so two guards never hold the same song.
  if (!songs->ids_.insert(song_id).second) return std::nullopt;
  return ActiveSongGuard(songs, song_id);
}

}  // namespace kivo::app
