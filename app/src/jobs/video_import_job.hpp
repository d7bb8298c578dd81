#pragma once
// The video import: yt-dlp fetches the audio of an online video into a folder of the job's
// own, then the download goes into the library as the file import's songs do, titled after
// the video and sourced at its watch page.

#include <expected>
#include <filesystem>
#include <string>

#include "jobs/yt_dlp_locate.hpp"
#include "kivo/app/import_job.hpp"

namespace kivo::app {

// Where the job finds yt-dlp and makes its download folder.
struct VideoImportSettings {
  YtDlpSearch yt_dlp;
  // The folder the download folder is made in; the system's temporary folder (TMPDIR, else
  // /tmp) when empty.
  std::filesystem::path temp_root;
};

// The video import worker for `link` (already cleaned, clean_link), from "resolving" to the
// final event; runs on the calling thread. Progress: resolving 0.05, downloading 0.10 then
// 0.1 to 0.7 as yt-dlp reports, converting 0.70, preparing 0.75, separating 0.80, done 1.0.
// A cancel ends a running yt-dlp with its process group and rolls back what the job created;
// a failure of a yt-dlp run after a cancel counts as cancelled. The download folder is removed
// on every road.
void run_import_youtube_job(const ImportJob& job, const std::string& link, const VideoImportSettings& settings);

}  // namespace kivo::app
