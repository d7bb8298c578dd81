#pragma once
// What a run that ended in the middle of its jobs (killed, crashed, the power gone) left behind
// is put right at the next start, before any job runs (one instance per data folder, so no job
// of another run can be under way):
// - a song left "importing", "separating" or "analyzing" loses its temporary files and has a
//   reprocess's staged results committed or dropped (staged_results.hpp); then it is "ready" when
//   its files and row are whole (check_song_files), back to its last error when a reprocess kept
//   one in error_message while it ran, else "error" with "interrupted (app exited during
//   processing)" (db::fail_unfinished_songs);
// - a staging folder beside any other song is settled the same way;
// - a song folder that no song of the library names (a killed import or delete) is removed,
//   unless the library holds no song at all (it may be one made afresh in place of a lost file).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "kivo/core/data_dir.hpp"
#include "kivo/db/database.hpp"
#include "kivo/db/error.hpp"
#include "kivo/db/song_record.hpp"

namespace kivo::core {

// Whether the song's folder and row hold the whole song: "original.flac", "vocals.flac" and
// "instrumental.flac" pass check_stored_audio against the row's duration, "metadata.json.gz" is
// there and the row has its analysis document. The first problem's text otherwise.
std::expected<void, std::string> check_song_files(const CacheDir& folder, const db::SongRecord& song);

// What recover_interrupted_work did.
struct InterruptedWork {
  std::int64_t ready = 0;           // unfinished songs found whole and made "ready"
  std::int64_t back_to_error = 0;   // unfinished songs put back to their last error
  std::int64_t failed = 0;          // unfinished songs marked interrupted
  std::int64_t staged_settled = 0;  // staging folders committed or dropped
  std::int64_t orphan_folders = 0;  // song folders of no song, removed
};

// Puts right what an earlier run left unfinished in the library `db` and the cache root, as the
// header says. A library that cannot be read changes nothing (the error is returned); a folder or
// file that cannot be removed is passed over.
std::expected<InterruptedWork, db::DbError> recover_interrupted_work(db::Database& db,
                                                                     const std::filesystem::path& cache_root);

}  // namespace kivo::core
