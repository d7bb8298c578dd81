#pragma once
// One song of the library list the page shows: what list_songs answers for each song.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kivo/db/song_list.hpp"

namespace kivo::app {

struct SongSummary {
  std::int64_t id = 0;
  std::string title;
  std::optional<std::string> key;  // the primary key label, none before analysis
  std::optional<double> bpm;
  std::optional<double> duration_sec;
  std::string status;
  std::optional<std::string> error_message;  // why the song failed; none for a song that did not

  bool operator==(const SongSummary&) const = default;
};

SongSummary song_summary(const db::SongListEntry& song);

// {"id", "title", "key", "bpm", "duration_sec", "status"}, and "error_message" only for a song
// that has one; absent or non-finite numbers are null, and text that is not UTF-8 has its bad
// bytes replaced by U+FFFD.
nlohmann::json song_summary_json(const SongSummary& summary);

// Newest import first: by the imported_at text in descending byte order (a text that is a
// prefix of another is the smaller one), songs imported at the same second in the order given.
void sort_newest_first(std::vector<db::SongListEntry>& songs);

}  // namespace kivo::app
