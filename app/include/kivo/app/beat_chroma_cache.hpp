#pragma once
// Beat-chroma matrices kept in memory for the similarity search, by song id, behind one lock.
// One per program run; the similarity commands fill and read it.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "kivo/analysis/types.hpp"

namespace kivo::app {

class BeatChromaCache {
 public:
  BeatChromaCache() = default;
  BeatChromaCache(const BeatChromaCache&) = delete;
  BeatChromaCache& operator=(const BeatChromaCache&) = delete;

  bool contains(std::int64_t song_id) const;

  // Stores the song's matrix unless one is there already: the first one stays (false then,
  // and `matrix` is dropped).
  bool insert(std::int64_t song_id, analysis::BeatChromaMatrix matrix);

  // Forgets the song's matrix (its beat grid changed, or the song is gone).
  void erase(std::int64_t song_id);

  // `use(matrix)` with the lock held for the whole call, so the matrix cannot go meanwhile;
  // none when the song has no matrix here. `use` must not call back into the cache.
  template <typename Use>
  auto with_matrix(std::int64_t song_id, Use&& use) const
      -> std::optional<std::invoke_result_t<Use, const analysis::BeatChromaMatrix&>> {
    std::lock_guard lock(mutex_);
    const auto found = matrices_.find(song_id);
    if (found == matrices_.end()) return std::nullopt;
    return std::forward<Use>(use)(found->second);
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::int64_t, analysis::BeatChromaMatrix> matrices_;
};

}  // namespace kivo::app
