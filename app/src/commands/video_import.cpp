// The video import command: a link in, the job's id out; the job follows through its events.
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "command_areas.hpp"
#include "import_start.hpp"
#include "jobs/video_import_job.hpp"
#include "jobs/video_link.hpp"
#include "kivo/app/command_args.hpp"
#include "kivo/app/import_job.hpp"
#include "kivo/app/job_events.hpp"
#include "kivo/log/log.hpp"
#include "kivo/text/utf8.hpp"

namespace kivo::app {
namespace {

CommandReply import_youtube(const CommandCall& call) {
  const auto args = CommandArgs(call).read(arg::text("url"), arg::optional_text("backend"));
  if (!args) return std::unexpected(args.error());
  const auto& [url, backend] = *args;
  // Logged before the checks, so a refused link leaves a trace too.
  log::info(kImportTarget, "import_youtube", {log::field("url", url)});

  // The trimmed text serves the empty check and the comparison below; clean_link is given the link
  // as it came.
  const auto trimmed = text::trim_unicode_white_space(url);
  if (trimmed.empty()) return std::unexpected("empty url");
  auto link = clean_link(url);
  // Compared with the trimmed text, so a link that lost only its outer white space is not logged
  // as changed.
  if (link != trimmed) {
    log::info(kImportTarget, "import_youtube: sanitised url",
              {log::field("original", url), log::field("cleaned", link)});
  }
  // Resolved before the job starts, so a backend that cannot be used fails this command and no job
  // is begun.
  const auto separation =
      resolve_separation_backend(backend, models_dir_search(*call.state.models_dir_variable, call.state.data_dir));
  if (!separation) return std::unexpected(separation.error());

  // The closure owns the link and captures nothing else, so it does not depend on this call's
  // arguments, which end with the command.
  return start_import_job(call, *separation, [link = std::move(link)](const ImportJob& job) {
    run_import_youtube_job(job, link, VideoImportSettings{yt_dlp_search_of_this_process(), {}});
  });
}

}  // namespace

void add_video_import_commands(CommandTable& table) { table.add("import_youtube", CommandMode::Task, import_youtube); }

}  // namespace kivo::app
