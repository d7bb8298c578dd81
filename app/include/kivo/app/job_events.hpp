#pragma once
// What jobs tell the page: four events for imports (file and video share them) and four for
// reprocesses, each with a JSON object. Every event is first written to the log with the same
// values, then sent through the shell; a payload that cannot be built or an event the shell
// cannot deliver is dropped, and the job goes on. Events of one job reach the page in the order
// the job sent them. Safe from any thread. The import events log on kImportTarget, the
// reprocess events on kReprocessTarget.

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kivo/app/command_log.hpp"
#include "kivo/app/job_registry.hpp"
#include "kivo/core/cancel_and_progress.hpp"
#include "kivo/shell/app_handle.hpp"

namespace kivo::app {

// What a reprocess redoes: the analysis on the cached stems, or the stems and then the analysis.
enum class ReprocessScope { Analysis, Stems };

// "analysis" or "stems".
std::string_view scope_name(ReprocessScope scope);

// A progress fraction (0 to 1) as the page gets it: the shortest decimal that reads back as the
// same 32-bit value (0.02, 0.70000005, 1.0); null for NaN and the infinities.
nlohmann::json percent_json(float percent);

// The payloads, members in this order. Ids are the job's and the song's.
nlohmann::ordered_json import_progress_payload(JobId job_id, std::string_view stage, float percent,
                                               std::string_view message);
nlohmann::ordered_json import_done_payload(JobId job_id, std::int64_t song_id);
nlohmann::ordered_json import_error_payload(JobId job_id, std::string_view message);
nlohmann::ordered_json import_cancelled_payload(JobId job_id);
nlohmann::ordered_json reprocess_progress_payload(JobId job_id, std::int64_t song_id, ReprocessScope scope,
                                                  std::string_view stage, std::optional<std::string_view> engine,
                                                  float percent, std::string_view message);
nlohmann::ordered_json reprocess_done_payload(JobId job_id, std::int64_t song_id);
nlohmann::ordered_json reprocess_error_payload(JobId job_id, std::int64_t song_id, std::string_view message);
nlohmann::ordered_json reprocess_cancelled_payload(JobId job_id, std::int64_t song_id);

// "import://progress": logged at INFO with the message itself and job_id, stage, percent.
void emit_import_progress(const shell::AppHandle& app, JobId job_id, std::string_view stage, float percent,
                          std::string_view message);
// "import://done": INFO "import done", job_id, song_id.
void emit_import_done(const shell::AppHandle& app, JobId job_id, std::int64_t song_id);
// "import://error": ERROR with the text itself, job_id.
void emit_import_error(const shell::AppHandle& app, JobId job_id, std::string_view message);
// "import://cancelled": INFO "import cancelled", job_id.
void emit_import_cancelled(const shell::AppHandle& app, JobId job_id);

// "reprocess://progress": INFO with the message itself and job_id, song_id, stage, engine (only
// when there is one), percent, scope.
void emit_reprocess_progress(const shell::AppHandle& app, JobId job_id, std::int64_t song_id, ReprocessScope scope,
                             std::string_view stage, std::optional<std::string_view> engine, float percent,
                             std::string_view message);
// "reprocess://done": INFO "reprocess done", job_id, song_id.
void emit_reprocess_done(const shell::AppHandle& app, JobId job_id, std::int64_t song_id);
// "reprocess://error": ERROR with the text itself, job_id, song_id. Sends only; the reprocess
// job records the song's error status before it calls this.
void emit_reprocess_error_event(const shell::AppHandle& app, JobId job_id, std::int64_t song_id,
                                std::string_view message);
// "reprocess://cancelled": INFO "reprocess cancelled", job_id, song_id.
void emit_reprocess_cancelled(const shell::AppHandle& app, JobId job_id, std::int64_t song_id);

// The label the page shows for a pipeline stage ("beats" is "Detecting beats"); a stage without
// one is its own label. Exact, case-sensitive.
std::string_view reprocess_stage_label(std::string_view stage);

// The reprocess job's progress sink: each report of the pipeline becomes one
// "reprocess://progress" with the stage as reported, the detail as the engine, the fraction
// unchanged and the message "<label> · <detail>" (the label alone without a detail).
class ReprocessProgressCallback final : public core::ProgressSink {
 public:
  ReprocessProgressCallback(const shell::AppHandle& app, JobId job_id, std::int64_t song_id, ReprocessScope scope)
      : app_(app), job_id_(job_id), song_id_(song_id), scope_(scope) {}

  void report(std::string_view stage, float fraction, std::optional<std::string_view> detail) override;

 private:
  const shell::AppHandle& app_;
  JobId job_id_;
  std::int64_t song_id_;
  ReprocessScope scope_;
};

// The sink of one reprocess job; `app` must outlive it.
ReprocessProgressCallback reprocess_progress_callback(const shell::AppHandle& app, JobId job_id, std::int64_t song_id,
                                                      ReprocessScope scope);

}  // namespace kivo::app
