// Pipeline runs over scripted analyses: progress, timings, log events, sessions and inputs.

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "kivo/core/pipeline.hpp"
#include "kivo/core/pipeline_analyses.hpp"
#include "kivo/log/capture.hpp"
#include "pipeline_fakes.hpp"

namespace kivo::core {
namespace {

using analysis::ChordEvent;
using test::FakeAnalyses;
using test::RecordingSink;
using test::Report;

// Log target of the pipeline's own events, used to drop records from other code that logs during a
// run.
constexpr const char* kTarget = "kivo_core::pipeline";

struct Song {
  std::vector<double> left;
  std::vector<double> right;
};

// n frames of two different ramps.
Song song(std::size_t n) {
  // The ramps start again after 500 and 300 frames, so left runs from 0 to 0.499 and right from 0
  // to -0.1495, and a mix differs from either channel.
  Song s{std::vector<double>(n), std::vector<double>(n)};
  for (std::size_t i = 0; i < n; ++i) {
    s.left[i] = 0.001 * static_cast<double>(i % 500);
    s.right[i] = -0.0005 * static_cast<double>(i % 300);
  }
  return s;
}

// Vocals are always 0.1 on both sides, and the given level fills both instrumental channels.
analysis::Stems stems_of(std::size_t n, double instrumental) {
  return analysis::Stems{std::vector<double>(n, 0.1), std::vector<double>(n, 0.1), std::vector<double>(n, instrumental),
                         std::vector<double>(n, instrumental)};
}

// The pipeline's callbacks point into fakes, so the caller must declare fakes first and keep it
// alive as long as the pipeline.
Pipeline fake_pipeline(FakeAnalyses& fakes, SeparationBackend separation = SeparationBackend::Spleeter,
                       ChordBackend chords = ChordBackend::Crema) {
  return pipeline_with_analyses(PipelineConfig{test::fake_model_paths(), "/cache", separation, chords},
                                fakes.analyses());
}

std::vector<std::string> file_names(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::string> names;
  for (const auto& p : paths) names.push_back(p.filename().string());
  return names;
}

// Messages of the pipeline's own events, with the stage field where there is one.
std::vector<std::string> pipeline_events(const log::ScopedCapture& capture) {
  std::vector<std::string> out;
  for (const auto& r : capture.records()) {
    if (r.target != kTarget) continue;
    auto stage = r.field_value("stage");
    // The summary line contains measured times that change from run to run, so it is cut down to
    // its tag. Other messages get their stage appended, as in "pipeline: stage complete beats".
    out.push_back(r.message.starts_with("[pipeline]") ? "[pipeline]" : r.message + (stage ? " " + *stage : ""));
  }
  return out;
}

// Follows one complete run with Spleeter and Crema from start to end. The stages overlap in time,
// but their reports, timings and events are expected in one fixed order.
TEST(PipelineRun, FullRunReportsWeightedProgressTimingsAndEvents) {
  FakeAnalyses fakes;
  // A full run takes its stems from the scripted separator, so they must be set before it starts.
  fakes.stems = stems_of(4096, 0.2);
  auto pipeline = fake_pipeline(fakes);
  const auto audio = song(4096);
  RecordingSink sink;
  CancelFlag cancel{false};
  log::ScopedCapture capture;

  auto run = run_full_pipeline(pipeline, audio.left, audio.right, 44100, sink, cancel);
  ASSERT_TRUE(run) << run.error().text();

  // Fractions are running sums: beats stands at 0.55, chords at 0.86, and key adds 0.08 to reach
  // 0.94. Chords and key share 0.86, so the step between them adds nothing. Transcription is timed
  // below but sends no report of its own.
  const std::vector<Report> expected = {
      {"separating", 0.0f, "spleeter"},
      {"beats", 0.55f, "beat_this+crema"},
      {"chords", 0.86f, "beat_this+crema"},
      {"key", 0.86f, "refinement"},
      {"chroma_similarity", 0.94f, "librosa_cqt"},
      {"done", 1.0f, std::nullopt},
  };
  EXPECT_EQ(sink.reports, expected);
  const auto& [result, stems] = *run;
  EXPECT_EQ(test::timing_names(result),
            (std::vector<std::string>{"separating", "beats", "chords", "transcription", "key", "chroma_similarity"}));
  EXPECT_EQ(stems.instrumental_left, fakes.stems.instrumental_left);
  EXPECT_EQ(stems.vocals_right, fakes.stems.vocals_right);
  // The order is part of the check: separator models first, then beats, chords and notes.
  EXPECT_EQ(file_names(fakes.opened),
            (std::vector<std::string>{"spleeter_vocals.onnx", "spleeter_accompaniment.onnx", "beat_this_int8.onnx",
                                      "crema_chord.onnx", "basic_pitch_nmp.onnx"}));

  EXPECT_EQ(result.bpm, 120.0);
  EXPECT_EQ(result.beat_times, fakes.beats.beats);
  EXPECT_EQ(result.key.primary, "G (Major) — 100%");
  EXPECT_EQ(result.beat_chroma, fakes.matrix);
  // The recognised chords cut on the beats.
  EXPECT_EQ(result.chords, theory::align_chords_to_beats(fakes.chords, fakes.beats.beats));
  // The key step gets the recognised chords as they are, not the version cut on the beats that
  // ends up in the result.
  EXPECT_EQ(fakes.key_chords, fakes.chords);

  EXPECT_EQ(pipeline_events(capture),
            (std::vector<std::string>{"pipeline: separation, beats, and chords in parallel sep_beats_chords",
                                      "pipeline: stage complete separating", "pipeline: stage complete beats",
                                      "pipeline: stage complete chords", "pipeline: stage complete transcription",
                                      "pipeline: detecting key key", "pipeline: stage complete key",
                                      "pipeline: computing beat-chroma matrix chroma_similarity",
                                      "pipeline: stage complete chroma_similarity", "[pipeline]"}));
  const auto parallel = capture.find("pipeline: separation, beats, and chords in parallel");
  EXPECT_EQ(parallel->field_value("engine"), "beat_this+crema");
  EXPECT_EQ(parallel->field_value("sep"), "spleeter");
  // The checks sit behind conditions because only some records carry each field; the event list
  // above already proves that these stages were logged.
  for (const auto& r : capture.records()) {
    if (r.field_value("stage") == "separating") {
      EXPECT_EQ(r.field_value("engine"), "spleeter");
    }
    if (r.field_value("stage") == "transcription") {
      EXPECT_EQ(r.field_value("engine"), "basic_pitch");
      EXPECT_EQ(r.field_value("notes"), "2");
      // The three largest weights of the scripted note profile, in falling order: index 7 is G, 2
      // is D and 11 is B.
      EXPECT_EQ(r.field_value("top_pcs"), "G=0.254, D=0.201, B=0.150");
    }
    if (r.message.starts_with("[pipeline]")) {
      // Checks only the fixed parts of the summary text, as the times themselves vary.
      EXPECT_TRUE(r.message.starts_with("[pipeline] total=")) << r.message;
      EXPECT_NE(r.message.find("s  separating="), std::string::npos) << r.message;
      EXPECT_TRUE(r.field_value("total_sec"));
    }
  }
}

// With stems supplied there is no separating stage, and the remaining stages use a set of weights
// of their own that again ends at 1.0.
TEST(PipelineRun, CachedRunSkipsSeparationAndSumsItsOwnWeights) {
  FakeAnalyses fakes;
  auto pipeline = fake_pipeline(fakes, SeparationBackend::Demucs, ChordBackend::Btc);
  const auto audio = song(4096);
  RecordingSink sink;
  CancelFlag cancel{false};
  log::ScopedCapture capture;

  // The stems are passed in here, so fakes.stems stays empty; a call to the scripted separator
  // would return nothing useful.
  auto result = run_pipeline_with_stems(pipeline, audio.left, audio.right, 44100, stems_of(4096, 0.3), sink, cancel);
  ASSERT_TRUE(result) << result.error().text();

  // 0.3 + 0.49 + 0.11 in 32-bit arithmetic is one step above 0.9f.
  const std::vector<Report> expected = {
      {"beats", 0.0f, "beat_this+btc"}, {"chords", 0.79f, "beat_this+btc"},
      {"key", 0.79f, "refinement"},     {"chroma_similarity", 0.90000004f, "librosa_cqt"},
      {"done", 1.0f, std::nullopt},
  };
  EXPECT_EQ(sink.reports, expected);
  EXPECT_EQ(test::timing_names(*result),
            (std::vector<std::string>{"beats", "chords", "transcription", "key", "chroma_similarity"}));
  // Demucs is configured, but its model is not opened because nothing has to be separated.
  EXPECT_EQ(file_names(fakes.opened),
            (std::vector<std::string>{"beat_this_int8.onnx", "btc_chord.onnx", "basic_pitch_nmp.onnx"}));
  // This path logs a different opening event, without separation, and the two must not both
  // appear.
  EXPECT_TRUE(capture.find("pipeline: detecting beats and chords in parallel"));
  EXPECT_FALSE(capture.find("pipeline: separation, beats, and chords in parallel"));
}

TEST(PipelineSessions, EachRunOpensOnlyTheModelsOfItsBackEndsAndKeepsThem) {
  struct Case {
    SeparationBackend separation;
    ChordBackend chords;
    // Chooses the entry point: true runs separation, false passes ready stems.
    bool full;
    std::vector<std::string> opened;
    // Slots that a case does not name stay false, so the comparison also proves that nothing else
    // was loaded.
    LoadedSessions loaded;
  };
  const std::vector<Case> cases = {
      {SeparationBackend::Demucs,
       ChordBackend::Btc,
       true,
       {"demucs_htdemucs.onnx", "beat_this_int8.onnx", "btc_chord.onnx", "basic_pitch_nmp.onnx"},
       {.beat = true, .btc = true, .demucs = true, .notes = true}},
      {SeparationBackend::Spleeter,
       ChordBackend::Btc,
       true,
       {"spleeter_vocals.onnx", "spleeter_accompaniment.onnx", "beat_this_int8.onnx", "btc_chord.onnx",
        "basic_pitch_nmp.onnx"},
       {.beat = true, .btc = true, .spleeter = true, .notes = true}},
      {SeparationBackend::Demucs,
       ChordBackend::Crema,
       false,
       {"beat_this_int8.onnx", "crema_chord.onnx", "basic_pitch_nmp.onnx"},
       {.beat = true, .crema = true, .notes = true}},
  };
  for (const auto& c : cases) {
    FakeAnalyses fakes;
    fakes.stems = stems_of(2048, 0.2);
    auto pipeline = fake_pipeline(fakes, c.separation, c.chords);
    // Building a pipeline opens no model; the slots fill during the first run.
    EXPECT_EQ(loaded_sessions(pipeline), LoadedSessions{});
    const auto audio = song(2048);
    NullProgressSink sink;
    CancelFlag cancel{false};
    // Two runs go through one pipeline while fakes.opened keeps growing, so a reopened model would
    // appear in the list a second time.
    for (int run = 0; run < 2; ++run) {
      const bool ok = c.full
                          ? run_full_pipeline(pipeline, audio.left, audio.right, 44100, sink, cancel).has_value()
                          : run_pipeline_with_stems(pipeline, audio.left, audio.right, 44100, fakes.stems, sink, cancel)
                                .has_value();
      ASSERT_TRUE(ok);
    }
    // The second run reuses every session of the first.
    EXPECT_EQ(file_names(fakes.opened), c.opened) << backend_name(c.separation) << backend_name(c.chords);
    EXPECT_EQ(loaded_sessions(pipeline), c.loaded);
  }
}

TEST(PipelineSessions, FailedSessionEndsTheRunLeavesTheSlotEmptyAndIsRetried) {
  FakeAnalyses fakes;
  fakes.stems = stems_of(2048, 0.2);
  auto analyses = fakes.analyses();
  int chord_attempts = 0;
  // The capture copies the scripted opener before the assignment replaces it, so the wrapper can
  // still call it and does not call itself.
  analyses.open_session = [&, open = analyses.open_session](const std::filesystem::path& path) {
    // The counter goes up only when the name matches, as && stops early. The first attempt at the
    // chord model fails and later ones go through.
    if (path.filename() == "crema_chord.onnx" && ++chord_attempts == 1) {
      return PipelineAnalyses::Result<std::unique_ptr<analysis::ModelSession>>(
          std::unexpected("Load model from /models/crema_chord.onnx failed"));
    }
    return open(path);
  };
  auto pipeline = pipeline_with_analyses(
      PipelineConfig{test::fake_model_paths(), "/cache", SeparationBackend::Demucs, ChordBackend::Crema},
      std::move(analyses));
  const auto audio = song(2048);
  RecordingSink sink;
  CancelFlag cancel{false};

  auto failed = run_full_pipeline(pipeline, audio.left, audio.right, 44100, sink, cancel);
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().is_cancelled());
  EXPECT_EQ(failed.error().text(), "Load model from /models/crema_chord.onnx failed");
  // The first stage was already reported when the chord session failed, and no later stage, not
  // even "done", may follow.
  EXPECT_EQ(sink.stages(), std::vector<std::string>{"separating"});
  // Not one of the beat, chord and note analyses ran, so the sessions they need are opened before
  // any of them starts.
  EXPECT_EQ(fakes.analyses_run, 0);
  EXPECT_EQ(loaded_sessions(pipeline), (LoadedSessions{.beat = true, .demucs = true}));

  ASSERT_TRUE(run_full_pipeline(pipeline, audio.left, audio.right, 44100, sink, cancel));
  // Covers both runs. Demucs and beats were opened in the first and reused in the second. The
  // failed chord attempt is absent because the wrapper returned before reaching the recording
  // opener.
  EXPECT_EQ(file_names(fakes.opened), (std::vector<std::string>{"demucs_htdemucs.onnx", "beat_this_int8.onnx",
                                                                "crema_chord.onnx", "basic_pitch_nmp.onnx"}));
}

TEST(PipelineSessions, MaskPairIsKeptWholeOrNotAtAll) {
  FakeAnalyses fakes;
  auto analyses = fakes.analyses();
  analyses.open_session = [&, open = analyses.open_session](const std::filesystem::path& path) {
    // Opens first and fails afterwards, so the refused accompaniment model is still in the
    // recorded list. The session made here is destroyed on return.
    auto session = open(path);  // recorded
    if (path.filename() == "spleeter_accompaniment.onnx") {
      return PipelineAnalyses::Result<std::unique_ptr<analysis::ModelSession>>(std::unexpected("no such file"));
    }
    return session;
  };
  auto pipeline = pipeline_with_analyses(
      PipelineConfig{test::fake_model_paths(), "/cache", SeparationBackend::Spleeter, ChordBackend::Crema},
      std::move(analyses));
  const auto audio = song(2048);
  NullProgressSink sink;
  CancelFlag cancel{false};
  // The failure is permanent here, so the second run must end just like the first, again with
  // every slot empty.
  for (int run = 0; run < 2; ++run) {
    auto failed = run_full_pipeline(pipeline, audio.left, audio.right, 44100, sink, cancel);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "no such file");
    EXPECT_EQ(loaded_sessions(pipeline), LoadedSessions{});
  }
  // The vocals model is opened again by the second run: the first session was not kept.
  EXPECT_EQ(file_names(fakes.opened),
            (std::vector<std::string>{"spleeter_vocals.onnx", "spleeter_accompaniment.onnx", "spleeter_vocals.onnx",
                                      "spleeter_accompaniment.onnx"}));
}

TEST(PipelineInputs, EachAnalysisGetsItsMixAtItsRate) {
  // Left is 3000 frames, right 2000: every mix covers the shorter one.
  auto audio = song(3000);
  // Unequal lengths show that the extra 1000 frames of the left channel are dropped.
  audio.right.resize(2000);
  // The expected song mix is the plain mean of both channels at one source frame.
  const auto left_mix = [&](std::size_t i) { return (audio.left[i] + audio.right[i]) * 0.5; };

  struct Case {
    std::uint32_t rate;
    ChordBackend chords;
    std::size_t beat_len;    // input mix at 22050 Hz
    std::size_t crema_len;   // instrumental at 44100 Hz
    std::size_t thread_len;  // BTC and notes
  };
  // With 2000 shared frames, 44100 Hz audio halves to 1000 at 22050 Hz, while 22050 Hz audio stays
  // at 2000 and doubles to 4000 for Crema. The Crema length is 0 in the last row because only BTC
  // runs.
  const std::vector<Case> cases = {
      {44100, ChordBackend::Crema, 1000, 2000, 1000},
      {22050, ChordBackend::Crema, 2000, 4000, 2000},
      {22050, ChordBackend::Btc, 2000, 0, 2000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    FakeAnalyses fakes;
    auto pipeline = fake_pipeline(fakes, SeparationBackend::Demucs, c.chords);
    auto stems = stems_of(2000, 0.0);
    // Only the left instrumental channel is filled. Averaged with a silent right one, 0.25 becomes
    // the 0.125 expected below.
    for (std::size_t i = 0; i < 2000; ++i) stems.instrumental_left[i] = 0.25 * static_cast<double>(i % 7);
    NullProgressSink sink;
    CancelFlag cancel{false};
    ASSERT_TRUE(run_pipeline_with_stems(pipeline, audio.left, audio.right, c.rate, stems, sink, cancel));

    ASSERT_EQ(fakes.beat_input.size(), c.beat_len);
    // Source frames per 22050 Hz sample: 2 at 44100 Hz and 1 at 22050 Hz.
    const std::size_t step = c.rate / 22050;
    // Exact equality holds because halving the rate keeps every second mixed frame unchanged:
    // output sample 97 is source frame 194. The stride of 97 just keeps the number of checks low.
    for (std::size_t i = 0; i < c.beat_len; i += 97) EXPECT_EQ(fakes.beat_input[i], left_mix(i * step));
    EXPECT_EQ(fakes.crema_input.size(), c.crema_len);
    EXPECT_EQ(fakes.note_input.size(), c.thread_len);
    if (c.chords == ChordBackend::Btc) {
      EXPECT_EQ(fakes.btc_input, fakes.note_input);
    }
    for (std::size_t i = 0; i < c.thread_len; i += 89) {
      // Sample 89 at step 2 comes from source frame 178, and 178 % 7 = 3, so 0.375 is expected; at
      // step 1 it is 89 % 7 = 5, which gives 0.625.
      EXPECT_EQ(fakes.note_input[i], 0.125 * static_cast<double>((i * step) % 7));
    }
    // The key step reads the same instrumental mix, as 32-bit floats.
    EXPECT_EQ(fakes.chroma_input, fakes.note_input);
    // Must stop the test on a mismatch, since the loop below indexes up to this length.
    ASSERT_EQ(fakes.key_samples.size(), c.thread_len);
    for (std::size_t i = 0; i < c.thread_len; ++i)
      EXPECT_EQ(fakes.key_samples[i], static_cast<float>(fakes.note_input[i]));
  }
}

TEST(PipelineInputs, EmptyInstrumentalStemLeavesTheKeyStepEmptyAndFeedsTheThreadsTheSongMix) {
  for (auto chords : {ChordBackend::Crema, ChordBackend::Btc}) {
    FakeAnalyses fakes;
    fakes.chroma = {};
    // The vocals have 2048 frames but both instrumental channels are empty, as if separation had
    // found nothing to return there.
    fakes.stems = analysis::Stems{std::vector<double>(2048, 0.1), std::vector<double>(2048, 0.1), {}, {}};
    auto pipeline = fake_pipeline(fakes, SeparationBackend::Demucs, chords);
    const auto audio = song(2048);
    NullProgressSink sink;
    CancelFlag cancel{false};
    auto run = run_full_pipeline(pipeline, audio.left, audio.right, 44100, sink, cancel);
    ASSERT_TRUE(run);

    // The beat input is the song mix at 22050 Hz, so equality shows that the notes, and BTC below,
    // fall back to that mix.
    EXPECT_EQ(fakes.note_input, fakes.beat_input);
    if (chords == ChordBackend::Btc) {
      EXPECT_EQ(fakes.btc_input, fakes.beat_input);
    }
    // Crema has no such fallback, and neither has the key step: their recorded inputs stay empty
    // and do not receive the song mix.
    EXPECT_TRUE(fakes.crema_input.empty());
    EXPECT_TRUE(fakes.chroma_input.empty());
    EXPECT_TRUE(fakes.key_samples.empty());
  }
}

// A zero rate has its own message, and the other refusals name both the needed and the given rate.
// Each is an ordinary error, not a cancellation.
TEST(PipelineInputs, FullRunRefusesEveryRateButTheSongRate) {
  // The separators assume 44,100 Hz: any other rate is refused before a model is opened.
  const std::pair<std::uint32_t, std::string> cases[] = {
      {0, "sample rate must not be zero"},
      {22050, "separation needs audio at 44100 Hz, got 22050 Hz"},
      {48000, "separation needs audio at 44100 Hz, got 48000 Hz"},
  };
  for (const auto& [rate, text] : cases) {
    FakeAnalyses fakes;
    auto pipeline = fake_pipeline(fakes);
    const auto audio = song(2048);
    RecordingSink sink;
    CancelFlag cancel{false};
    auto run = run_full_pipeline(pipeline, audio.left, audio.right, rate, sink, cancel);
    ASSERT_FALSE(run) << rate;
    EXPECT_FALSE(run.error().is_cancelled());
    EXPECT_EQ(run.error().text(), text);
    // The refusal comes before the first progress report, so a caller never sees a stage begin.
    EXPECT_TRUE(sink.reports.empty());
    EXPECT_TRUE(fakes.opened.empty());
  }
}

TEST(PipelineChords, BtcSmoothingReplacesTheEventsOnlyWithTwoBeatsAndCremaIsNeverSmoothed) {
  struct Case {
    ChordBackend chords;
    std::vector<double> beats;
    std::size_t frames;
    const char* event;  // nullptr: no smoothing event
    std::vector<ChordEvent> key_chords;
  };
  // These three lists repeat the default answers of FakeAnalyses and have to change together with
  // them.
  const std::vector<ChordEvent> btc_events{{"Am", 0.0, 2.5}};
  const std::vector<ChordEvent> smoothed{{"F", 0.0, 1.0}, {"C", 1.0, 2.5}};
  const std::vector<ChordEvent> crema_events{{"C", 0.0, 1.2}, {"G", 1.2, 2.5}};
  // The first row smooths, the second has too few beats, the third has enough beats but no BTC
  // frames and so logs nothing, and the fourth shows that Crema chords pass through unsmoothed.
  const std::vector<Case> cases = {
      {ChordBackend::Btc, {0.5, 1.0, 1.5}, 3, "analysis: BTC beat-bucketed smoother applied", smoothed},
      {ChordBackend::Btc, {0.5}, 3, "analysis: BTC smoother skipped (insufficient beats)", btc_events},
      {ChordBackend::Btc, {0.5, 1.0, 1.5}, 0, nullptr, btc_events},
      {ChordBackend::Crema, {0.5, 1.0, 1.5}, 0, nullptr, crema_events},
  };
  for (const bool full : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << full << backend_name(c.chords) << c.beats.size() << c.frames);
      FakeAnalyses fakes;
      // 44100 frames at 44100 Hz last one second, which is the duration expected by the smoothing
      // check below.
      fakes.stems = stems_of(44100, 0.2);
      fakes.beats.beats = c.beats;
      fakes.btc.frames = c.frames;
      auto pipeline = fake_pipeline(fakes, SeparationBackend::Demucs, c.chords);
      const auto audio = song(44100);
      NullProgressSink sink;
      CancelFlag cancel{false};
      log::ScopedCapture capture;
      // A full run returns a pair of result and stems, of which only the result is needed; the run
      // with stems returns the result alone.
      const auto result =
          full ? run_full_pipeline(pipeline, audio.left, audio.right, 44100, sink, cancel)->first
               : *run_pipeline_with_stems(pipeline, audio.left, audio.right, 44100, fakes.stems, sink, cancel);

      // The key step and the beat alignment must see the same list, whether that is the smoothed
      // or the raw one.
      EXPECT_EQ(fakes.key_chords, c.key_chords);
      EXPECT_EQ(fakes.aligned_input, c.key_chords);
      EXPECT_EQ(result.chords, theory::align_chords_to_beats(c.key_chords, c.beats));
      int smoothing_events = 0;
      // Adds 1 for each message that mentions BTC, so a run that logged both the applied and the
      // skipped event would count 2 and fail.
      for (const auto& r : capture.records()) smoothing_events += r.message.find("BTC") != std::string::npos;
      EXPECT_EQ(smoothing_events, c.event ? 1 : 0);
      if (c.event) {
        const auto event = capture.find(c.event);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->field_value("engine"), "btc");
        // The song's length at 22,050 Hz.
        EXPECT_EQ(fakes.smoothing_duration, 22050.0 / 22050.0);
        // The counts are checked only where smoothing was applied: one raw event went in and two
        // came out.
        if (c.beats.size() >= 2) {
          EXPECT_EQ(event->field_value("raw_events"), "1");
          EXPECT_EQ(event->field_value("smoothed_events"), "2");
        }
      }
    }
  }
}

TEST(PipelineChroma, FewerThanTwoBeatsGiveAnEmptyMatrixButStillATiming) {
  // Covers no beats and a single beat, neither of which encloses an interval to summarise.
  for (std::vector<double> beats : {std::vector<double>{}, std::vector<double>{0.7}}) {
    FakeAnalyses fakes;
    fakes.beats.beats = beats;
    auto pipeline = fake_pipeline(fakes);
    const auto audio = song(4096);
    NullProgressSink sink;
    CancelFlag cancel{false};
    auto result = run_pipeline_with_stems(pipeline, audio.left, audio.right, 44100, stems_of(4096, 0.2), sink, cancel);
    ASSERT_TRUE(result);
    // The scripted matrix has one row, so an empty result shows that this answer did not reach it.
    EXPECT_TRUE(result->beat_chroma.empty());
    // With so few beats there is nothing to cut on, and the chords come out as they were
    // recognised.
    EXPECT_EQ(result->chords, fakes.chords);
    // The stage is still timed and stays last, so code that reads the timings finds the same names
    // whatever the number of beats.
    EXPECT_EQ(test::timing_names(*result).back(), "chroma_similarity");
  }
}

}  // namespace
}  // namespace kivo::core
