/*
 * Finds a way of running yt-dlp by trying candidates in a fixed order and taking the first that
 * answers. answers_version is the test they share: it starts the program, records it in the job's
 * child slot and waits within the probe's limit. The slot decides who ends the child, this thread
 * or a cancel. When nothing answers, the bundled candidates are looked at again, just to log why
 * each was passed over.
 */
#include "yt_dlp_locate.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>
#include <utility>

#include "jobs/yt_dlp_run.hpp"
#include "kivo/app/command_log.hpp"
#include "kivo/log/log.hpp"
#include "kivo/process/child.hpp"
#include "kivo/process/program_search.hpp"
#include "kivo/shell/executable_dir.hpp"

namespace kivo::app {
namespace {

constexpr std::string_view kNotFound =
    "yt-dlp not found. Install the yt-dlp binary or a Python with the yt_dlp module on PATH.";

struct Candidate {
  std::filesystem::path path;
  std::string_view source;
};

// The order is the order of trying. Without a known program folder the list is empty, and the
// loops over it do nothing.
std::vector<Candidate> bundled_candidates(const std::optional<std::filesystem::path>& exe_dir) {
  if (!exe_dir) return {};
  return {{*exe_dir / "_up_" / "vendor" / "yt-dlp" / "linux" / "yt-dlp", "bundled-installer"},
          {*exe_dir / "yt-dlp", "bundled-exe-dir"}};
}

// Where a probe runs: in the job's child slot, within a time limit.
struct Probe {
  JobHandle& job;
  std::chrono::milliseconds limit;
};

// Whether "<program> <leading_args> --version" could be started and exited with code 0 within
// the probe's limit. Its output is dropped and it gets this process's environment as it is.
bool answers_version(const std::string& program, std::vector<std::string> leading_args, const Probe& probe) {
  // The flag goes last, so the module form runs as "-m yt_dlp --version".
  leading_args.emplace_back("--version");
  auto started = process::start(process::Command{std::string(kYtDlpName), program, std::move(leading_args)});
  if (!started) return false;
  auto& child = started->child;
  // Recorded before the wait below, so that a cancel during the wait finds a process to end.
  set_job_child(probe.job, JobChild{child.pid()});
  log::debug(kImportTarget, "yt-dlp probe started", {log::field("path", program)});
  // A cancel that came before the child was recorded ended nothing: the flag is seen here.
  const bool ended = !probe.job.cancelled() && child.ends_within(probe.limit);
  // Whoever empties the slot ends the child and waits for it. If the cancel got there first, the
  // process id may already belong to another process and must not be signalled or waited for here.
  if (!take_job_child(probe.job)) {
    child.release();  // a cancel has ended it and waited for it
    return false;
  }
  if (!ended) {
    if (!probe.job.cancelled()) {
      log::warn(kImportTarget, "yt-dlp probe did not answer in time",
                {log::field("path", program), log::field("limit_ms", probe.limit.count())});
    }
    // Needed before the wait below, which could otherwise last as long as the unanswering child
    // does. The whole group goes, so processes the probe started end with it.
    child.kill_group();
  }
  // The child is waited for after a kill too, so no zombie stays behind. A killed probe still
  // counts as failed, because ended is false.
  const auto status = child.wait();
  return ended && status && status->success();
}

bool exists_as_file(const std::filesystem::path& path) {
  // With an error code the check does not throw on a file system error: an unreadable path is
  // simply not a file.
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// Runs a new probe for a regular file, so the answer can differ from the first one. A path whose
// status cannot be read counts as "absent" too.
std::string_view candidate_status(const std::filesystem::path& path, const Probe& probe) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status)) return "absent";
  if (!std::filesystem::is_regular_file(status)) return "not-a-file";
  return answers_version(path.string(), {}, probe) ? "ok-but-unmatched" : "present-but-probe-failed";
}

}  // namespace

// What cannot be found out stays empty: no folder means no bundled candidates, and an unset PATH
// leaves the search path blank.
YtDlpSearch yt_dlp_search_of_this_process() {
  YtDlpSearch search;
  if (auto dir = shell::executable_dir()) search.exe_dir = std::move(*dir);
  if (const char* path = std::getenv("PATH")) search.search_path = path;
  return search;
}

std::expected<YtDlp, std::string> locate_yt_dlp(const YtDlpSearch& search, JobHandle& job) {
  const Probe probe{job, search.probe_time_limit};
  const auto stopped = [&] { return std::unexpected(std::string(kYtDlpCancelled)); };
  const auto candidates = bundled_candidates(search.exe_dir);
  for (const auto& candidate : candidates) {
    // The file check comes first, so no process is started for a candidate that is not there.
    if (exists_as_file(candidate.path) && answers_version(candidate.path.string(), {}, probe)) {
      log::info(kImportTarget, "yt-dlp located",
                {log::field("path", candidate.path.string()), log::field("source", candidate.source)});
      return YtDlp{candidate.path.string(), {}, std::string(candidate.source)};
    }
    // A probe ended by a cancel looks like any failed one. Asking here keeps the search from going
    // on to the next candidate.
    if (job.cancelled()) return stopped();
  }
  if (const auto found = process::find_program(kYtDlpName, search.search_path);
      found && answers_version(found->string(), {}, probe)) {
    log::info(kImportTarget, "yt-dlp located", {log::field("path", kYtDlpName), log::field("source", "path")});
    return YtDlp{found->string(), {}, "path"};
  }
  if (job.cancelled()) return stopped();
  // Debian and most distributions name their Python "python3" and have no "python".
  for (const std::string_view python : {"python3", "python"}) {
    // The same arguments are probed and returned, so later runs start yt-dlp exactly as it was
    // tested.
    const std::vector<std::string> module_args = {"-m", "yt_dlp"};
    if (const auto found = process::find_program(python, search.search_path);
        found && answers_version(found->string(), module_args, probe)) {
      log::info(kImportTarget, "yt-dlp located", {log::field("source", "python-module")});
      return YtDlp{found->string(), module_args, "python-module"};
    }
    if (job.cancelled()) return stopped();
  }

  // Each candidate that is a regular file is probed a second time, so with the default limit of 20
  // seconds two silent ones can hold the failure back by about 40 seconds.
  for (const auto& candidate : candidates) {
    log::warn(kImportTarget, "yt-dlp candidate",
              {log::field("path", candidate.path.string()), log::field("source", candidate.source),
               log::field("status", candidate_status(candidate.path, probe))});
  }
  log::warn(kImportTarget, "yt-dlp not on PATH and python -m yt_dlp not available");
  return std::unexpected(std::string(kNotFound));
}

}  // namespace kivo::app
