#include "yt_dlp_run.hpp"

#include <fmt/format.h>

#include <system_error>
#include <utility>
#include <vector>

#include "kivo/process/child.hpp"
#include "kivo/text/utf8.hpp"

namespace kivo::app {
namespace {

// What one run's failures say.
struct RunTexts {
  std::string_view failure_prefix;  // followed by yt-dlp's error text
  std::string_view exit_text;       // "{}" is the exit code's text
};

constexpr RunTexts kMetadataTexts{"yt-dlp probe failed: ", "yt-dlp probe failed (exit {})"};
constexpr RunTexts kDownloadTexts{"yt-dlp download failed: ", "yt-dlp download failed (exit {})"};

// The most the downloader's id-and-title answer and one of its progress lines may take: a
// downloader that prints without end holds no more than this.
constexpr std::size_t kMaxMetadataBytes = 1 << 20;
constexpr std::size_t kMaxProgressLineBytes = 64 * 1024;

// Runs yt-dlp with `args` then "--" and the link, its output read by `read`. While it runs, the
// job's slot holds it, so a cancel ends its whole process group and waits for it.
std::expected<void, std::string> run_recorded(const YtDlp& yt_dlp, std::vector<std::string> args, std::string_view link,
                                              JobHandle& job, const RunTexts& texts,
                                              const std::function<void(process::CapturedOutput&)>& read) {
  process::Command command{std::string(kYtDlpName),
                           yt_dlp.program,
                           yt_dlp.leading_args,
                           {{"PYTHONIOENCODING", "utf-8"}, {"PYTHONUTF8", "1"}},
                           process::Output::Capture};
  command.args.insert(command.args.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  // The end of the options: a link that starts with "-" is still a link.
  command.args.emplace_back("--");
  command.args.emplace_back(link);

  auto started = process::start(command);
  if (!started) return std::unexpected(std::move(started.error()));
  auto& [child, output] = *started;
  set_job_child(job, JobChild{child.pid()});

  // A cancel that came before the child was recorded found the slot empty and ended nothing;
  // one that came later ends it itself. Either way no read below waits for a child to finish
  // that nobody will end.
  try {
    if (!job.cancelled()) read(output);
  } catch (...) {
    // Out of the slot before the child goes, so that no cancel can signal its id afterwards.
    if (!take_job_child(job)) child.release();
    throw;
  }

  const auto recorded = take_job_child(job);
  if (!recorded) {
    child.release();  // the cancel has ended it and waited for it
    return std::unexpected(std::string(kYtDlpCancelled));
  }
  if (job.cancelled()) {
    // The cancel set the flag but had not reached the slot yet: the child may be blocked on a
    // pipe no one reads any more.
    child.kill_group();
    (void)child.wait();
    return std::unexpected(std::string(kYtDlpCancelled));
  }
  const auto status = child.wait();
  if (!status) return std::unexpected(status.error());
  if (status->success()) return {};

  const auto error_text = output.read_error_rest();
  const auto error = text::is_valid_utf8(error_text) ? text::trim_unicode_white_space(error_text) : std::string_view();
  if (!error.empty()) return std::unexpected(std::string(texts.failure_prefix).append(error));
  return std::unexpected(fmt::format(fmt::runtime(texts.exit_text), process::exit_code_text(*status)));
}

std::expected<std::filesystem::path, std::string> downloaded_file(const std::filesystem::path& folder) {
  std::vector<FolderEntry> entries;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code type_error;
    // What yt-dlp wrote itself: a link in the folder is not followed.
    entries.push_back({it->path(), it->symlink_status(type_error).type() == std::filesystem::file_type::regular});
  }
  if (error) return std::unexpected("read temp dir: " + error.message());
  if (auto chosen = choose_output_file(entries)) return std::move(*chosen);
  return std::unexpected(std::string("yt-dlp finished but no output file found"));
}

}  // namespace

std::string output_template(const std::filesystem::path& folder) {
  std::string escaped;
  for (const char c : folder.string()) {
    escaped += c;
    if (c == '%') escaped += '%';
  }
  return escaped + "/%(id)s.%(ext)s";
}

std::expected<VideoMetadata, std::string> fetch_video_metadata(const YtDlp& yt_dlp, std::string_view link,
                                                               JobHandle& job) {
  std::string printed;
  bool too_long = false;
  const auto ran = run_recorded(yt_dlp, {"--print", "id", "--print", "title", "--no-warnings"}, link, job,
                                kMetadataTexts, [&](process::CapturedOutput& output) {
                                  auto rest = output.read_rest(kMaxMetadataBytes);
                                  if (!rest) {
                                    // Nobody reads on: the child's next write fails and ends it.
                                    too_long = true;
                                    output.close();
                                    return;
                                  }
                                  printed = std::move(*rest);
                                  if (!text::is_valid_utf8(printed)) printed.clear();
                                });
  if (too_long && (ran || ran.error() != kYtDlpCancelled)) {
    return std::unexpected(fmt::format("yt-dlp probe printed more than {} bytes", kMaxMetadataBytes));
  }
  if (!ran) return std::unexpected(ran.error());
  return parse_video_metadata(printed);
}

std::expected<std::filesystem::path, std::string> download_audio(const YtDlp& yt_dlp, std::string_view link,
                                                                 const std::filesystem::path& folder, JobHandle& job,
                                                                 const DownloadProgress& progress) {
  const auto ran = run_recorded(
      yt_dlp, {"-f", "bestaudio[ext=m4a]/bestaudio", "-o", output_template(folder), "--no-warnings", "--newline"}, link,
      job, kDownloadTexts, [&](process::CapturedOutput& output) {
        while (auto line = output.next_line(kMaxProgressLineBytes)) {
          if (job.cancelled()) return;  // the cancel is ending the child
          if (!text::is_valid_utf8(*line)) break;
          if (const auto percent = parse_download_percent(*line)) progress(*percent);
        }
        // A line that could not be read ends the progress, not the download: the rest is read
        // and dropped, so yt-dlp never waits on a full pipe.
        (void)output.read_rest();
      });
  if (!ran) return std::unexpected(ran.error());
  return downloaded_file(folder);
}

}  // namespace kivo::app
