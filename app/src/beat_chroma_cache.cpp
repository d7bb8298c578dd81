/*
 * Keeps matrices by song id behind one mutex, which each method holds for its whole lookup or
 * change.
 */
#include "kivo/app/beat_chroma_cache.hpp"

namespace kivo::app {

bool BeatChromaCache::contains(std::int64_t song_id) const {
  std::lock_guard lock(mutex_);
  return matrices_.contains(song_id);
}

bool BeatChromaCache::insert(std::int64_t song_id, analysis::BeatChromaMatrix matrix) {
  std::lock_guard lock(mutex_);
  // An id already present keeps its matrix and gives false; replacing one takes an erase first.
  return matrices_.try_emplace(song_id, std::move(matrix)).second;
}

void BeatChromaCache::erase(std::int64_t song_id) {
  std::lock_guard lock(mutex_);
  matrices_.erase(song_id);
}

}  // namespace kivo::app
