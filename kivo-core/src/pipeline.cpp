/*
 * Runs one song's analysis from two audio channels to beats, chords, key and a beat-chroma matrix,
 * with stems either separated on the way or given by the caller. Both public entries go through
 * run_entry, which times the run and turns exceptions into errors, and on to run_pipeline, where a
 * null `cached` selects the full run. Models are loaded into the session slots before the parallel
 * stage; the key and matrix steps follow on the caller's thread. The cancel flag is polled between
 * steps.
 */
#include "kivo/core/pipeline.hpp"

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "analysis_thread.hpp"
#include "kivo/analysis/rates.hpp"
#include "kivo/analysis/resample_linear.hpp"
#include "kivo/core/mono_mix.hpp"
#include "kivo/log/exception_text.hpp"
#include "kivo/log/log.hpp"
#include "parallel_stage.hpp"
#include "pipeline_sessions.hpp"
#include "pipeline_stages.hpp"
#include "run_summary.hpp"

namespace kivo::core {
namespace {

// The beats run beside the separation in a full run and take no share of their own.
constexpr StageWeights kFullRunWeights = {
    .separating = 0.55f, .beats = 0.0f, .chords = 0.31f, .key = 0.08f, .chroma_similarity = 0.06f};
// Without a separation its share goes to the other stages: 0.3 + 0.49 + 0.11 + 0.1 = 1. With the
// full run's set, a cached run's first report would start at 0.55 instead of 0.
constexpr StageWeights kCachedRunWeights = {
    .separating = 0.0f, .beats = 0.3f, .chords = 0.49f, .key = 0.11f, .chroma_similarity = 0.1f};

std::string_view engine_text(ChordBackend backend) {
  return backend == ChordBackend::Crema ? "beat_this+crema" : "beat_this+btc";
}

// Opens the beat, the configured chord and the note model in that order, stopping at the first
// failure. Slots filled before a failure stay filled, so a later run does not open them again.
std::expected<void, PipelineError> ensure_analysis_sessions(Pipeline& pipeline) {
  auto& sessions = pipeline.sessions();
  const auto& config = pipeline.config();
  const auto& paths = config.model_paths;
  if (auto made = ensure_session(sessions, sessions.beat, paths.beat); !made) return made;
  auto& chord = chord_slot(sessions, config.chord_backend);
  if (auto made = ensure_session(sessions, chord, chord_model(paths, config.chord_backend)); !made) return made;
  return ensure_session(sessions, sessions.notes, paths.notes);
}

std::expected<void, PipelineError> ensure_separator_sessions(Pipeline& pipeline) {
  auto& sessions = pipeline.sessions();
  const auto& config = pipeline.config();
  if (config.separation == SeparationBackend::Demucs) {
    return ensure_session(sessions, sessions.demucs, config.model_paths.demucs);
  }
  return ensure_spleeter_sessions(sessions, config.model_paths);
}

struct BodyOutput {
  PipelineResult result;
  std::optional<analysis::Stems> fresh_stems;
};

// The run shared by both entries, on the caller's thread. `cached` is null for a full run.
std::expected<BodyOutput, PipelineError> run_pipeline(Pipeline& pipeline, std::span<const double> left,
                                                      std::span<const double> right, std::uint32_t sample_rate,
                                                      const analysis::Stems* cached, const StageWeights& weights,
                                                      ProgressSink& progress, StageClock& stages,
                                                      const CancelFlag& cancel) {
  const auto cancelled = [] { return std::unexpected(PipelineError::cancelled()); };
  if (cancel.load()) return cancelled();  // before anything runs
  // Comes ahead of the rate rule below because that rule lets a cached run through; zero must be
  // refused there too, before the resampling uses the rate.
  if (sample_rate == 0) return std::unexpected(PipelineError::other("sample rate must not be zero"));
  // The separators work at the song rate only; a cached run resamples its stems' mixes.
  if (cached == nullptr && sample_rate != analysis::kSongRate) {
    return std::unexpected(PipelineError::other(
        fmt::format("separation needs audio at {} Hz, got {} Hz", analysis::kSongRate, sample_rate)));
  }

  auto& sessions = pipeline.sessions();
  const auto& config = pipeline.config();
  const auto& analyses = sessions.analyses;
  const auto engine = engine_text(config.chord_backend);
  const auto separation_name = backend_name(config.separation);

  // The song's mix is needed only at 22,050 Hz; the full-rate mix is dropped at once.
  const auto input_at_22050 = analysis::resample_linear(mix_to_mono(left, right), sample_rate, analysis::kAnalysisRate);
  // The context owns no audio: its spans, views and references point at this function's locals and
  // arguments, so `input_at_22050` must stay a named vector and the context must not outlive this
  // call.
  const RunContext context{.sessions = sessions,
                           .left = left,
                           .right = right,
                           .input_at_22050 = input_at_22050,
                           .sample_rate = sample_rate,
                           .separation = config.separation,
                           .chord_backend = config.chord_backend,
                           .engine = engine,
                           .separation_name = separation_name,
                           .weights = weights,
                           .progress = progress,
                           .cancel = cancel};

  // Filled by one of the two branches below, so the later steps are the same for both kinds of
  // run. InstrumentalMixes has no default constructor, hence the optional.
  std::optional<analysis::Stems> fresh_stems;
  std::optional<InstrumentalMixes> instrumental;
  ParallelOutput parallel;
  if (cached == nullptr) {
    progress.report(stage_name(Stage::Separating), weights.before(Stage::Separating), separation_name);
    log::info(
        kPipelineTarget, "pipeline: separation, beats, and chords in parallel",
        {log::field("stage", "sep_beats_chords"), log::field("engine", engine), log::field("sep", separation_name)});
    if (cancel.load()) return cancelled();  // before the models load
    // Separator and analysis models are all opened before the heavy work, so one that fails to
    // open ends the run before time is spent on separation.
    if (auto made = ensure_separator_sessions(pipeline); !made) return std::unexpected(std::move(made.error()));
    if (auto made = ensure_analysis_sessions(pipeline); !made) return std::unexpected(std::move(made.error()));
    auto separated = separate_and_infer(context);
    if (!separated) return std::unexpected(std::move(separated.error()));
    fresh_stems = std::move(separated->stems);
    instrumental.emplace(std::move(separated->instrumental));
    parallel = std::move(separated->output);
    if (cancel.load()) return cancelled();  // once the stems and analyses are in
  } else {
    progress.report(stage_name(Stage::Beats), weights.before(Stage::Beats), engine);
    log::info(kPipelineTarget, "pipeline: detecting beats and chords in parallel",
              {log::field("stage", "beats_chords"), log::field("engine", engine)});
    instrumental.emplace(*cached, sample_rate);
    if (auto made = ensure_analysis_sessions(pipeline); !made) return std::unexpected(std::move(made.error()));
    if (cancel.load()) return cancelled();  // before the analysis threads start
    auto inferred = infer_with_stems(context, *instrumental);
    if (!inferred) return std::unexpected(std::move(inferred.error()));
    parallel = std::move(*inferred);
    if (cancel.load()) return cancelled();  // once the analyses are in
    // Smoothing needs beats and chords together and changes the chords in place, so it stands
    // between the analyses and the key step. The full branch gets its chords already smoothed from
    // separate_and_infer.
    smooth_btc_chords(context, parallel);
  }

  // Zero is the default and stands for no separation, so no such timing is added. The order of
  // these calls is the order of the timings in the result.
  if (parallel.separation_seconds > 0.0) stages.keep(Stage::Separating, parallel.separation_seconds);
  stages.record(Stage::Beats, parallel.beat_seconds);
  stages.record(Stage::Chords, parallel.chord_seconds);

  std::optional<analysis::PitchProfile> note_profile;
  std::optional<analysis::PitchProfile> bass_profile;
  // A failed transcription does not fail the run: both profiles stay empty and the key step is
  // called with the chords and the audio alone.
  if (parallel.notes) {
    note_profile = analyses.note_profile_from_notes(*parallel.notes);
    bass_profile = analyses.bass_profile_from_notes(*parallel.notes);
    log::info(kPipelineTarget, "pipeline: stage complete",
              {log::field("stage", stage_name(Stage::Transcription)), log::field("engine", "basic_pitch"),
               log::field("notes", parallel.notes->size()), log::field("elapsed_sec", parallel.note_seconds),
               log::field("top_pcs", top_pitch_classes_text(*note_profile))});
    stages.keep(Stage::Transcription, parallel.note_seconds);
  }

  // Reported at the end of the chords, since the parallel work is over: 0.55 + 0 + 0.31 = 0.86 in
  // a full run, 0.3 + 0.49 = 0.79 in a cached one. The key stage starts at the same fraction.
  progress.report(stage_name(Stage::Chords), weights.through(Stage::Chords), engine);
  if (cancel.load()) return cancelled();  // before the key step

  const auto key_audio = instrumental->at_22050();
  // Computed outside both timed stages, so its time counts in the run's total but in neither
  // stage's seconds.
  const auto chroma = analyses.chroma_cqt(key_audio);
  auto key = stages.run(Stage::Key, "pipeline: detecting key", "refinement", [&] {
    const std::vector<float> key_samples(key_audio.begin(), key_audio.end());
    return analyses.detect_key_refined(parallel.chords, note_profile, bass_profile, key_samples);
  });
  if (cancel.load()) return cancelled();  // before alignment and the beat-chroma matrix

  // Alignment and the matrix read the beat times, so both must come before these are moved into
  // the result.
  auto chords = analyses.align_chords_to_beats(parallel.chords, parallel.beats.beats);
  auto beat_chroma = stages.run(Stage::ChromaSimilarity, "pipeline: computing beat-chroma matrix", "librosa_cqt", [&] {
    // Fewer than two beats enclose no interval, so the matrix stays empty; the stage is still
    // reported and timed.
    if (parallel.beats.beats.size() < 2) return analysis::BeatChromaMatrix{};
    return analyses.beat_sync_chroma(chroma, parallel.beats.beats);
  });
  // A literal 1 closes the progress, whatever the float sum of the shares comes to. A cancel set
  // after the check before alignment no longer stops the run.
  progress.report("done", 1.0f, std::nullopt);

  PipelineResult result;
  result.bpm = parallel.beats.bpm;
  result.beat_times = std::move(parallel.beats.beats);
  result.downbeat_times = std::move(parallel.beats.downbeats);
  result.chords = std::move(chords);
  result.key = std::move(key.analysis);
  result.beat_chroma = std::move(beat_chroma);
  return BodyOutput{std::move(result), std::move(fresh_stems)};
}

// Runs the body, turning an exception on the caller's thread into an error of the run; the
// analysis threads have all been joined by then.
std::expected<BodyOutput, PipelineError> run_entry(Pipeline& pipeline, std::span<const double> left,
                                                   std::span<const double> right, std::uint32_t sample_rate,
                                                   const analysis::Stems* cached, const StageWeights& weights,
                                                   ProgressSink& progress, const CancelFlag& cancel) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<StageTiming> timings;
  // The clock keeps a reference to `timings`, so the vector is declared first and moved out only
  // after the body has returned.
  StageClock stages(weights, progress, timings);
  auto body = [&]() -> std::expected<BodyOutput, PipelineError> {
    try {
      return run_pipeline(pipeline, left, right, sample_rate, cached, weights, progress, stages, cancel);
    } catch (...) {
      return std::unexpected(PipelineError::other(log::exception_text(std::current_exception())));
    }
  }();
  // A failed or cancelled run leaves here: its timings are dropped and no summary is logged.
  if (!body) return body;
  log_stage_timings(seconds_since(start), timings);
  body->result.stage_timings = std::move(timings);
  return body;
}

}  // namespace

// The null stems pointer selects the full run, and a successful full run sets `fresh_stems`, which
// is why it is dereferenced without a check.
std::expected<std::pair<PipelineResult, analysis::Stems>, PipelineError> run_full_pipeline(
    Pipeline& pipeline, std::span<const double> left, std::span<const double> right, std::uint32_t sample_rate,
    ProgressSink& progress, const CancelFlag& cancel) {
  auto body = run_entry(pipeline, left, right, sample_rate, nullptr, kFullRunWeights, progress, cancel);
  if (!body) return std::unexpected(std::move(body.error()));
  return std::pair{std::move(body->result), std::move(*body->fresh_stems)};
}

// Accepts any non-zero sample rate, which must be that of the stems as well as of `left` and
// `right`, since both are resampled from it. The stems are borrowed for the call.
std::expected<PipelineResult, PipelineError> run_pipeline_with_stems(Pipeline& pipeline, std::span<const double> left,
                                                                     std::span<const double> right,
                                                                     std::uint32_t sample_rate,
                                                                     const analysis::Stems& stems,
                                                                     ProgressSink& progress, const CancelFlag& cancel) {
  auto body = run_entry(pipeline, left, right, sample_rate, &stems, kCachedRunWeights, progress, cancel);
  if (!body) return std::unexpected(std::move(body.error()));
  return std::move(body->result);
}

}  // namespace kivo::core
