/*
 * Detects beats while the stems are being separated, then detects notes and chords on the
 * instrumental mix, and gathers it all into one output. Beats need only the input mix, so their
 * thread starts first; the other two wait for the stems, or start right away when the mixes are
 * passed in. The thread tasks hold references to the shared sessions and spans of the mixes, so
 * both must outlive the joins. BTC chords can afterwards be smoothed against the beats, which
 * needs the results of both threads.
 */
#include "parallel_stage.hpp"

#include <chrono>
#include <string>
#include <utility>

#include "analysis_thread.hpp"
#include "kivo/analysis/resample_linear.hpp"
#include "kivo/core/mono_mix.hpp"
#include "kivo/log/log.hpp"

namespace kivo::core {
namespace {

using analysis::BeatResult;
using analysis::BtcOutput;
using analysis::Note;
using NoteList = std::vector<Note>;

// The chord thread of the configured back end; CREMA leaves the probabilities empty.
AnalysisThread<BtcOutput>::Analysis chord_analysis(const RunContext& context, std::span<const double> btc_input,
                                                   std::span<const double> crema_input) {
  // The returned task keeps a reference to the sessions and a span, not copies. Only the session
  // of the configured back end is dereferenced, and only when the task runs.
  auto& sessions = context.sessions;
  if (context.chord_backend == ChordBackend::Btc) {
    return [&sessions, btc_input] { return sessions.analyses.detect_chords_btc(*sessions.btc, btc_input); };
  }
  return [&sessions, crema_input]() -> std::expected<BtcOutput, std::string> {
    auto events = sessions.analyses.detect_chords_crema(*sessions.crema, crema_input);
    if (!events) return std::unexpected(std::move(events.error()));
    return BtcOutput{.events = std::move(*events)};
  };
}

// Chord error first, then beat error; a note error is only a warning.
std::expected<ParallelOutput, PipelineError> collect(ThreadOutcome<BtcOutput> chord, ThreadOutcome<BeatResult> beat,
                                                     ThreadOutcome<NoteList> notes) {
  if (!chord.value) return std::unexpected(std::move(chord.value.error()));
  if (!beat.value) return std::unexpected(std::move(beat.value.error()));
  ParallelOutput output;
  output.beats = std::move(*beat.value);
  output.chords = std::move(chord.value->events);
  output.btc_probabilities = std::move(chord.value->probabilities);
  output.btc_frames = chord.value->frames;
  output.beat_seconds = beat.seconds;
  output.chord_seconds = chord.seconds;
  // Missing notes do not fail the stage: the list and its time keep their defaults and the output
  // is returned as usual.
  if (notes.value) {
    output.notes = std::move(*notes.value);
    output.note_seconds = notes.seconds;
  } else {
    log::warn(kPipelineTarget, "note transcription failed, falling back to chroma-only key detection",
              {log::field("engine", "basic_pitch"), log::field("error", notes.value.error().text())});
  }
  return output;
}

AnalysisThread<BeatResult>::Analysis beat_analysis(const RunContext& context) {
  auto& sessions = context.sessions;
  return [&sessions, input = context.input_at_22050] { return sessions.analyses.detect_beats(*sessions.beat, input); };
}

AnalysisThread<NoteList>::Analysis note_analysis(const RunContext& context, std::span<const double> input) {
  auto& sessions = context.sessions;
  return [&sessions, input] { return sessions.analyses.transcribe_notes(*sessions.notes, input); };
}

std::expected<analysis::Stems, std::string> separate(const RunContext& context) {
  auto& sessions = context.sessions;
  // Demucs works with one session and Spleeter with two, one for the vocals and one for the
  // accompaniment. Those of the configured back end must be loaded before this is called.
  if (context.separation == SeparationBackend::Demucs) {
    return sessions.analyses.separate_demucs(context.left, context.right, *sessions.demucs);
  }
  return sessions.analyses.separate_spleeter(context.left, context.right, *sessions.spleeter_vocals,
                                             *sessions.spleeter_accompaniment);
}

// Starts the note and chord threads on the instrumental mixes, then joins them and the beat
// thread that is already running, and gathers the three outcomes.
std::expected<ParallelOutput, PipelineError> join_with_notes_and_chords(const RunContext& context,
                                                                        const InstrumentalMixes& instrumental,
                                                                        AnalysisThread<BeatResult>& beat_thread) {
  // The note thread and the BTC chord path read this same span; the CREMA path reads the 44100 Hz
  // mix instead.
  const auto thread_input = instrumental.for_threads(context.input_at_22050);
  AnalysisThread<NoteList> note_thread("notes", context.cancel, note_analysis(context, thread_input));
  AnalysisThread<BtcOutput> chord_thread("chord", context.cancel,
                                         chord_analysis(context, thread_input, instrumental.at_44100()));
  // All three are joined before any outcome is looked at, so an error in one cannot return to the
  // caller while another is still reading the mixes.
  auto chord = chord_thread.join();
  auto beat = beat_thread.join();
  auto notes = note_thread.join();
  return collect(std::move(chord), std::move(beat), std::move(notes));
}

}  // namespace

// Mixes the instrumental to mono once and resamples from that. A target rate equal to the song's
// own is skipped and its member left unfilled, so audio at kSongRate gets only at_22050_, while
// audio at neither rate gets both.
InstrumentalMixes::InstrumentalMixes(const analysis::Stems& stems, std::uint32_t sample_rate)
    : rate_(sample_rate), mono_(mix_to_mono(stems.instrumental_left, stems.instrumental_right)) {
  if (rate_ != analysis::kSongRate) at_44100_ = analysis::resample_linear(mono_, rate_, analysis::kSongRate);
  if (rate_ != analysis::kAnalysisRate) at_22050_ = analysis::resample_linear(mono_, rate_, analysis::kAnalysisRate);
}

std::expected<SeparatedOutput, PipelineError> separate_and_infer(const RunContext& context) {
  // Shares the time of the separation. Its outcome is not looked at until the notes and chords are
  // done too, so a beat error shows up only at the end.
  AnalysisThread<BeatResult> beat_thread("beat", context.cancel, beat_analysis(context));

  const auto start = std::chrono::steady_clock::now();
  auto stems = separate(context);
  if (!stems) {
    (void)beat_thread.join();
    // The separation's error is the one reported; the beat thread has been waited for, but its
    // outcome is dropped.
    return std::unexpected(PipelineError::other(std::move(stems.error())));
  }
  // Taken before the other threads are started, so it covers the separation alone.
  const double separation_seconds = seconds_since(start);
  log::info(kPipelineTarget, "pipeline: stage complete",
            {log::field("stage", stage_name(Stage::Separating)), log::field("engine", context.separation_name),
             log::field("elapsed_sec", separation_seconds)});
  // The beats ran beside the separation: both are done.
  context.progress.report(stage_name(Stage::Beats), context.weights.through(Stage::Beats), context.engine);

  // The threads read the mixes in place: this call outlives both threads.
  InstrumentalMixes instrumental(*stems, context.sample_rate);
  auto output = join_with_notes_and_chords(context, instrumental, beat_thread);
  if (!output) return std::unexpected(std::move(output.error()));
  // Filled in here because collect() sees only the three threads and not the separation.
  output->separation_seconds = separation_seconds;
  // Has to follow the joins, since it reads both the beats and the chord probabilities.
  smooth_btc_chords(context, *output);
  // The stems and mixes may be moved out now that no thread reads them any more.
  return SeparatedOutput{std::move(*stems), std::move(instrumental), std::move(*output)};
}

// The same inference for mixes that already exist. It does no smoothing, so the output still
// carries the BTC probabilities and smooth_btc_chords can be run on it.
std::expected<ParallelOutput, PipelineError> infer_with_stems(const RunContext& context,
                                                              const InstrumentalMixes& instrumental) {
  AnalysisThread<BeatResult> beat_thread("beat", context.cancel, beat_analysis(context));
  return join_with_notes_and_chords(context, instrumental, beat_thread);
}

// Replaces the raw BTC chords with ones fitted to the beats, and leaves CREMA output or output
// without frames as it is. If the smoother gives no result, the raw chords stay. Call it once for
// an output: the probabilities are dropped at the end, but btc_frames keeps its value.
void smooth_btc_chords(const RunContext& context, ParallelOutput& output) {
  if (context.chord_backend != ChordBackend::Btc || output.btc_frames == 0) return;
  // The length in seconds comes from the sample count: 661500 samples at 22050 Hz are 30 seconds.
  const double duration = static_cast<double>(context.input_at_22050.size()) / analysis::kAnalysisRate;
  auto smoothed = context.sessions.analyses.smooth_chords_by_beats(output.btc_probabilities, output.btc_frames,
                                                                   output.beats.beats, duration);
  if (smoothed) {
    log::info(kPipelineTarget, "analysis: BTC beat-bucketed smoother applied",
              {log::field("engine", "btc"), log::field("raw_events", output.chords.size()),
               log::field("smoothed_events", smoothed->size())});
    output.chords = std::move(*smoothed);
  } else {
    log::info(kPipelineTarget, "analysis: BTC smoother skipped (insufficient beats)", {log::field("engine", "btc")});
  }
  // Released whether or not the smoothing took place, since nothing after this step in the
  // function needs them.
  output.btc_probabilities = {};
}

}  // namespace kivo::core
