#pragma once
// Finding yt-dlp: beside the program first (where an installer or a build puts it), then on the
// search path, then as the Python module of a Python on the search path. Each way counts only
// when "--version" runs and exits 0 within a time limit; each such probe is the job's child
// while it runs, so a cancel ends it.

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kivo/app/job_registry.hpp"

namespace kivo::app {

// yt-dlp as it is started: the program, then `leading_args`, then yt-dlp's own arguments.
struct YtDlp {
  std::string program;
  std::vector<std::string> leading_args;  // {"-m", "yt_dlp"} for the module form
  // "bundled-installer", "bundled-exe-dir", "path" or "python-module".
  std::string source;
};

// How long a probe may take to answer "--version" before it is ended and counts as failed.
inline constexpr std::chrono::milliseconds kProbeTimeLimit{20'000};

// Where to look.
struct YtDlpSearch {
  // The running program's folder, when known: the bundled candidates lie there.
  std::optional<std::filesystem::path> exe_dir;
  // A PATH value: folders separated by ":".
  std::string search_path;
  std::chrono::milliseconds probe_time_limit = kProbeTimeLimit;
};

// The running program's folder and this process's PATH.
YtDlpSearch yt_dlp_search_of_this_process();

// The first way of running yt-dlp that answers "--version" with exit code 0, in this order:
// "<exe_dir>/_up_/vendor/yt-dlp/linux/yt-dlp" (source "bundled-installer"), "<exe_dir>/yt-dlp"
// ("bundled-exe-dir"), "yt-dlp" on the search path ("path"), "python3 -m yt_dlp" and then
// "python -m yt_dlp" ("python-module"); logged as INFO "yt-dlp located". When none answers,
// logs WARN "yt-dlp candidate" for each bundled candidate with its status ("absent",
// "not-a-file", "present-but-probe-failed", or "ok-but-unmatched" when it answers when asked
// again), then the WARN "yt-dlp not on PATH and python -m yt_dlp not available", and fails with
// "yt-dlp not found. Install the yt-dlp binary or a Python with the yt_dlp module on PATH."
// Each probe is recorded in `job`'s child slot while it runs (DEBUG "yt-dlp probe started" with
// `path` once it is) and ended when it has not answered within the search's time limit (WARN
// "yt-dlp probe did not answer in time"); once the job is cancelled the search stops with
// kYtDlpCancelled.
std::expected<YtDlp, std::string> locate_yt_dlp(const YtDlpSearch& search, JobHandle& job);

}  // namespace kivo::app
