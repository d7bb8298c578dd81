#pragma once
// The songs that a reprocess is working on right now. A reprocess holds its song's membership
// from before its job starts until the job has ended, so a second reprocess (or a delete) of
// that song is refused meanwhile.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace kivo::app {

class ActiveSongGuard;

// One set of song ids behind one lock. One per program run.
class ActiveSongs {
 public:
  ActiveSongs() = default;
  ActiveSongs(const ActiveSongs&) = delete;
  ActiveSongs& operator=(const ActiveSongs&) = delete;

  // Whether a guard for this song lives.
  bool contains(std::int64_t song_id) const;

 private:
  friend class ActiveSongGuard;
  friend std::optional<ActiveSongGuard> active_songs_insert(const std::shared_ptr<ActiveSongs>& songs,
                                                            std::int64_t song_id);

  mutable std::mutex mutex_;
  std::set<std::int64_t> ids_;
};

// One song's membership. Releasing the guard (its destruction) removes the id and lets go of
// the set. Move-only.
class ActiveSongGuard {
 public:
  ActiveSongGuard(ActiveSongGuard&& other) noexcept = default;
  ActiveSongGuard& operator=(ActiveSongGuard&&) = delete;
  ActiveSongGuard(const ActiveSongGuard&) = delete;
  ~ActiveSongGuard();

  std::int64_t song_id() const { return song_id_; }

 private:
  friend std::optional<ActiveSongGuard> active_songs_insert(const std::shared_ptr<ActiveSongs>& songs,
                                                            std::int64_t song_id);
  ActiveSongGuard(std::shared_ptr<ActiveSongs> songs, std::int64_t song_id)
      : songs_(std::move(songs)), song_id_(song_id) {}

  std::shared_ptr<ActiveSongs> songs_;  // null once moved from
  std::int64_t song_id_;
};

// Adds the song and returns its guard; none when the song is already in the set.
std::optional<ActiveSongGuard> active_songs_insert(const std::shared_ptr<ActiveSongs>& songs, std::int64_t song_id);

}  // namespace kivo::app
