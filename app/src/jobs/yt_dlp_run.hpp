#pragma once
// The two yt-dlp runs of a video import, each recorded in the job's child slot while it runs so
// that a cancel ends it: the metadata run (the video's id and title) and the download run (the
// audio, into a folder of the job's own, its progress lines turned into progress).

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "jobs/yt_dlp_locate.hpp"
#include "jobs/yt_dlp_output.hpp"
#include "kivo/app/job_registry.hpp"

namespace kivo::app {

// How failure texts name the downloader.
inline constexpr std::string_view kYtDlpName = "yt-dlp";

// The text of a run that a cancel ended; the job is on its cancelled road then, so the text is
// never shown.
inline constexpr std::string_view kYtDlpCancelled = "yt-dlp cancelled";

// Asks yt-dlp for the id and title of the video at `link`. Errors: "failed to launch yt-dlp: "
// and "yt-dlp wait failed: " with the system's text; "yt-dlp probe failed: " with yt-dlp's
// error text, or "yt-dlp probe failed (exit Some(<code>))" ("None" when a signal ended it) when
// it wrote none; "yt-dlp did not return a video id"; "yt-dlp probe printed more than 1048576
// bytes" (reading stops there, and the run ends); kYtDlpCancelled.
std::expected<VideoMetadata, std::string> fetch_video_metadata(const YtDlp& yt_dlp, std::string_view link,
                                                               JobHandle& job);

// Called with each progress fraction of the download (0.1 to 0.7, or NaN), on the caller's
// thread.
using DownloadProgress = std::function<void(float percent)>;

// Downloads the best audio of the video at `link` into `folder` (named after the video's id)
// and returns the downloaded file (choose_output_file). Progress lines are read to 64 KiB each
// (a longer one is cut and its rest dropped). Stops following progress once the
// job's cancel flag is set. Errors as fetch_video_metadata's with "download" in place of
// "probe", and "read temp dir: " with the system's text, "yt-dlp finished but no output file
// found".
std::expected<std::filesystem::path, std::string> download_audio(const YtDlp& yt_dlp, std::string_view link,
                                                                 const std::filesystem::path& folder, JobHandle& job,
                                                                 const DownloadProgress& progress);

// yt-dlp's output template for `folder`: the folder with each "%" doubled (yt-dlp would read it
// as a template field), then "/%(id)s.%(ext)s".
std::string output_template(const std::filesystem::path& folder);

}  // namespace kivo::app
