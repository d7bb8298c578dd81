/*
 * Reports what import and reprocess jobs are doing, once to the log and once as an event with a
 * JSON payload. Each emit function writes its log line first, then gives send_built a function
 * that builds the payload. send_built and send swallow what is thrown while building or sending,
 * so a failed event does not stop the job. ReprocessProgressCallback takes the pipeline's stages
 * down the same road, with a readable label in place of the stage's name.
 */
#include "kivo/app/job_events.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "kivo/log/log.hpp"

namespace kivo::app {
namespace {

// Sends the payload; whatever fails here is dropped, as the log line is written already.
void send(const shell::AppHandle& app, const std::string& event, const nlohmann::ordered_json& payload) {
  try {
    // nlohmann::json sorts its keys, so the key order written in the payload functions is not kept
    // in what emit receives.
    app.emit(event, nlohmann::json(payload));
  } catch (...) {
  }
}

// Builds the payload; a payload that cannot be built is not sent.
template <typename Build>
void send_built(const shell::AppHandle& app, const std::string& event, Build&& build) {
  // The build is called inside this try. Were the payload built in the emit function and passed
  // in, an exception from it would reach the job.
  try {
    send(app, event, std::forward<Build>(build)());
  } catch (...) {
  }
}

}  // namespace

// A scope other than Stems reads "analysis".
std::string_view scope_name(ReprocessScope scope) { return scope == ReprocessScope::Stems ? "stems" : "analysis"; }

// Keeps a 32-bit percent short in the JSON. Widening 0.02f straight to a double would print as
// 0.019999999552965164; going through the text "0.02" gives the double that prints as 0.02.
nlohmann::json percent_json(float percent) {
  // JSON has no NaN or infinity, so these become null.
  if (!std::isfinite(percent)) return nullptr;
  // The shortest text of the 32-bit value, read back as the double it names, so the JSON
  // writer's own shortest form of that double is the same text.
  char text[32];
  // One byte is held back for the terminator that strtod needs, as to_chars writes none. The
  // shortest form of a float is far below the 31 characters left, so the result's error code is
  // not looked at.
  const auto written = std::to_chars(text, text + sizeof text - 1, percent);
  *written.ptr = '\0';
  return std::strtod(text, nullptr);
}

nlohmann::ordered_json import_progress_payload(JobId job_id, std::string_view stage, float percent,
                                               std::string_view message) {
  // nlohmann turns a list of pairs whose first items are strings into an object, so each pair here
  // is a key with its value.
  return {{"job_id", job_id}, {"stage", stage}, {"percent", percent_json(percent)}, {"message", message}};
}

nlohmann::ordered_json import_done_payload(JobId job_id, std::int64_t song_id) {
  return {{"job_id", job_id}, {"song_id", song_id}};
}

nlohmann::ordered_json import_error_payload(JobId job_id, std::string_view message) {
  return {{"job_id", job_id}, {"message", message}};
}

// The doubled braces matter: the outer pair is the object and the inner one its single key and
// value.
nlohmann::ordered_json import_cancelled_payload(JobId job_id) { return {{"job_id", job_id}}; }

nlohmann::ordered_json reprocess_progress_payload(JobId job_id, std::int64_t song_id, ReprocessScope scope,
                                                  std::string_view stage, std::optional<std::string_view> engine,
                                                  float percent, std::string_view message) {
  // The engine key is present even without an engine, as null, so a reader finds the same keys in
  // each progress payload.
  return {{"job_id", job_id},
          {"song_id", song_id},
          {"stage", stage},
          {"engine", engine ? nlohmann::ordered_json(*engine) : nlohmann::ordered_json(nullptr)},
          {"percent", percent_json(percent)},
          {"message", message},
          {"scope", scope_name(scope)}};
}

nlohmann::ordered_json reprocess_done_payload(JobId job_id, std::int64_t song_id) {
  return {{"job_id", job_id}, {"song_id", song_id}};
}

nlohmann::ordered_json reprocess_error_payload(JobId job_id, std::int64_t song_id, std::string_view message) {
  return {{"job_id", job_id}, {"song_id", song_id}, {"message", message}};
}

nlohmann::ordered_json reprocess_cancelled_payload(JobId job_id, std::int64_t song_id) {
  return {{"job_id", job_id}, {"song_id", song_id}};
}

void emit_import_progress(const shell::AppHandle& app, JobId job_id, std::string_view stage, float percent,
                          std::string_view message) {
  // The log line gets the float as it is; only the payload's percent goes through percent_json.
  log::info(kImportTarget, message,
            {log::field("job_id", job_id), log::field("stage", stage), log::field("percent", percent)});
  // Capturing by reference is sound because send_built calls the function before it returns and
  // does not keep it.
  send_built(app, "import://progress", [&] { return import_progress_payload(job_id, stage, percent, message); });
}

void emit_import_done(const shell::AppHandle& app, JobId job_id, std::int64_t song_id) {
  log::info(kImportTarget, "import done", {log::field("job_id", job_id), log::field("song_id", song_id)});
  send_built(app, "import://done", [&] { return import_done_payload(job_id, song_id); });
}

void emit_import_error(const shell::AppHandle& app, JobId job_id, std::string_view message) {
  // The message is the log line's own text, so the cause can be read in the log even if the event
  // is not delivered.
  log::error(kImportTarget, message, {log::field("job_id", job_id)});
  send_built(app, "import://error", [&] { return import_error_payload(job_id, message); });
}

void emit_import_cancelled(const shell::AppHandle& app, JobId job_id) {
  log::info(kImportTarget, "import cancelled", {log::field("job_id", job_id)});
  send_built(app, "import://cancelled", [&] { return import_cancelled_payload(job_id); });
}

void emit_reprocess_progress(const shell::AppHandle& app, JobId job_id, std::int64_t song_id, ReprocessScope scope,
                             std::string_view stage, std::optional<std::string_view> engine, float percent,
                             std::string_view message) {
  // Without an engine the log line leaves the field out, unlike the payload, which carries null.
  // That is why the call is written twice.
  if (engine) {
    log::info(kReprocessTarget, message,
              {log::field("job_id", job_id), log::field("song_id", song_id), log::field("stage", stage),
               log::field("engine", *engine), log::field("percent", percent), log::field("scope", scope_name(scope))});
  } else {
    log::info(kReprocessTarget, message,
              {log::field("job_id", job_id), log::field("song_id", song_id), log::field("stage", stage),
               log::field("percent", percent), log::field("scope", scope_name(scope))});
  }
  send_built(app, "reprocess://progress",
             [&] { return reprocess_progress_payload(job_id, song_id, scope, stage, engine, percent, message); });
}

void emit_reprocess_done(const shell::AppHandle& app, JobId job_id, std::int64_t song_id) {
  log::info(kReprocessTarget, "reprocess done", {log::field("job_id", job_id), log::field("song_id", song_id)});
  send_built(app, "reprocess://done", [&] { return reprocess_done_payload(job_id, song_id); });
}

// Logs and sends only. The song's status is the caller's business: emit_reprocess_error writes it
// first, while a job refused the song's claim calls this directly and leaves the status alone.
void emit_reprocess_error_event(const shell::AppHandle& app, JobId job_id, std::int64_t song_id,
                                std::string_view message) {
  log::error(kReprocessTarget, message, {log::field("job_id", job_id), log::field("song_id", song_id)});
  send_built(app, "reprocess://error", [&] { return reprocess_error_payload(job_id, song_id, message); });
}

void emit_reprocess_cancelled(const shell::AppHandle& app, JobId job_id, std::int64_t song_id) {
  log::info(kReprocessTarget, "reprocess cancelled", {log::field("job_id", job_id), log::field("song_id", song_id)});
  send_built(app, "reprocess://cancelled", [&] { return reprocess_cancelled_payload(job_id, song_id); });
}

// Gives the text shown for a stage. A stage without a label comes back as it was passed, so the
// returned view may point into the caller's string and must not outlive it.
std::string_view reprocess_stage_label(std::string_view stage) {
  static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
      {"decoding", "Decoding audio"},
      {"separating", "Separating stems"},
      {"loading_stems", "Loading cached stems"},
      {"beats", "Detecting beats"},
      {"chords", "Detecting chords"},
      {"key", "Detecting key"},
      {"similar", "Finding similar ranges"},
      {"done", "Complete"},
  };
  for (const auto& [name, label] : kLabels) {
    if (name == stage) return label;
  }
  return stage;
}

// The detail is used twice: joined to the label in the message, and passed on as the engine. Stage
// "chords" with detail "btc" gives the message "Detecting chords · btc" and the engine "btc";
// without a detail the message is the label alone.
void ReprocessProgressCallback::report(std::string_view stage, float fraction, std::optional<std::string_view> detail) {
  std::string message(reprocess_stage_label(stage));
  if (detail) {
    message += " \u00b7 ";
    message += *detail;
  }
  // The fraction is passed on unscaled as the percent, so both run on the same scale, where "done"
  // is sent as 1.0.
  emit_reprocess_progress(app_, job_id_, song_id_, scope_, stage, detail, fraction, message);
}

ReprocessProgressCallback reprocess_progress_callback(const shell::AppHandle& app, JobId job_id, std::int64_t song_id,
                                                      ReprocessScope scope) {
  // The callback carries the job and song ids and the scope, so the pipeline has to report only a
  // stage, a fraction and a detail.
  return ReprocessProgressCallback(app, job_id, song_id, scope);
}

}  // namespace kivo::app
