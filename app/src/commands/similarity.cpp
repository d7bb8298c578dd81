// The similar-passage search: compute_beat_chroma brings a song's beat-chroma matrix from its
// cache folder into the BeatChromaCache, find_similar_ranges searches the cached matrix. Both
// run as tasks. The cache lock is held only for the look-up and the insertion, and for the
// whole search; never across disk or library work.
#include <fmt/format.h>

#include <cmath>
#include <utility>
#include <vector>

#include "command_areas.hpp"
#include "kivo/analysis/similarity_search.hpp"
#include "kivo/app/command_args.hpp"
#include "kivo/app/command_library.hpp"
#include "kivo/app/command_log.hpp"
#include "kivo/core/cache_files.hpp"
#include "kivo/log/log.hpp"

namespace kivo::app {
namespace {

CommandReply compute_beat_chroma(const CommandCall& call) {
  const auto song_id = CommandArgs(call).i64("songId");
  if (!song_id) return std::unexpected(song_id.error());
  log::info(kSimilarityTarget, "command compute_beat_chroma", {log::field("song_id", *song_id)});

  BeatChromaCache& cache = *call.state.beat_chroma;
  if (cache.contains(*song_id)) return nullptr;

  // The connection closes when the command ends, on every road. The library must exist; nothing is
  // logged.
  const auto opened = open_song(call.state.data_dir, *song_id, {.target = kSimilarityTarget});
  if (!opened) return std::unexpected(opened.error());
  const auto folder = core::CacheDir::of_song(call.state.data_dir.cache_root(), opened->song.hash);
  if (!folder) return std::unexpected(folder.error());
  auto matrix = core::read_beat_chroma(folder->path());
  if (!matrix) return std::unexpected(fmt::format("load beat_chroma: {}", matrix.error()));
  if (!*matrix)
    return std::unexpected(
        "beat-chroma not precomputed; reprocess analysis to "
        "enable similarity search");

  // A matrix that another call inserted meanwhile stays; this one is dropped.
  cache.insert(*song_id, std::move(**matrix));
  log::info(kSimilarityTarget, "beat-chroma matrix loaded from disk", {log::field("song_id", *song_id)});
  return nullptr;
}

nlohmann::json ranges_json(const std::vector<analysis::SimilarRange>& ranges) {
  auto out = nlohmann::json::array();
  for (const auto& range : ranges) {
    out.push_back({{"start_beat", range.start_beat},
                   {"end_beat", range.end_beat},
                   {"similarity", std::isfinite(range.similarity) ? nlohmann::json(range.similarity) : nullptr}});
  }
  return out;
}

CommandReply find_similar_ranges(const CommandCall& call) {
  const auto args = CommandArgs(call).read(arg::i64("songId"), arg::u64("queryStartBeat"), arg::u64("queryEndBeat"),
                                           arg::f64("threshold"));
  if (!args) return std::unexpected(args.error());
  const auto& [song_id, start, end, threshold] = *args;
  log::info(kSimilarityTarget, "command find_similar_ranges",
            {log::field("song_id", song_id), log::field("query_start_beat", start), log::field("query_end_beat", end),
             log::field("threshold", threshold)});

  auto ranges = call.state.beat_chroma->with_matrix(song_id, [&](const analysis::BeatChromaMatrix& matrix) {
    // A query that ends past the song's beats has nothing to compare: an empty list.
    if (start >= end || end > matrix.size()) return std::vector<analysis::SimilarRange>{};
    return analysis::search_similar_ranges(matrix, start, end, threshold);
  });
  if (!ranges) return std::unexpected("chroma not computed for this song");
  return ranges_json(*ranges);
}

}  // namespace

void add_similarity_commands(CommandTable& table) {
  table.add("compute_beat_chroma", CommandMode::Task, compute_beat_chroma);
  table.add("find_similar_ranges", CommandMode::Task, find_similar_ranges);
}

}  // namespace kivo::app
