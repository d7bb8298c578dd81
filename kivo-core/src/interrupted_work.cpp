/*
 * Brings the library and its cache folders back in step after work that was broken off. Each song
 * with a usable folder has its staged results settled, and an unfinished one is then judged by its
 * files: ready, or back to its earlier error. Songs still unfinished after that are failed in one
 * sweep, and folders that no song names go last. An unfinished status is taken to mean a dead job,
 * so this must run before new jobs start.
 */
#include "kivo/core/interrupted_work.hpp"

#include <sys/stat.h>

#include <set>
#include <system_error>

#include "file_io.hpp"
#include "kivo/core/staged_results.hpp"
#include "kivo/core/stored_audio.hpp"
#include "kivo/db/songs.hpp"
#include "kivo/log/log.hpp"

namespace kivo::core {
namespace {

namespace fs = std::filesystem;
namespace status = db::song_status;

constexpr std::string_view kInterruptedLogTarget = "kivo_core::interrupted_work";

// Removes the files a write cut short left in `folder` (not in its subfolders).
void remove_temporary_files(const fs::path& folder) {
  std::error_code error;
  // The error_code forms keep the file system from throwing: a missing or unreadable folder just
  // ends the loop.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code ignored;
    if (file_io::is_temporary_name(it->path().filename().string()) && !it->is_directory(ignored)) {
      fs::remove(it->path(), ignored);
    }
  }
}

bool is_file(const fs::path& path) {
  // stat follows links, so a link to a regular file counts, and a failed call counts as no file.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Song folders in the cache root that no song names.
std::int64_t remove_orphan_folders(const fs::path& cache_root, const std::set<std::string, std::less<>>& hashes) {
  std::int64_t removed = 0;
  std::error_code error;
  for (fs::directory_iterator it(cache_root, error), end; !error && it != end; it.increment(error)) {
    const auto name = it->path().filename().string();
    std::error_code ignored;
    // Anything not named like a song hash is left alone. is_directory follows links, so a link to
    // a folder passes that test and needs the check of its own.
    if (!is_song_hash(name) || hashes.contains(name) || !it->is_directory(ignored) || it->is_symlink(ignored)) continue;
    fs::remove_all(it->path(), ignored);
    if (ignored) {
      log::warn(kInterruptedLogTarget, "could not remove a song folder of no song",
                {log::field("path", it->path().string()), log::field("error", ignored.message())});
    } else {
      ++removed;
    }
  }
  return removed;
}

}  // namespace

std::expected<void, std::string> check_song_files(const CacheDir& folder, const db::SongRecord& song) {
  // Each audio file is checked against the duration in the song's row, and the first problem found
  // is the one returned.
  for (const auto& file : {folder.original_flac(), folder.vocals_flac(), folder.instrumental_flac()}) {
    if (auto whole = check_stored_audio(file, song.duration_seconds); !whole) return whole;
  }
  if (!is_file(folder.metadata_file())) return std::unexpected(std::string("metadata.json.gz is missing"));
  if (!song.analysis_json) return std::unexpected(std::string("the analysis row is missing"));
  return {};
}

std::expected<InterruptedWork, db::DbError> recover_interrupted_work(db::Database& db, const fs::path& cache_root) {
  auto songs = db::query_all_songs(db);
  if (!songs) return std::unexpected(std::move(songs.error()));

  InterruptedWork work;
  std::set<std::string, std::less<>> hashes;
  for (const auto& song : *songs) {
    // Noted before anything can skip the song, or its folder would later be taken for one that no
    // song names.
    hashes.insert(song.hash);
    const auto folder = CacheDir::of_song(cache_root, song.hash);
    if (!folder) continue;  // an unfinished song is failed below
    const bool unfinished = db::is_processing_status(song.status);
    if (unfinished) {
      remove_temporary_files(folder->path());
      remove_temporary_files(folder->staging());
    }
    // Done for finished songs as well, since a folder can hold staged results whatever the status
    // says.
    const auto settled = settle_staged_results(*folder, song.analysis_json);
    if (!settled) {
      log::warn(kInterruptedLogTarget, "could not move a reprocess's results into place",
                {log::field("song_id", song.id), log::field("error", settled.error())});
    } else if (*settled != StagedOutcome::None) {
      ++work.staged_settled;
    }
    if (!unfinished) continue;

    // Checked after the settling, which may just have moved the files into place.
    const bool whole = check_song_files(*folder, song).has_value();
    const bool committed = settled && *settled == StagedOutcome::Committed;
    // A reprocess of a failed song keeps the song's error message while it runs.
    const auto& last_error = song.error_message;
    // Whole files with no old error make the song ready. Whole files with an old error do so only
    // if the staged results were committed; otherwise the old error returns. Broken files with no
    // old error match neither branch and wait for the sweep.
    if (whole && (committed || !last_error)) {
      if (db::set_song_status(db, song.id, status::kReady, std::nullopt)) ++work.ready;
    } else if (last_error) {
      if (db::set_song_status(db, song.id, status::kError, *last_error)) ++work.back_to_error;
    }
  }
  // Takes in what the loop left: songs without a usable folder, songs whose files are not whole
  // and those whose status write failed. Run earlier, it would fail songs that the loop can still
  // rescue.
  auto failed = db::fail_unfinished_songs(db);
  if (!failed) return std::unexpected(std::move(failed.error()));
  work.failed = *failed;
  // A library without songs may be one made afresh in place of a lost file: its song folders stay.
  if (!songs->empty()) work.orphan_folders = remove_orphan_folders(cache_root, hashes);
  return work;
}

}  // namespace kivo::core
