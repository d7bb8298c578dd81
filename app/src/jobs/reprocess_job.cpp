#include "reprocess_job.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "kivo/core/analysis_document.hpp"
#include "kivo/core/audio_decode.hpp"
#include "kivo/core/cache_files.hpp"
#include "kivo/core/flac_writer.hpp"
#include "kivo/core/import.hpp"
#include "kivo/core/song_claims.hpp"
#include "kivo/core/song_status_writes.hpp"
#include "kivo/core/staged_results.hpp"
#include "kivo/core/stored_audio.hpp"
#include "kivo/db/songs.hpp"
#include "kivo/log/log.hpp"

namespace kivo::app {
namespace {

namespace fs = std::filesystem;
namespace status = db::song_status;

std::unexpected<ReprocessFailure> failure(std::string_view prefix, std::string_view cause) {
  return std::unexpected(ReprocessFailure{std::string(prefix) + std::string(cause)});
}

bool is_regular_file_quietly(const fs::path& path) {
  std::error_code ignored;
  return fs::is_regular_file(path, ignored);
}

// Whether the file's metadata can be read (it exists, whatever it is).
bool has_metadata(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error) && !error;
}

// The file's decoded channels; fails with "<name> missing at <path>" when the file cannot be
// looked at, or with the decoder's text.
std::expected<core::StereoAudio<double>, std::string> load_cached(const fs::path& file) {
  if (!has_metadata(file)) return std::unexpected(file.filename().string() + " missing at " + file.string());
  return core::load_audio_f64(file);
}

// The decoded file checked against the song's length: a file cut short is never analysed as the
// song. `damaged` turns the length text into the error.
std::expected<core::StereoAudio<double>, std::string> load_whole(const fs::path& file,
                                                                 std::optional<double> duration_seconds,
                                                                 std::string (*damaged)(const std::string&)) {
  auto audio = load_cached(file);
  if (!audio) return audio;
  const auto frames = std::min(audio->left.size(), audio->right.size());
  if (auto whole = core::check_audio_length(file.filename().string(), frames, audio->sample_rate, duration_seconds);
      !whole) {
    return std::unexpected(damaged(whole.error()));
  }
  return audio;
}

std::string original_damaged(const std::string& detail) { return detail + "; re-import this song"; }

std::string not_available(std::string_view backend) {
  return "separation backend '" + std::string(backend) + "' not available (models missing)";
}

// A pipeline failure: the cancellation, a model that would not load (the song untouched), or
// the analysis's text.
std::expected<ReprocessEnd, ReprocessFailure> pipeline_failure(const core::PipelineError& error) {
  if (error.is_cancelled()) return ReprocessEnd::Cancelled;
  return std::unexpected(ReprocessFailure{"analysis: " + error.text(), error.is_model_load()});
}

// Writes the results into the staging folder, the stems first and the document last, so a
// staged document means everything is staged. The staging folder is dropped on failure.
std::expected<void, ReprocessFailure> stage_results(const core::CacheDir& folder, const analysis::Stems* stems,
                                                    std::uint32_t sample_rate, const core::PipelineResult& result,
                                                    std::string_view analysis_json) {
  core::drop_staged_results(folder);  // a leftover of an earlier run
  const auto staging = folder.staging();
  std::expected<void, ReprocessFailure> staged;
  if (stems != nullptr) {
    if (auto saved = core::save_stems(staging, *stems, sample_rate); !saved) {
      staged = failure("save stems: ", saved.error());
    }
  }
  if (staged) {
    if (auto saved = core::stage_beat_chroma(staging, result.beat_chroma); !saved) {
      staged = failure("save beat_chroma: ", saved.error());
    }
  }
  if (staged) {
    if (auto saved = core::write_cache_metadata(staging, analysis_json); !saved) {
      staged = failure("save metadata: ", saved.error());
    }
  }
  if (!staged) core::drop_staged_results(folder);
  return staged;
}

}  // namespace

std::string stem_damaged(const std::string& detail) { return "stem damaged: " + detail + ", reprocess the stems"; }

std::expected<ReprocessEnd, ReprocessFailure> run_reprocess_job(const ReprocessJob& job, db::Database& library,
                                                                core::Pipeline& pipeline,
                                                                const core::CacheDir& folder) {
  const auto& app = *job.app;
  const auto song_id = job.song.id;
  const auto duration = job.song.duration_seconds;
  const auto& cancel = job.handle->cancel;
  auto sink = reprocess_progress_callback(app, job.id, song_id, job.scope);

  if (job.cancelled()) return ReprocessEnd::Cancelled;
  emit_reprocess_progress(app, job.id, song_id, job.scope, "decoding", std::nullopt, 0.02f,
                          "Decoding cached original.flac");
  const auto original = load_whole(folder.original_flac(), duration, original_damaged);
  if (!original) return failure("load original: ", original.error());
  if (job.cancelled()) return ReprocessEnd::Cancelled;

  core::PipelineResult result;
  std::optional<analysis::Stems> fresh_stems;
  if (job.scope == ReprocessScope::Stems) {
    auto ran = core::run_full_pipeline(pipeline, original->left, original->right, original->sample_rate, sink, cancel);
    if (!ran) return pipeline_failure(ran.error());
    result = std::move(ran->first);
    fresh_stems = std::move(ran->second);
  } else {
    emit_reprocess_progress(app, job.id, song_id, job.scope, "loading_stems", std::nullopt, 0.05f,
                            "Loading cached stems");
    auto vocals = load_whole(folder.vocals_flac(), duration, stem_damaged);
    if (!vocals) return failure("load stems: ", vocals.error());
    auto instrumental = load_whole(folder.instrumental_flac(), duration, stem_damaged);
    if (!instrumental) return failure("load stems: ", instrumental.error());
    if (job.cancelled()) return ReprocessEnd::Cancelled;
    const analysis::Stems stems{std::move(vocals->left), std::move(vocals->right), std::move(instrumental->left),
                                std::move(instrumental->right)};
    auto ran = core::run_pipeline_with_stems(pipeline, original->left, original->right, original->sample_rate, stems,
                                             sink, cancel);
    if (!ran) return pipeline_failure(ran.error());
    result = std::move(*ran);
  }

  // The last checkpoint: from here on the job writes, and a cancel is no longer noticed.
  if (job.cancelled()) return ReprocessEnd::Cancelled;
  // The old files and row stay until the new row is written: the row is the commit, and the
  // staged results move into place after it (staged_results.hpp).
  std::string analysis_json = core::analysis_to_json(result);
  if (auto staged =
          stage_results(folder, fresh_stems ? &*fresh_stems : nullptr, original->sample_rate, result, analysis_json);
      !staged) {
    return std::unexpected(staged.error());
  }
  if (auto saved = db::upsert_analysis(library, song_id, core::analysis_update(result, std::move(analysis_json)));
      !saved) {
    core::drop_staged_results(folder);
    return failure("db update_analysis: ", saved.error().message);
  }
  log::debug(kReprocessTarget, "reprocess: analysis row written", {log::field("song_id", song_id)});
  // From here a start after a crash finishes the move (its staged document is the row's).
  if (auto set = core::write_song_status(library, song_id, status::kReady, std::nullopt); !set) {
    return failure("db update_song_status: ", set.error().message);
  }
  if (auto committed = core::commit_staged_results(folder); !committed) {
    return failure("move results into place: ", committed.error());
  }
  log::debug(kReprocessTarget, "reprocess: results in place", {log::field("song_id", song_id)});
  return ReprocessEnd::Done;
}

void emit_reprocess_error(const ReprocessJob& job, const std::string& text, db::Database* worker_library) {
  auto library = db::open_database(job.data_dir.library_db());
  db::Database* writer = library ? &*library : worker_library;
  if (writer != nullptr) {
    if (auto set = core::write_final_song_status(*writer, job.song.id, status::kError, text); !set) {
      log::warn(kReprocessTarget, "failed to record the error status",
                {log::field("song_id", job.song.id), log::field("error", set.error().message)});
    }
  }
  emit_reprocess_error_event(*job.app, job.id, job.song.id, text);
}

void reprocess_worker(const ReprocessJob& job) {
  const auto& app = *job.app;
  const auto song_id = job.song.id;
  // Whatever the end, the similarity search forgets the song's matrix before the page hears
  // of it, so it never searches a beat grid the song no longer has.
  const auto forget_matrix = [&] { job.beat_chroma->erase(song_id); };
  const auto error_road = [&](const std::string& text) {
    forget_matrix();
    emit_reprocess_error(job, text);
  };

  const auto separation = parse_separation_backend(job.backend);
  if (!separation) return error_road(separation.error());
  const auto chords = parse_chord_backend(job.chord_backend);
  if (!chords) return error_road(chords.error());
  const auto paths = resolve_models_dir(models_dir_search(*job.models_dir_variable, job.data_dir));
  if (!paths) return error_road(paths.error());
  const auto available = model_availability(*paths);
  if (job.scope == ReprocessScope::Stems &&
      !(*separation == core::SeparationBackend::Demucs ? available.demucs : available.spleeter)) {
    return error_road(not_available(core::backend_name(*separation)));
  }
  if (*chords == core::ChordBackend::Btc && !available.btc_chord) {
    return error_road("chord backend 'btc' not available (model missing)");
  }
  const auto cache_root = job.data_dir.cache_root();
  const auto folder = core::CacheDir::of_song(cache_root, job.song.hash);
  if (!folder) return error_road(folder.error());
  if (!is_regular_file_quietly(folder->original_flac())) {
    return error_road("cannot reprocess: cached original.flac missing at " + folder->original_flac().string() +
                      ". Re-import this song to regenerate the cache.");
  }
  if (job.scope == ReprocessScope::Analysis &&
      (!is_regular_file_quietly(folder->vocals_flac()) || !is_regular_file_quietly(folder->instrumental_flac()))) {
    return error_road("cannot reprocess analysis-only: cached stems missing. Use 'stems' scope instead.");
  }
  auto library = db::open_database(job.data_dir.library_db());
  if (!library) return error_road("open library db: " + library.error().message);

  // One writer per song folder. Another job holds the song (an import reusing its row, say):
  // refused without touching the song's status, which belongs to that job now.
  const auto claim = core::claim_song(job.song.hash);
  if (!claim) {
    forget_matrix();
    return emit_reprocess_error_event(app, job.id, song_id, claim.error());
  }

  if (job.cancelled()) {
    forget_matrix();
    return emit_reprocess_cancelled(app, job.id, song_id);
  }
  // A failed song keeps its message while the job runs, so a start after a crash can put it back.
  const auto& before = job.song;
  const auto kept_message = before.status == status::kError && before.error_message
                                ? std::optional<std::string_view>(*before.error_message)
                                : std::nullopt;
  const auto processing = job.scope == ReprocessScope::Stems ? status::kSeparating : status::kAnalyzing;
  if (auto set = core::write_song_status(*library, song_id, processing, kept_message); !set) {
    return error_road("update status: " + set.error().message);
  }

  auto pipeline = core::pipeline_new({*paths, cache_root, *separation, *chords});
  const auto ended = run_reprocess_job(job, *library, pipeline, *folder);
  forget_matrix();
  if (ended && *ended == ReprocessEnd::Done) {
    emit_reprocess_progress(app, job.id, song_id, job.scope, "done", std::nullopt, 1.0f, "Reprocess complete");
    return emit_reprocess_done(app, job.id, song_id);
  }
  if (!ended && !ended.error().restore_status) {
    // A full disk may keep a second connection from opening: the worker's own one takes the error.
    return emit_reprocess_error(job, ended.error().text, &*library);
  }
  // Cancelled, or a model that would not load: the song goes back to the status it had before
  // the job (ready, or an error with its message); its files are as they were.
  const auto message =
      before.error_message ? std::optional<std::string_view>(*before.error_message) : std::optional<std::string_view>();
  if (auto set = core::write_final_song_status(*library, song_id, before.status, message); !set) {
    log::warn(kReprocessTarget, "failed to reset song status after cancel",
              {log::field("song_id", song_id), log::field("error", set.error().message)});
  }
  if (!ended) return emit_reprocess_error_event(app, job.id, song_id, ended.error().text);
  emit_reprocess_cancelled(app, job.id, song_id);
}

}  // namespace kivo::app
