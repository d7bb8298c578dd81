#pragma once
// A reprocess's results reach a song folder in three steps: they are written into the folder's
// staging folder (CacheDir::staging, "stems.new"), then the song's analysis row is written, then
// they move into place. The row is the commit: a run that stops before it leaves the old files
// and row as they were (the staging folder is dropped); one that stops after it is finished by
// the next start, which finds the staged document equal to the row's (settle_staged_results).
// Staged files are written like every song file: whole, under a temporary name first.

#include <expected>
#include <optional>
#include <string>

#include "kivo/analysis/types.hpp"
#include "kivo/core/data_dir.hpp"

namespace kivo::core {

// Writes "beat_chroma.bin" into the staging folder `staging` (created when missing), for an
// empty matrix too: 8 bytes and no rows, which removes the song's old file when the results move
// into place. Errors as write_beat_chroma's.
std::expected<void, std::string> stage_beat_chroma(const std::filesystem::path& staging,
                                                   const analysis::BeatChromaMatrix& rows);

// Moves what the staging folder holds into the song folder: "vocals.flac", "instrumental.flac",
// "beat_chroma.bin" (an empty one removes the song's), and "metadata.json.gz" last, then removes
// the staging folder. A file already moved is not looked for again, so a move cut short can be
// finished by calling this again. Fails with the operating system's message.
std::expected<void, std::string> commit_staged_results(const CacheDir& folder);

// Removes the staging folder with everything in it; nothing when there is none.
void drop_staged_results(const CacheDir& folder);

// What settle_staged_results did.
enum class StagedOutcome { None, Committed, Dropped };

// At start, for a staging folder a run left behind: commits it when its staged document is the
// one in the song's row (`analysis_json`), the run having written its row; drops it otherwise.
// Temporary files in the staging folder are never moved. A commit that fails keeps the staging
// folder and answers the operating system's message.
std::expected<StagedOutcome, std::string> settle_staged_results(const CacheDir& folder,
                                                                const std::optional<std::string>& analysis_json);

}  // namespace kivo::core
