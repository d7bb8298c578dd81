/*
 * Puts a song's new result files in place from a staging folder, or throws them away. Commit moves
 * the audio, then the beat matrix, then the metadata, and removes the staging folder last.
 * Settling handles a staging folder left behind: it commits when the staged metadata equals the
 * given analysis text and drops the folder otherwise. Each move skips a file that is no longer
 * staged, so an interrupted commit can be run again.
 */
#include "kivo/core/staged_results.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "file_io.hpp"
#include "gzip_file.hpp"
#include "kivo/core/cache_files.hpp"

namespace kivo::core {
namespace {

namespace fs = std::filesystem;

// stage_beat_chroma writes this many zero bytes for a matrix without rows, and place_beat_chroma
// knows the empty case by this size alone, so the two must agree.
constexpr std::uintmax_t kEmptyBeatChromaBytes = 8;

// lstat does not follow links, so a link to a missing file still counts as there.
bool is_there(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// rename replaces an existing target in one step, so a reader sees the old file or the new one.
std::expected<void, std::string> move_into_place(const fs::path& from, const fs::path& to) {
  if (!is_there(from)) return {};  // moved already, or never staged
  if (std::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(file_io::os_error_text(errno));
  return {};
}

// An empty staged matrix removes the song's file; a full one replaces it.
std::expected<void, std::string> place_beat_chroma(const fs::path& staged, const fs::path& target) {
  std::error_code error;
  const auto size = fs::file_size(staged, error);
  if (error) return {};  // moved already, or never staged
  if (size != kEmptyBeatChromaBytes) return move_into_place(staged, target);
  // A target that is already gone is fine, as the song may never have had a matrix. The staged
  // file goes only after the target, so a failure here leaves it for the next try.
  if (::unlink(target.c_str()) != 0 && errno != ENOENT) return std::unexpected(file_io::os_error_text(errno));
  ::unlink(staged.c_str());
  return {};
}

}  // namespace

std::expected<void, std::string> stage_beat_chroma(const fs::path& staging, const analysis::BeatChromaMatrix& rows) {
  if (!rows.empty()) return write_beat_chroma(staging, rows);
  if (auto created = file_io::create_directories(staging); !created) return created;
  const std::byte no_rows[kEmptyBeatChromaBytes]{};
  return file_io::write_replacing(staging / "beat_chroma.bin",
                                  [&](const fs::path& temporary) { return file_io::write_file(temporary, no_rows); });
}

std::expected<void, std::string> commit_staged_results(const CacheDir& folder) {
  const auto staging = folder.staging();
  for (const char* name : {"vocals.flac", "instrumental.flac"}) {
    if (auto moved = move_into_place(staging / name, folder.path() / name); !moved) return moved;
  }
  if (auto placed = place_beat_chroma(staging / "beat_chroma.bin", folder.beat_chroma_file()); !placed) return placed;
  // The metadata moves last because settle_staged_results needs it staged to recognise a commit
  // that stopped earlier and finish it.
  if (auto moved = move_into_place(staging / "metadata.json.gz", folder.metadata_file()); !moved) return moved;
  drop_staged_results(folder);
  return {};
}

void drop_staged_results(const CacheDir& folder) {
  std::error_code ignored;
  fs::remove_all(folder.staging(), ignored);
}

std::expected<StagedOutcome, std::string> settle_staged_results(const CacheDir& folder,
                                                                const std::optional<std::string>& analysis_json) {
  if (!is_there(folder.staging())) return StagedOutcome::None;
  const auto staged = read_gzip_file(folder.staging() / "metadata.json.gz");
  // Unreadable staged metadata, no analysis text or a different text all lead to dropping. If the
  // metadata had already moved, so had everything before it, and dropping only clears the folder.
  if (staged && analysis_json && *staged == *analysis_json) {
    if (auto committed = commit_staged_results(folder); !committed) return std::unexpected(committed.error());
    return StagedOutcome::Committed;
  }
  drop_staged_results(folder);
  return StagedOutcome::Dropped;
}

}  // namespace kivo::core
