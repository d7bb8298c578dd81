// The run's cancellation points and its analysis threads: failures, panics, joins.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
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

// The channels hold different constants, so left and right are not interchangeable.
struct StereoSong {
  std::vector<double> left = std::vector<double>(8192, 0.25);
  std::vector<double> right = std::vector<double>(8192, -0.125);
};

analysis::Stems some_stems() {
  return analysis::Stems{std::vector<double>(8192, 0.1), std::vector<double>(8192, 0.1), std::vector<double>(8192, 0.2),
                         std::vector<double>(8192, 0.3)};
}

// Runs one entry; the error or nothing.
std::optional<PipelineError> run(bool full, Pipeline& pipeline, ProgressSink& sink, const CancelFlag& cancel,
                                 const analysis::Stems& stems = some_stems()) {
  const StereoSong song;
  // The stems matter to the cached entry alone; the full run makes its own through the separator.
  // Both branches drop the result, so a test that needs it calls the entry itself.
  if (full) {
    auto result = run_full_pipeline(pipeline, song.left, song.right, 44100, sink, cancel);
    return result ? std::nullopt : std::optional(result.error());
  }
  auto result = run_pipeline_with_stems(pipeline, song.left, song.right, 44100, stems, sink, cancel);
  return result ? std::nullopt : std::optional(result.error());
}

Pipeline pipeline_for(FakeAnalyses& fakes, PipelineAnalyses analyses) {
  // Tests take fakes.analyses() and wrap parts of it before this call, so the stems are filled in
  // here, ahead of any run. The backends are fixed to Demucs and Crema, which is why the tests
  // override separate_demucs and detect_chords_crema and no other separator or recogniser.
  fakes.stems = some_stems();
  return pipeline_with_analyses(
      PipelineConfig{test::fake_model_paths(), "/cache", SeparationBackend::Demucs, ChordBackend::Crema},
      std::move(analyses));
}

void expect_cancelled(const std::optional<PipelineError>& error) {
  // Guards the dereferences below. Failure ends this helper, not the test.
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->is_cancelled());
  EXPECT_EQ(error->text(), "pipeline cancelled");
  EXPECT_EQ(error->debug_name(), "Cancelled");
}

TEST(PipelineCancel, FlagSetBeforeTheCallEndsTheRunAtOnceWithoutSessions) {
  for (const bool full : {true, false}) {
    FakeAnalyses fakes;
    auto pipeline = pipeline_for(fakes, fakes.analyses());
    RecordingSink sink;
    CancelFlag cancel{true};
    expect_cancelled(run(full, pipeline, sink, cancel));
    // Neither a report nor a session may precede the first check, so a run cancelled in advance
    // costs no model loading.
    EXPECT_TRUE(sink.reports.empty());
    EXPECT_TRUE(fakes.opened.empty());
    EXPECT_EQ(loaded_sessions(pipeline), LoadedSessions{});
  }
}

TEST(PipelineCancel, FlagSetAtAReportStopsTheRunAtTheNextCheck) {
  struct Case {
    bool full;
    const char* cancel_at;
    std::vector<std::string> stages;
    std::size_t sessions;
    bool threads_ran;  // chord and notes
    bool key_ran;
    bool aligned;
  };
  const std::vector<Case> cases = {
      // Check 2 of the full run comes before any session.
      {true, "separating", {"separating"}, 0, false, false, false},
      // Set during the parallel stage: the chord and note threads start after it and stop at once.
      {true, "beats", {"separating", "beats"}, 4, false, false, false},
      {true, "chords", {"separating", "beats", "chords"}, 4, true, false, false},
      {true, "key", {"separating", "beats", "chords", "key"}, 4, true, true, false},
      // Check 2 of the cached run comes after its sessions.
      {false, "beats", {"beats"}, 3, false, false, false},
      {false, "chords", {"beats", "chords"}, 3, true, false, false},
      {false, "key", {"beats", "chords", "key"}, 3, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.full << " " << c.cancel_at);
    FakeAnalyses fakes;
    auto pipeline = pipeline_for(fakes, fakes.analyses());
    CancelFlag cancel{false};
    RecordingSink sink;
    // The hook runs inside report(), so the flag is already set when the pipeline continues. That
    // makes the stopping point repeatable: it is the first check after the named stage's report.
    sink.on_report = [&](std::string_view stage) {
      if (stage == c.cancel_at) cancel = true;
    };
    log::ScopedCapture capture;
    expect_cancelled(run(c.full, pipeline, sink, cancel));
    EXPECT_EQ(sink.stages(), c.stages);
    // The full run opens 4 sessions and the cached run 3, as the latter needs no separator. The
    // count is 0 when the full run stops at "separating", before it opens any.
    EXPECT_EQ(fakes.opened.size(), c.sessions);
    // A fake's stored input stays empty until it is called, so these lines tell whether the
    // analysis was reached at all.
    EXPECT_EQ(!fakes.crema_input.empty(), c.threads_ran);
    EXPECT_EQ(!fakes.note_input.empty(), c.threads_ran);
    EXPECT_EQ(!fakes.key_samples.empty(), c.key_ran);
    EXPECT_EQ(!fakes.aligned_input.empty(), c.aligned);
    // A note thread stopped by cancellation must not be mistaken for a failed transcription, which
    // would log this warning.
    EXPECT_FALSE(capture.find("note transcription failed, falling back to chroma-only key detection"));
    // The closing summary line begins with "[pipeline]" and belongs to completed runs.
    for (const auto& r : capture.records()) EXPECT_FALSE(r.message.starts_with("[pipeline]"));
  }
}

TEST(PipelineCancel, FlagSetWhileAllThreadsRunIsSeenAfterTheParallelStage) {
  for (const bool full : {true, false}) {
    FakeAnalyses fakes;
    CancelFlag cancel{false};
    // Holds the three analyses until all have entered, which proves they overlap. Running any two
    // one after the other would block here for good.
    std::latch all_started(3);
    auto analyses = fakes.analyses();
    // The init-capture copies the current function before the assignment replaces it. Calling
    // analyses.detect_beats from inside the lambda would not reach that original.
    analyses.detect_beats = [&, beat = analyses.detect_beats](auto& session, auto samples) {
      all_started.arrive_and_wait();
      return beat(session, samples);
    };
    analyses.transcribe_notes = [&, notes = analyses.transcribe_notes](auto& session, auto samples) {
      all_started.arrive_and_wait();
      return notes(session, samples);
    };
    analyses.detect_chords_crema = [&, chords = analyses.detect_chords_crema](auto& session, auto samples) {
      all_started.arrive_and_wait();
      // Set after the latch, so no thread can see the flag before its analysis has begun; the
      // pipeline's own check after the joins has to catch it.
      cancel = true;
      return chords(session, samples);
    };
    auto pipeline = pipeline_for(fakes, std::move(analyses));
    RecordingSink sink;
    log::ScopedCapture capture;
    expect_cancelled(run(full, pipeline, sink, cancel));
    // Running analyses are not interrupted: beats, notes and chords are all counted, though the
    // run ends as cancelled.
    EXPECT_EQ(fakes.analyses_run, 3);
    const auto expected = full ? std::vector<std::string>{"separating", "beats"} : std::vector<std::string>{"beats"};
    EXPECT_EQ(sink.stages(), expected);
    // "beats" was reported as a start, but the run stops before the stage is logged as complete.
    for (const auto& r : capture.records()) EXPECT_NE(r.field_value("stage"), "beats");
  }
}

TEST(PipelineCancel, FlagSetDuringSeparationLetsSeparationAndBeatsFinish) {
  FakeAnalyses fakes;
  CancelFlag cancel{false};
  // Separation waits on this until the beat analysis is running, so the flag is certain to rise
  // while both are in progress. If beats started after separation, the test would hang.
  std::latch beat_started(1);
  auto analyses = fakes.analyses();
  analyses.detect_beats = [&, beat = analyses.detect_beats](auto& session, auto samples) {
    beat_started.count_down();
    return beat(session, samples);
  };
  analyses.separate_demucs = [&, separate = analyses.separate_demucs](auto left, auto right, auto& session) {
    beat_started.wait();
    cancel = true;
    return separate(left, right, session);
  };
  auto pipeline = pipeline_for(fakes, std::move(analyses));
  RecordingSink sink;
  log::ScopedCapture capture;
  expect_cancelled(run(true, pipeline, sink, cancel));
  // The flag rises during separation, yet "beats" is still reported: the next check comes after
  // that report.
  EXPECT_EQ(sink.stages(), (std::vector<std::string>{"separating", "beats"}));
  // The counter covers the beat analysis here and leaves out separation, which also ran. Chords
  // and notes never start.
  EXPECT_EQ(fakes.analyses_run, 1);
  EXPECT_FALSE(fakes.beat_input.empty());
  EXPECT_TRUE(capture.find("pipeline: stage complete"));  // the separation's
}

// The throwing kinds cover a std::exception, text as a std::string or a C string, and payloads
// with no readable text: a null pointer and a number.
enum class Act { Succeed, Fail, ThrowError, ThrowString, ThrowText, ThrowNullText, ThrowNumber };

// Replaces an analysis by one that acts as told before calling the original.
template <class Fn>
Fn acting(Act act, std::string name, Fn original) {
  // The return type is spelled out so that std::unexpected converts to the analysis's own result
  // type; plain deduction would reject the differing returns. Name and original are held by value
  // because the wrapper outlives this call.
  return [act, name, original](auto&&... args) -> decltype(original(args...)) {
    switch (act) {
      case Act::Succeed: return original(args...);
      case Act::Fail: return std::unexpected(name + " failed");
      case Act::ThrowError: throw std::runtime_error("boom");
      case Act::ThrowString: throw std::string("snap");
      case Act::ThrowText: throw "crack";
      // Caught as a C string but without characters to read, so it must be reported like a
      // non-text payload.
      case Act::ThrowNullText: throw static_cast<const char*>(nullptr);
      case Act::ThrowNumber: throw 42;
    }
    // No listed Act gets here; it gives the lambda a return after the switch.
    return original(args...);
  };
}

TEST(PipelineThreads, ChordErrorsComeFirstThenBeatErrorsAndNoteErrorsAreOnlyAWarning) {
  struct Panic {
    std::string thread;
    std::string message;
    bool operator==(const Panic&) const = default;
  };
  struct Case {
    Act chord;
    Act beat;
    Act notes;
    std::optional<std::string> error;  // none: the run succeeds
    std::optional<std::string> warning;
    std::vector<Panic> panics;
  };
  const auto ok = Act::Succeed;
  const std::string non_text = "<non-string panic payload>";
  // Chord errors outrank beat errors, and either ends the run before a note failure can become a
  // warning: three failures give "chord failed" and no warning. Panics are logged regardless of
  // which error wins, as in the row where the chord fails and the beat throws.
  const std::vector<Case> cases = {
      {Act::Fail, ok, ok, "chord failed", {}, {}},
      {ok, Act::Fail, ok, "beat failed", {}, {}},
      {Act::Fail, Act::Fail, Act::Fail, "chord failed", {}, {}},
      {Act::ThrowError, ok, ok, "chord thread panicked: boom", {}, {{"chord", "boom"}}},
      {ok, Act::ThrowString, ok, "beat thread panicked: snap", {}, {{"beat", "snap"}}},
      {Act::Fail, Act::ThrowText, ok, "chord failed", {}, {{"beat", "crack"}}},
      {Act::ThrowNumber, ok, ok, "chord thread panicked: " + non_text, {}, {{"chord", non_text}}},
      {ok, Act::ThrowNullText, ok, "beat thread panicked: " + non_text, {}, {{"beat", non_text}}},
      {ok, ok, Act::Fail, std::nullopt, "notes failed", {}},
      {ok, ok, Act::ThrowError, std::nullopt, "notes thread panicked: boom", {{"notes", "boom"}}},
      {ok, Act::Fail, Act::ThrowNumber, "beat failed", {}, {{"notes", non_text}}},
  };
  for (const bool full : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << full << " " << c.error.value_or("") << c.warning.value_or(""));
      FakeAnalyses fakes;
      auto analyses = fakes.analyses();
      analyses.detect_chords_crema = acting(c.chord, "chord", analyses.detect_chords_crema);
      analyses.detect_beats = acting(c.beat, "beat", analyses.detect_beats);
      analyses.transcribe_notes = acting(c.notes, "notes", analyses.transcribe_notes);
      auto pipeline = pipeline_for(fakes, std::move(analyses));
      RecordingSink sink;
      CancelFlag cancel{false};
      log::ScopedCapture capture;
      const StereoSong song;
      // The two entries return different types, so their outcomes are unpacked into a shared pair
      // of optionals, of which one is filled.
      std::optional<PipelineResult> result;
      std::optional<PipelineError> error;
      if (full) {
        auto r = run_full_pipeline(pipeline, song.left, song.right, 44100, sink, cancel);
        if (r) {
          result.emplace(std::move(r->first));
        } else {
          error.emplace(r.error());
        }
      } else {
        auto r = run_pipeline_with_stems(pipeline, song.left, song.right, 44100, fakes.stems, sink, cancel);
        if (r) {
          result.emplace(std::move(*r));
        } else {
          error.emplace(r.error());
        }
      }

      std::vector<Panic> panics;
      // Record positions, with -1 for none, let the order of log lines be checked after the loop.
      std::ptrdiff_t last_panic = -1;
      std::ptrdiff_t warning_at = -1;
      const auto records = capture.records();
      for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& r = records[i];
        if (r.message == "inference thread panicked") {
          EXPECT_EQ(r.level, log::Level::Error);
          panics.push_back({*r.field_value("thread"), *r.field_value("message")});
          last_panic = static_cast<std::ptrdiff_t>(i);
        }
        if (r.message == "note transcription failed, falling back to chroma-only key detection") {
          EXPECT_EQ(r.level, log::Level::Warn);
          EXPECT_EQ(r.field_value("engine"), "basic_pitch");
          // Compares optionals, so a warning in a case that expects none fails here too.
          EXPECT_EQ(r.field_value("error"), c.warning);
          warning_at = static_cast<std::ptrdiff_t>(i);
        }
      }
      EXPECT_EQ(panics, c.panics);
      EXPECT_EQ(warning_at >= 0, c.warning.has_value());
      if (warning_at >= 0) {
        // The panic is logged before the warning that quotes it. With no panic the value is -1,
        // and the comparison holds for any position.
        EXPECT_LT(last_panic, warning_at);
      }

      if (c.error) {
        ASSERT_TRUE(error);
        EXPECT_FALSE(error->is_cancelled());
        EXPECT_EQ(error->text(), *c.error);
        EXPECT_EQ(error->debug_name(), "Other");
        // A thread error ends the run before the chords stage is reported. The loop then moves on,
        // since there is no result to inspect.
        EXPECT_EQ(std::ranges::count(sink.stages(), "chords"), 0);
        continue;
      }
      ASSERT_TRUE(result);
      // A failed transcription leaves no timing, no event and no profiles.
      EXPECT_EQ(std::ranges::count_if(result->stage_timings, [](auto& t) { return t.name == "transcription"; }), 0);
      for (const auto& r : records) EXPECT_NE(r.field_value("stage"), "transcription");
      // The key detector receives no profiles at all, rather than empty ones, when notes are
      // missing.
      EXPECT_FALSE(fakes.key_note_profile);
      EXPECT_FALSE(fakes.key_bass_profile);
      // Losing the notes does not stop the run from reaching its final report.
      EXPECT_EQ(sink.stages().back(), "done");
    }
  }
}

TEST(PipelineThreads, AFailingChordThreadWaitsForTheOthersBeforeTheRunReturns) {
  for (const bool full : {true, false}) {
    FakeAnalyses fakes;
    // Beats and notes hold until the chord analysis has failed, so both are unfinished at the
    // moment the error exists. In the full run beats start during separation, so waiting for them
    // before starting the chord thread would hang.
    std::latch chord_failed(1);
    std::atomic<int> finished_after_chord{0};
    auto analyses = fakes.analyses();
    analyses.detect_chords_crema = [&](auto&, auto) -> PipelineAnalyses::Result<std::vector<ChordEvent>> {
      chord_failed.count_down();
      return std::unexpected("no chords");
    };
    analyses.detect_beats = [&, beat = analyses.detect_beats](auto& session, auto samples) {
      chord_failed.wait();
      // Counted after the wait, so the total covers work done once the error was already there.
      ++finished_after_chord;
      return beat(session, samples);
    };
    analyses.transcribe_notes = [&, notes = analyses.transcribe_notes](auto& session, auto samples) {
      chord_failed.wait();
      ++finished_after_chord;
      return notes(session, samples);
    };
    auto pipeline = pipeline_for(fakes, std::move(analyses));
    RecordingSink sink;
    CancelFlag cancel{false};
    const auto error = run(full, pipeline, sink, cancel);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text(), "no chords");
    // Both other threads were joined. A run that returned at the first error could leave them
    // using fakes and latches that are local to this loop body.
    EXPECT_EQ(finished_after_chord, 2);
  }
}

TEST(PipelineThreads, SeparationFailureEndsTheRunAfterTheBeatThread) {
  struct Case {
    bool throws;
    const char* error;
  };
  for (const auto& c : {Case{false, "separation failed"}, Case{true, "separator blew up"}}) {
    FakeAnalyses fakes;
    std::atomic<bool> beat_done{false};
    // Makes separation fail with the beat thread already running, so there is a live thread to
    // wait for.
    std::latch beat_started(1);
    auto analyses = fakes.analyses();
    analyses.detect_beats = [&, beat = analyses.detect_beats](auto& session, auto samples) {
      beat_started.count_down();
      auto result = beat(session, samples);
      // Set once the analysis has returned, so it shows that the call ended, not just that it
      // began.
      beat_done = true;
      return result;
    };
    analyses.separate_demucs = [&](auto, auto, auto&) -> PipelineAnalyses::Result<analysis::Stems> {
      beat_started.wait();
      // Both forms must yield the bare text: an exception from the separator gets no "thread
      // panicked" prefix, unlike one from the chord or beat analysis.
      if (c.throws) throw std::runtime_error(c.error);
      return std::unexpected(c.error);
    };
    auto pipeline = pipeline_for(fakes, std::move(analyses));
    RecordingSink sink;
    CancelFlag cancel{false};
    const auto error = run(true, pipeline, sink, cancel);
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->is_cancelled());
    EXPECT_EQ(error->text(), c.error);
    // The beat thread is joined on the failure path too, including when the separator throws.
    EXPECT_TRUE(beat_done);
    // Beats did run, but their stage is never reported, and without stems the note analysis is not
    // started.
    EXPECT_EQ(sink.stages(), std::vector<std::string>{"separating"});
    EXPECT_TRUE(fakes.note_input.empty());
  }
}

}  // namespace
}  // namespace kivo::core
