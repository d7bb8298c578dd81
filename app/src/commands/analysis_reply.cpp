// What the page asks for when it selects a song: get_song_analysis and get_stem_urls, both in
// place and read-only, each with a library connection of its own. Neither creates the library.
#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "command_areas.hpp"
#include "jobs/reprocess_job.hpp"
#include "kivo/app/command_args.hpp"
#include "kivo/app/command_library.hpp"
#include "kivo/app/command_log.hpp"
#include "kivo/app/song_analysis.hpp"
#include "kivo/core/data_dir.hpp"
#include "kivo/core/stored_audio.hpp"
#include "kivo/log/log.hpp"

namespace kivo::app {
namespace {

namespace fs = std::filesystem;

// The error_code overload keeps a missing or unreadable path from throwing; either one just counts
// as no stem.
bool is_stem_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && !error;
}

// Opens the library, builds the analysis from the song's row and turns it into JSON. A failure
// while building passes through write_song_analysis_reply with its text unchanged.
CommandReply get_song_analysis(const CommandCall& call) {
  const auto id = CommandArgs(call).i64("songId");
  // A bad songId is answered before the call is logged or the library is opened.
  if (!id) return std::unexpected(id.error());
  log::info(kAnalysisTarget, "command get_song_analysis", {log::field("song_id", *id)});

  auto db = open_library_db_checked(call.state.data_dir);
  if (!db) return std::unexpected(db.error());
  return write_song_analysis_reply(parse_song_analysis(*db, *id));
}

// Finds the song's row, derives its cache folder from the row's hash, and answers with the two
// stem paths only after both files exist and pass the audio check. The first failure ends the
// command.
CommandReply get_stem_urls(const CommandCall& call) {
  const auto id = CommandArgs(call).i64("songId");
  if (!id) return std::unexpected(id.error());
  log::info(kPlaybackTarget, "command get_stem_urls", {log::field("song_id", *id)});

  // Every failure is logged.
  constexpr LibraryUse kStems{.target = kPlaybackTarget, .logged = Logged::Every};
  const auto opened = open_song(call.state.data_dir, *id, kStems);
  if (!opened) return std::unexpected(opened.error());
  const auto& song = opened->song;

  const auto folder = core::CacheDir::of_song(call.state.data_dir.cache_root(), song.hash);
  if (!folder) return logged_error(kPlaybackTarget, folder.error());
  const auto vocals = folder->vocals_flac();
  // Vocals are tested first, so when both stems are missing the error names only the vocals.
  if (!is_stem_file(vocals))
    return logged_error(kPlaybackTarget, fmt::format("vocals stem missing: {}", vocals.string()));
  const auto instrumental = folder->instrumental_flac();
  if (!is_stem_file(instrumental)) {
    return logged_error(kPlaybackTarget, fmt::format("instrumental stem missing: {}", instrumental.string()));
  }
  // A stem cut short is never played as the song.
  for (const auto& stem : {vocals, instrumental}) {
    // Both stems are checked against the duration in the song's row, and only once both are known
    // to exist, so a missing file is reported as missing rather than damaged.
    if (auto whole = core::check_stored_audio(stem, song.duration_seconds); !whole) {
      return logged_error(kPlaybackTarget, stem_damaged(whole.error()));
    }
  }
  return stem_paths_json(StemPaths{vocals.string(), instrumental.string(), song.duration_seconds});
}

}  // namespace

// Both handlers are local to this source file, so this registration is the only way to reach them
// from outside.
void add_analysis_reply_commands(CommandTable& table) {
  table.add("get_song_analysis", CommandMode::InPlace, get_song_analysis);
  table.add("get_stem_urls", CommandMode::InPlace, get_stem_urls);
}

}  // namespace kivo::app
