#include "kivo/app/song_summary.hpp"

#include <algorithm>
#include <cmath>

#include "kivo/text/utf8.hpp"

namespace kivo::app {

SongSummary song_summary(const db::SongListEntry& song) {
  return SongSummary{song.id,     song.title,        song.key_primary, song.bpm, song.duration_seconds,
                     song.status, song.error_message};
}

nlohmann::json song_summary_json(const SongSummary& summary) {
  auto number = [](std::optional<double> value) -> nlohmann::json {
    if (!value || !std::isfinite(*value)) return nullptr;
    return *value;
  };
  // Members are placed one by one: an initializer list would copy every value once more, and a
  // large library's list has tens of thousands of them.
  nlohmann::json item = nlohmann::json::object();
  auto& members = item.get_ref<nlohmann::json::object_t&>();
  members.emplace("id", summary.id);
  members.emplace("title", text::to_utf8_lossy(summary.title));
  members.emplace("key", summary.key ? nlohmann::json(text::to_utf8_lossy(*summary.key)) : nlohmann::json());
  members.emplace("bpm", number(summary.bpm));
  members.emplace("duration_sec", number(summary.duration_sec));
  members.emplace("status", text::to_utf8_lossy(summary.status));
  // Only failed songs have one: the list of a large library stays lean.
  if (summary.error_message) members.emplace("error_message", text::to_utf8_lossy(*summary.error_message));
  return item;
}

void sort_newest_first(std::vector<db::SongListEntry>& songs) {
  std::stable_sort(songs.begin(), songs.end(), [](const db::SongListEntry& a, const db::SongListEntry& b) {
    return a.imported_at > b.imported_at;
  });
}

}  // namespace kivo::app
