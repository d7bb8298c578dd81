/*
 * Lets one holder at a time work on a song within this process: claim_song puts the hash into a
 * shared set under its mutex, and the returned claim takes it out again when it is destroyed.
 */
#include "kivo/core/song_claims.hpp"

#include <functional>
#include <mutex>
#include <set>
#include <utility>

namespace kivo::core {
namespace {

struct ClaimedSongs {
  std::mutex mutex;
  std::set<std::string, std::less<>> hashes;
};

ClaimedSongs& claimed_songs() {
  static ClaimedSongs songs;
  return songs;
}

}  // namespace

// The moved-from claim gives up held_, so its destructor does not release a hash the new claim
// still holds.
SongClaim::SongClaim(SongClaim&& other) noexcept
    : hash_(std::move(other.hash_)), held_(std::exchange(other.held_, false)) {}

SongClaim::~SongClaim() {
  if (!held_) return;
  auto& songs = claimed_songs();
  const std::lock_guard lock(songs.mutex);
  songs.hashes.erase(hash_);
}

std::expected<SongClaim, std::string> claim_song(std::string_view hash) {
  auto& songs = claimed_songs();
  const std::lock_guard lock(songs.mutex);
  // Looking up and inserting are one step under the lock, so two threads cannot both claim the
  // same hash.
  if (!songs.hashes.emplace(hash).second) return std::unexpected(std::string(kSongAlreadyProcessing));
  return SongClaim(std::string(hash));
}

}  // namespace kivo::core
