#include "reprocess_job.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

#include "kivo/core/analysis_document.hpp"
#include "kivo/core/audio_io.hpp"
#include "kivo/core/cache_files.hpp"
#include "kivo/core/import.hpp"
#include "kivo/core/song_claims.hpp"
#include "kivo/db/songs.hpp"
#include "kivo/log/log.hpp"

namespace kivo::app {
namespace {

namespace fs = std::filesystem;
namespace status = db::song_status;

// New stems are written here inside the song folder, then moved over the old ones.
constexpr const char* kStagedStems = "stems.new";

std::unexpected<std::string> failure(std::string_view prefix, std::string_view cause) {
  return std::unexpected(std::string(prefix) + std::string(cause));
}

bool is_file(const fs::path& path) {
  std::error_code ignored;
  return fs::is_regular_file(path, ignored);
}

// Whether the file's metadata can be read (it exists, whatever it is).
bool has_metadata(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error) && !error;
}

// The file's decoded channels; fails with `prefix` and "<name> missing at <path>" when the file
// cannot be looked at, or with `prefix` and the decoder's text.
std::expected<core::StereoAudio<double>, std::string> load_cached(const fs::path& file, std::string_view prefix) {
  if (!has_metadata(file)) return failure(prefix, file.filename().string() + " missing at " + file.string());
  auto audio = core::load_audio_f64(file);
  if (!audio) return failure(prefix, audio.error());
  return audio;
}

// Moves the staged stems over the song's old ones, then drops the staging folder.
std::expected<void, std::string> replace_stems(const fs::path& song_folder) {
  const auto staged = song_folder / kStagedStems;
  for (const char* name : {"vocals.flac", "instrumental.flac"}) {
    std::error_code error;
    fs::rename(staged / name, song_folder / name, error);
    if (error) return failure("save stems: ", error.message());
  }
  std::error_code ignored;
  fs::remove_all(staged, ignored);
  return {};
}

void drop_staged_stems(const fs::path& song_folder) {
  std::error_code ignored;
  fs::remove_all(song_folder / kStagedStems, ignored);
}

std::string not_available(std::string_view backend) {
  return "separation backend '" + std::string(backend) + "' not available (models missing)";
}

}  // namespace

std::expected<ReprocessEnd, std::string> run_reprocess_job(const ReprocessJob& job, db::Database& library,
                                                           core::Pipeline& pipeline, const fs::path& song_folder) {
  const auto& app = *job.app;
  const auto song_id = job.song.id;
  const auto& cancel = job.handle->cancel;
  auto sink = reprocess_progress_callback(app, job.id, song_id, job.scope);

  if (job.cancelled()) return ReprocessEnd::Cancelled;
  emit_reprocess_progress(app, job.id, song_id, job.scope, "decoding", std::nullopt, 0.02f,
                          "Decoding cached original.flac");
  const auto original = load_cached(song_folder / "original.flac", "load original: ");
  if (!original) return std::unexpected(original.error());
  if (job.cancelled()) return ReprocessEnd::Cancelled;

  core::PipelineResult result;
  bool stems_staged = false;
  if (job.scope == ReprocessScope::Stems) {
    // The old stems stay until the new ones are written in full, so a cancel or a failure
    // leaves the song playable.
    auto ran = core::run_full_pipeline(pipeline, original->left, original->right, original->sample_rate, sink, cancel);
    if (!ran) {
      if (ran.error().is_cancelled()) return ReprocessEnd::Cancelled;
      return failure("analysis: ", ran.error().text());
    }
    if (job.cancelled()) return ReprocessEnd::Cancelled;
    if (auto saved = core::save_stems(song_folder / kStagedStems, ran->second, original->sample_rate); !saved) {
      drop_staged_stems(song_folder);
      return failure("save stems: ", saved.error());
    }
    stems_staged = true;
    result = std::move(ran->first);
  } else {
    emit_reprocess_progress(app, job.id, song_id, job.scope, "loading_stems", std::nullopt, 0.05f,
                            "Loading cached stems");
    for (const char* name : {"vocals.flac", "instrumental.flac"}) {
      if (!has_metadata(song_folder / name))
        return failure("load stems: ", std::string(name) + " missing at " + (song_folder / name).string());
    }
    auto vocals = core::load_audio_f64(song_folder / "vocals.flac");
    if (!vocals) return failure("load stems: ", vocals.error());
    auto instrumental = core::load_audio_f64(song_folder / "instrumental.flac");
    if (!instrumental) return failure("load stems: ", instrumental.error());
    if (job.cancelled()) return ReprocessEnd::Cancelled;
    const analysis::Stems stems{std::move(vocals->left), std::move(vocals->right), std::move(instrumental->left),
                                std::move(instrumental->right)};
    auto ran = core::run_pipeline_with_stems(pipeline, original->left, original->right, original->sample_rate, stems,
                                             sink, cancel);
    if (!ran) {
      if (ran.error().is_cancelled()) return ReprocessEnd::Cancelled;
      return failure("analysis: ", ran.error().text());
    }
    result = std::move(*ran);
  }

  // The last checkpoint: from here on the job writes, and a cancel is no longer noticed.
  if (job.cancelled()) {
    if (stems_staged) drop_staged_stems(song_folder);
    return ReprocessEnd::Cancelled;
  }
  if (stems_staged) {
    if (auto replaced = replace_stems(song_folder); !replaced) return std::unexpected(replaced.error());
  }
  std::string analysis_json = core::analysis_to_json(result);
  if (auto saved = core::write_cache_metadata(song_folder, analysis_json); !saved) {
    return failure("save metadata: ", saved.error());
  }
  // An empty matrix writes nothing, so the old file goes: a later search never reads a grid of
  // beats this analysis no longer has.
  if (result.beat_chroma.empty()) {
    if (auto removed = core::remove_beat_chroma(song_folder); !removed) {
      return failure("remove cached beat_chroma: ", removed.error());
    }
  } else if (auto saved = core::write_beat_chroma(song_folder, result.beat_chroma); !saved) {
    return failure("save beat_chroma: ", saved.error());
  }
  if (auto saved = db::upsert_analysis(library, song_id, core::analysis_update(result, std::move(analysis_json)));
      !saved) {
    return failure("db update_analysis: ", saved.error().message);
  }
  if (auto set = db::set_song_status(library, song_id, status::kReady, std::nullopt); !set) {
    return failure("db update_song_status: ", set.error().message);
  }
  return ReprocessEnd::Done;
}

void emit_reprocess_error(const ReprocessJob& job, const std::string& text) {
  if (auto library = db::open_database(job.data_dir.library_db())) {
    (void)db::set_song_status(*library, job.song.id, status::kError, text);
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
  if (!is_file(folder->original_flac())) {
    return error_road("cannot reprocess: cached original.flac missing at " + folder->original_flac().string() +
                      ". Re-import this song to regenerate the cache.");
  }
  if (job.scope == ReprocessScope::Analysis &&
      (!is_file(folder->vocals_flac()) || !is_file(folder->instrumental_flac()))) {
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
  const auto processing = job.scope == ReprocessScope::Stems ? status::kSeparating : status::kAnalyzing;
  if (auto set = db::set_song_status(*library, song_id, processing, std::nullopt); !set) {
    return error_road("update status: " + set.error().message);
  }

  auto pipeline = core::pipeline_new({*paths, cache_root, *separation, *chords});
  const auto ended = run_reprocess_job(job, *library, pipeline, folder->path());
  if (!ended) return error_road(ended.error());
  forget_matrix();
  if (*ended == ReprocessEnd::Done) {
    emit_reprocess_progress(app, job.id, song_id, job.scope, "done", std::nullopt, 1.0f, "Reprocess complete");
    return emit_reprocess_done(app, job.id, song_id);
  }
  // Cancelled: the song goes back to the status it had before the job (ready, or an error with
  // its message); its files are as they were.
  const auto& before = job.song;
  const auto message =
      before.error_message ? std::optional<std::string_view>(*before.error_message) : std::optional<std::string_view>();
  if (auto set = db::set_song_status(*library, song_id, before.status, message); !set) {
    log::warn(kReprocessTarget, "failed to reset song status after cancel",
              {log::field("song_id", song_id), log::field("error", set.error().message)});
  }
  emit_reprocess_cancelled(app, job.id, song_id);
}

}  // namespace kivo::app
