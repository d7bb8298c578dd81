// The video import command: a link in, the job's id out; the job follows through its events.
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "command_areas.hpp"
#include "jobs/video_import_job.hpp"
#include "jobs/video_link.hpp"
#include "kivo/app/command_args.hpp"
#include "kivo/app/import_job.hpp"
#include "kivo/app/job_events.hpp"
#include "kivo/app/job_worker.hpp"
#include "kivo/db/utf8.hpp"
#include "kivo/log/log.hpp"

namespace kivo::app {
namespace {

CommandReply import_youtube(const CommandCall& call) {
  const CommandArgs args(call);
  const auto url = args.text("url");
  if (!url) return std::unexpected(url.error());
  const auto backend = args.optional_text("backend");
  if (!backend) return std::unexpected(backend.error());
  log::info(kImportTarget, "import_youtube", {log::field("url", *url)});

  const auto trimmed = db::trim_unicode_white_space(*url);
  if (trimmed.empty()) return std::unexpected("empty url");
  auto link = clean_link(*url);
  if (link != trimmed) {
    log::info(kImportTarget, "import_youtube: sanitised url",
              {log::field("original", *url), log::field("cleaned", link)});
  }
  const auto separation =
      resolve_separation_backend(*backend, models_dir_search(*call.state.models_dir_variable, call.state.data_dir));
  if (!separation) return std::unexpected(separation.error());

  const auto id = next_job_id(*call.state.jobs);
  auto job = std::make_shared<ImportJob>(ImportJob{.app = call.app.shared_from_this(),
                                                   .id = id,
                                                   .handle = job_registry_insert(*call.state.jobs, id),
                                                   .data_dir = call.state.data_dir,
                                                   .models_dir_variable = call.state.models_dir_variable,
                                                   .separation = *separation});
  auto started = start_job_worker(
      call.state.jobs, id,
      JobWork{.run =
                  [job, link = std::move(link)] {
                    run_import_youtube_job(*job, link, VideoImportSettings{yt_dlp_search_of_this_process(), {}});
                  },
              .failed = [job](const std::string& error) { report_import_failure(*job, error); }});
  if (!started) return std::unexpected(started.error());
  return id;
}

}  // namespace

void add_video_import_commands(CommandTable& table) { table.add("import_youtube", CommandMode::Task, import_youtube); }

}  // namespace kivo::app
