#include "kivo/app/song_summary.hpp"

#include <algorithm>
#include <cmath>

#include "kivo/db/utf8.hpp"

namespace kivo::app {

SongSummary song_summary(const db::SongRecord& song) {
  return SongSummary{song.id, song.title, song.key_primary, song.bpm, song.duration_seconds, song.status};
}

nlohmann::json song_summary_json(const SongSummary& summary) {
  auto number = [](std::optional<double> value) -> nlohmann::json {
    if (!value || !std::isfinite(*value)) return nullptr;
    return *value;
  };
  nlohmann::json key = nullptr;
  if (summary.key) key = db::to_utf8_lossy(*summary.key);
  return nlohmann::json{{"id", summary.id},
                        {"title", db::to_utf8_lossy(summary.title)},
                        {"key", std::move(key)},
                        {"bpm", number(summary.bpm)},
                        {"duration_sec", number(summary.duration_sec)},
                        {"status", db::to_utf8_lossy(summary.status)}};
}

void sort_newest_first(std::vector<db::SongRecord>& songs) {
  std::stable_sort(songs.begin(), songs.end(),
                   [](const db::SongRecord& a, const db::SongRecord& b) { return a.imported_at > b.imported_at; });
}

}  // namespace kivo::app
