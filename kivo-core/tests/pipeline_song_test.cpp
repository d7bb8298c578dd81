// Whole runs through the stand-in models on a generated song: clicks over changing triads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "kivo/core/pipeline.hpp"
#include "kivo/log/capture.hpp"
#include "kivo/testing/generated_song.hpp"
#include "kivo/testing/paths.hpp"
#include "pipeline_fakes.hpp"

namespace kivo::core {
namespace {

// The chord labels in order, without no-chord spans.
std::vector<std::string> chord_labels(const std::vector<analysis::ChordEvent>& chords) {
  // Only "N" spans are dropped and repeats stay: C, N, C gives C, C. Callers that want changes
  // alone compare against a merged() list.
  std::vector<std::string> labels;
  for (const auto& c : chords) {
    if (c.chord != "N") labels.push_back(c.chord);
  }
  return labels;
}

// Neighbouring bars with the same triad read as one chord.
std::vector<std::string> merged(const std::vector<std::string>& labels) {
  std::vector<std::string> out;
  for (const auto& l : labels) {
    // Comparing with the last kept label removes neighbours alone: C, C, G, C becomes C, G, C. The
    // empty check comes first because back() needs an element.
    if (out.empty() || out.back() != l) out.push_back(l);
  }
  return out;
}

// The label of the chord sounding at time t, "" in a gap.
std::string chord_at(const std::vector<analysis::ChordEvent>& chords, double t) {
  for (const auto& c : chords) {
    // Spans are half-open, so a time exactly on a boundary belongs to the chord that starts there,
    // not to the one that ends. If spans overlap, the earlier list entry wins.
    if (c.start <= t && t < c.end) return c.chord;
  }
  return "";
}

// `exact`: the chord list is the progression itself, cut at the bar starts. Otherwise the
// chord of each bar's second half is the bar's triad (a recogniser whose features reach back
// across the change may name the first beat of a bar after both triads).
void expect_song_analysis(const PipelineResult& result, const kivo::testing::GeneratedSong& song, bool exact) {
  // The size check must be fatal, since the loop below indexes beat_times by the song's beats. A
  // failed ASSERT leaves this helper but not the calling test, which goes on to its next line.
  ASSERT_EQ(result.beat_times.size(), song.beats.size());
  for (std::size_t i = 0; i < song.beats.size(); ++i) EXPECT_NEAR(result.beat_times[i], song.beats[i], 0.03) << i;
  EXPECT_NEAR(result.bpm, 120.0, 1.0);
  EXPECT_TRUE(result.downbeat_times.empty());

  // At 120 bpm a beat lasts 0.5 s, so 1.25 s is two and a half beats into the bar, clear of both a
  // beat and the chord change. A gap there yields "", which fails the comparison.
  for (std::size_t bar = 0; bar < song.chords.size(); ++bar) {
    EXPECT_EQ(chord_at(result.chords, song.bar_starts[bar] + 1.25), song.chords[bar]) << "bar " << bar;
  }
  if (exact) {
    EXPECT_EQ(chord_labels(result.chords), merged(song.chords));
    for (const auto& chord : result.chords) {
      if (chord.chord == "N") continue;
      // The projection ranks the bar starts by distance but min returns the bar start itself: a
      // chord at 2.02 with bars at 0, 2 and 4 gives 2, and the check then allows 0.03 s either
      // way.
      const auto nearest = std::ranges::min(song.bar_starts, {}, [&](double t) { return std::abs(t - chord.start); });
      EXPECT_NEAR(chord.start, nearest, 0.03) << chord.chord;
    }
  }

  // Stops here on an empty list, because the next lines read element 0.
  ASSERT_FALSE(result.key.results.empty());
  EXPECT_EQ(result.key.results[0].root, "C");
  EXPECT_EQ(result.key.results[0].scale, "Major");
  EXPECT_EQ(result.beat_chroma.size(), result.beat_times.size());
}

TEST(PipelineSong, FullAndCachedRunsFindTheBeatsChordsAndKey) {
  struct Case {
    SeparationBackend separation;
    ChordBackend chords;
  };
  const auto song = kivo::testing::generated_song(8);
  // Two runs cover both separators and both chord recognisers once, not the four combinations. A
  // fresh pipeline is built for each pair.
  for (const auto& c :
       {Case{SeparationBackend::Spleeter, ChordBackend::Crema}, Case{SeparationBackend::Demucs, ChordBackend::Btc}}) {
    SCOPED_TRACE(::testing::Message() << backend_name(c.separation) << "+" << backend_name(c.chords));
    auto pipeline = pipeline_new(
        PipelineConfig{ModelPaths::in_dir(kivo::testing::standin_models_dir()), "/cache", c.separation, c.chords});
    test::RecordingSink sink;
    CancelFlag cancel{false};
    // The capture has to exist before the run to see its records. It also spans the cached run, so
    // the BTC check below is made before that run starts and speaks for the full run alone.
    log::ScopedCapture capture;

    auto full = run_full_pipeline(pipeline, song.left, song.right, 44100, sink, cancel);
    ASSERT_TRUE(full) << full.error().text();
    // These names refer into `full`, which must stay alive while the stems are handed to the
    // cached run.
    const auto& [result, stems] = *full;
    const std::size_t n = song.left.size();
    // Integer division keeps whole blocks of 1024 samples for Spleeter: 2500 samples would give 2
    // * 1024 = 2048. Demucs stems keep the input length.
    const std::size_t stem_length = c.separation == SeparationBackend::Spleeter ? n / 1024 * 1024 : n;
    EXPECT_EQ(stems.vocals_left.size(), stem_length);
    EXPECT_EQ(stems.instrumental_right.size(), stem_length);
    // Timings and progress stages differ on purpose: transcription is timed but never reported,
    // and "done" is reported but has no timing.
    EXPECT_EQ(test::timing_names(result),
              (std::vector<std::string>{"separating", "beats", "chords", "transcription", "key", "chroma_similarity"}));
    EXPECT_EQ(sink.stages(),
              (std::vector<std::string>{"separating", "beats", "chords", "key", "chroma_similarity", "done"}));
    expect_song_analysis(result, song, c.chords == ChordBackend::Crema);
    EXPECT_EQ(capture.find("analysis: BTC beat-bucketed smoother applied").has_value(), c.chords == ChordBackend::Btc);

    // The same song again from its stems, on the same pipeline.
    auto cached = run_pipeline_with_stems(pipeline, song.left, song.right, 44100, stems, sink, cancel);
    ASSERT_TRUE(cached) << cached.error().text();
    // With the stems supplied there is no separation, so its timing is missing while the rest keep
    // their order.
    EXPECT_EQ(test::timing_names(*cached),
              (std::vector<std::string>{"beats", "chords", "transcription", "key", "chroma_similarity"}));
    expect_song_analysis(*cached, song, c.chords == ChordBackend::Crema);
    // Exact equality holds here because both runs analyse the same samples and stems; the cached
    // path may not drift from the full one.
    EXPECT_EQ(cached->chords, result.chords);
    EXPECT_EQ(cached->key, result.key);
  }
}

TEST(PipelineSong, AudioTheAnalysesCannotTakeEndsWithAnError) {
  struct Case {
    SeparationBackend separation;
    std::size_t frames;
  };
  // Empty, and shorter than the beat tracker's first frame.
  for (const auto& c : {Case{SeparationBackend::Spleeter, 0}, Case{SeparationBackend::Demucs, 0},
                        Case{SeparationBackend::Demucs, 1000}}) {
    auto pipeline = pipeline_new(PipelineConfig{ModelPaths::in_dir(kivo::testing::standin_models_dir()), "/cache",
                                                c.separation, ChordBackend::Crema});
    const std::vector<double> channel(c.frames, 0.1);
    NullProgressSink sink;
    CancelFlag cancel{false};
    auto run = run_full_pipeline(pipeline, channel, channel, 44100, sink, cancel);
    // Unusable audio must come back as an ordinary error value with a text. It must not pass for a
    // cancellation, which callers can tell apart through is_cancelled().
    ASSERT_FALSE(run);
    EXPECT_FALSE(run.error().is_cancelled());
    EXPECT_FALSE(run.error().text().empty());
  }
}

TEST(PipelineSong, AFailingNoteModelOnlyCostsTheNoteProfiles) {
  const auto song = kivo::testing::generated_song(4);
  auto paths = ModelPaths::in_dir(kivo::testing::standin_models_dir());
  // Replaces the note model alone, so any lost result can be traced to transcription.
  paths.notes = kivo::testing::standin_model("basic_pitch_short.onnx");
  auto pipeline = pipeline_new(PipelineConfig{paths, "/cache", SeparationBackend::Spleeter, ChordBackend::Crema});
  // The song itself serves as both stem pairs, which keeps separation out of this test.
  const analysis::Stems stems{song.left, song.right, song.left, song.right};
  NullProgressSink sink;
  CancelFlag cancel{false};
  log::ScopedCapture capture;

  auto result = run_pipeline_with_stems(pipeline, song.left, song.right, 44100, stems, sink, cancel);
  ASSERT_TRUE(result) << result.error().text();
  // The failed stage leaves no timing entry, rather than one with zero seconds.
  EXPECT_EQ(test::timing_names(*result), (std::vector<std::string>{"beats", "chords", "key", "chroma_similarity"}));
  const auto warning = capture.find("note transcription failed, falling back to chroma-only key detection");
  // Fatal, since the lines below dereference the record.
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->level, log::Level::Warn);
  EXPECT_FALSE(warning->field_value("error")->empty());
  // Chords and key must still be right without note profiles, the key then coming from chroma
  // alone.
  EXPECT_EQ(chord_labels(result->chords), merged(song.chords));
  ASSERT_FALSE(result->key.results.empty());
  EXPECT_EQ(result->key.results[0].root, "C");
}

}  // namespace
}  // namespace kivo::core
