// The song list: list_songs and rename_song in place, delete_song as a task. Each opens a
// library connection of its own and drops it before answering.
#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "command_areas.hpp"
#include "kivo/app/command_args.hpp"
#include "kivo/app/command_library.hpp"
#include "kivo/app/command_log.hpp"
#include "kivo/app/library_file.hpp"
#include "kivo/app/song_summary.hpp"
#include "kivo/core/data_dir.hpp"
#include "kivo/core/song_status_writes.hpp"
#include "kivo/db/song_list.hpp"
#include "kivo/db/songs.hpp"
#include "kivo/log/log.hpp"
#include "kivo/text/utf8.hpp"

namespace kivo::app {
namespace {

namespace fs = std::filesystem;

// The song list's commands open (and so create) the library, and log a failed open; a song
// that cannot be found is answered without a log line.
constexpr LibraryUse kSongList{.target = kLibraryTarget, .logged = Logged::Every, .create_if_missing = true};

CommandReply list_songs(const CommandCall& call) {
  log::info(kLibraryTarget, "command list_songs");
  if (!library_file_exists(call.state.data_dir.library_db())) return nlohmann::json::array();
  auto db = open_library(call.state.data_dir, kSongList);
  if (!db) return std::unexpected(db.error());
  // A status a job could not write is written now, or shown as it is remembered.
  core::write_remembered_statuses(*db);
  auto songs = db::query_song_list(*db);
  if (!songs) return logged_error(kLibraryTarget, fmt::format("query songs: {}", songs.error().message));
  for (auto& song : *songs) {
    if (auto remembered = core::remembered_status(*db, song.id)) song.status = std::move(remembered->status);
  }
  sort_newest_first(*songs);
  nlohmann::json reply = nlohmann::json::array();
  reply.get_ref<nlohmann::json::array_t&>().reserve(songs->size());
  for (const auto& song : *songs) reply.push_back(song_summary_json(song_summary(song)));
  return reply;
}

CommandReply rename_song(const CommandCall& call) {
  const auto args = CommandArgs(call).read(arg::i64("songId"), arg::text("newTitle"));
  if (!args) return std::unexpected(args.error());
  const auto& [id, new_title] = *args;
  log::info(kLibraryTarget, "command rename_song", {log::field("song_id", id)});

  // The page's text arrived as JSON, so it is valid UTF-8.
  const auto title = text::trim_unicode_white_space(new_title);
  if (title.empty()) return std::unexpected("title must not be empty");
  auto db = open_library(call.state.data_dir, kSongList);
  if (!db) return std::unexpected(db.error());
  if (auto renamed = db::update_song_title(*db, id, title); !renamed) {
    return logged_error(kLibraryTarget, fmt::format("rename song: {}", renamed.error().message));
  }
  return nullptr;
}

// Removes the song's cache folder once its row is gone; a failure is only a warning.
void remove_cache_folder(const core::DataDir& data_dir, std::int64_t song_id, const std::string& hash) {
  const auto folder = core::CacheDir::of_song(data_dir.cache_root(), hash);
  if (!folder) {
    log::warn(kLibraryTarget, "cache folder not removed after delete: the song's hash is not valid",
              {log::field("song_id", song_id), log::field("error", folder.error())});
    return;
  }
  std::error_code error;
  if (fs::symlink_status(folder->path(), error).type() == fs::file_type::not_found) return;
  if (!error) fs::remove_all(folder->path(), error);
  if (error) {
    log::warn(kLibraryTarget, "failed to remove cache dir after delete (db row already gone)",
              {log::field("song_id", song_id), log::field("path", folder->path().string()),
               log::field("error", error.message())});
  }
}

CommandReply delete_song(const CommandCall& call) {
  const auto id = CommandArgs(call).i64("songId");
  if (!id) return std::unexpected(id.error());
  log::info(kLibraryTarget, "command delete_song", {log::field("song_id", *id)});

  // Held until the delete is done, so no reprocess of the song can start under it.
  const auto guard = active_songs_insert(call.state.active_songs, *id);
  if (!guard) return std::unexpected("song has an active job; wait for it to finish");

  auto db = open_library(call.state.data_dir, kSongList);
  if (!db) return std::unexpected(db.error());
  core::write_remembered_statuses(*db);
  auto song = find_song_checked(*db, *id);
  if (!song) return std::unexpected(song.error());
  core::use_remembered_status(*db, *song);
  if (db::is_processing_status(song->status)) {
    return std::unexpected(fmt::format("song is being processed (status = '{}'); cannot delete", song->status));
  }
  const std::int64_t ids[] = {*id};
  if (auto deleted = db::delete_songs_by_ids(*db, ids); !deleted) {
    return std::unexpected(fmt::format("delete song: {}", deleted.error().message));
  }
  core::forget_remembered_status(*db, *id);
  call.state.beat_chroma->erase(*id);
  remove_cache_folder(call.state.data_dir, *id, song->hash);
  return nullptr;
}

}  // namespace

void add_library_commands(CommandTable& table) {
  table.add("list_songs", CommandMode::InPlace, list_songs);
  table.add("rename_song", CommandMode::InPlace, rename_song);
  table.add("delete_song", CommandMode::Task, delete_song);
}

}  // namespace kivo::app
