/*
 * Checks beat tracking stage by stage, from raw samples to beat times and tempo. Input and output
 * checks use a fake session that answers in code and records its calls; chunk joining and full
 * detection use models opened from files; the tempo, refinement and double-time steps get small
 * hand-made curves. Full detection runs on generated click tracks, whose returned click times are
 * the expected beats. A frame is 441 samples, 0.02 s at 22050 Hz, and n samples give n / 441 + 1
 * frames, from which the frame counts in the tests follow.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>

#include "audio_fixtures.hpp"
#include "dbn/model.hpp"
#include "kivo/analysis/beat_detection.hpp"
#include "kivo/analysis/fake_session.hpp"
#include "kivo/analysis/octave_dedup.hpp"
#include "kivo/log/capture.hpp"
#include "standin_session.hpp"

namespace kivo::analysis {
namespace {

double logistic(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// A fake beat model answering every run with `make(frames)`.
FakeSession fake_beat_model(std::function<std::vector<Tensor>(std::int64_t frames)> make) {
  // make is captured by value because the session outlives this call. The model input is [1,
  // frames, 128], so shape[1] is the frame count.
  return FakeSession([make](std::span<const TensorView> inputs,
                            std::span<const std::string>) -> std::expected<std::vector<Tensor>, std::string> {
    return make(inputs[0].shape[1]);
  });
}

// The data length is the product of the dimensions, so a tensor built here is consistent in itself
// and can only be wrong in its shape.
Tensor logits(std::vector<std::int64_t> shape, float value) {
  std::size_t count = 1;
  for (auto d : shape) count *= static_cast<std::size_t>(d);
  return Tensor{std::move(shape), std::vector<float>(count, value)};
}

// Both entry points must refuse the same lengths: 512 samples is the longest refused, 513 the
// shortest accepted.
TEST(BeatThisSpectrogram, RefusesAudioTooShortToPad) {
  auto fake = fake_beat_model([](std::int64_t t) { return std::vector{logits({1, t}, 0), logits({1, t}, 0)}; });
  for (std::size_t n : {0u, 1u, 512u}) {
    const auto result = beat_this_spectrogram(fake, std::vector<double>(n, 0.1));
    ASSERT_FALSE(result.has_value()) << n;
    EXPECT_EQ(result.error(),
              fmt::format("beat tracking: audio too short: {} samples at 22050 Hz, need at least 513", n));
    EXPECT_FALSE(detect_beats_onnx(fake, std::vector<double>(n, 0.1)).has_value());
  }
  // No recorded call means the length is checked before the model is run.
  EXPECT_TRUE(fake.calls().empty());
  // 513 / 441 + 1 = 2 frames.
  const auto shortest = beat_this_spectrogram(fake, std::vector<double>(513, 0.1));
  ASSERT_TRUE(shortest.has_value());
  EXPECT_EQ(shortest->beat.size(), 2u);
}

// The two outputs get different ramps, so swapping beat and downbeat or shifting a frame would
// change the result.
TEST(BeatThisSpectrogram, RunsTheModelOnTheSpectrogramAndAppliesTheLogistic) {
  FakeSession fake([](std::span<const TensorView> inputs,
                      std::span<const std::string> outputs) -> std::expected<std::vector<Tensor>, std::string> {
    EXPECT_EQ(outputs[0], "beat");
    EXPECT_EQ(outputs[1], "downbeat");
    const auto t = inputs[0].shape[1];
    Tensor beat{{1, t}, {}};
    Tensor downbeat{{1, t}, {}};
    for (std::int64_t i = 0; i < t; ++i) {
      beat.data.push_back(static_cast<float>(i) - 1.0f);
      downbeat.data.push_back(-static_cast<float>(i));
    }
    return std::vector{beat, downbeat};
  });
  // 1323 samples give 4 frames: beat logits -1, 0, 1, 2 and downbeat logits 0, -1, -2, -3.
  const auto result = beat_this_spectrogram(fake, std::vector<double>(441 * 3, 0.0));
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(fake.calls().size(), 1u);
  EXPECT_EQ(fake.calls()[0].names[0], "input_spectrogram");
  EXPECT_EQ(fake.calls()[0].shapes[0], (std::vector<std::int64_t>{1, 4, 128}));
  // The comparison is exact, which works because the logits are small integers that a float holds
  // exactly; the logistic must be evaluated in double just as the helper does.
  EXPECT_EQ(result->beat, (std::vector<double>{logistic(-1), logistic(0), logistic(1), logistic(2)}));
  EXPECT_EQ(result->downbeat, (std::vector<double>{logistic(0), logistic(-1), logistic(-2), logistic(-3)}));
}

TEST(BeatThisSpectrogram, RefusesMalformedOutputsAndPassesRuntimeErrorsOn) {
  using Make = std::function<std::expected<std::vector<Tensor>, std::string>(std::int64_t)>;
  // Returning an expected lets one table hold both malformed tensors and a failing run.
  const struct {
    const char* name;
    Make make;
    std::string error;
  } cases[] = {
      {"one frame short",
       [](std::int64_t t) {
         return std::vector{logits({1, t - 1}, 0), logits({1, t}, 0)};
       },
       "model output beat has shape [1, 3], expected [1, 4]"},
      {"rank one",
       [](std::int64_t t) {
         return std::vector{logits({1, t}, 0), logits({t}, 0)};
       },
       "model output downbeat has shape [4], expected [1, 4]"},
      {"one output",
       [](std::int64_t t) {
         return std::vector{logits({1, t}, 0)};
       },
       "beat model returned 1 outputs, expected 2"},
      {"runtime error", [](std::int64_t) { return std::unexpected(std::string("Invalid output name: beat")); },
       "Invalid output name: beat"},
  };
  for (const auto& c : cases) {
    // Built directly, since the maker that fake_beat_model takes can return tensors but no error.
    FakeSession fake(
        [&](std::span<const TensorView> inputs, std::span<const std::string>) { return c.make(inputs[0].shape[1]); });
    const auto result = detect_beats_onnx(fake, std::vector<double>(441 * 3, 0.0));
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }

  // The same shape check with a model opened from a file: 22050 / 441 + 1 = 51 frames are expected
  // and it answers with 50.
  auto short_model = fixtures::open_standin("beat_short.onnx");
  const auto result = detect_beats_onnx(*short_model, std::vector<double>(22050, 0.0));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "model output beat has shape [1, 50], expected [1, 51]");
}

TEST(BeatActivations, JoinsThirtySecondChunksSoEveryFrameAppearsOnce) {
  // The probe's logits are 0.01 t - 5 (beat) and 5 - 0.01 t (downbeat), t its frame inside
  // the run, so each joined value shows which frame of which chunk it came from.
  auto probe = fixtures::open_standin("beat_ramp.onnx");
  const struct {
    std::size_t samples;
    std::size_t runs;
  } cases[] = {{661'500, 1}, {661'501, 2}, {1'000'000, 2}, {1'300'000, 3}};
  for (const auto& c : cases) {
    // Created anew for each case, so the run count below starts from zero.
    kivo::log::ScopedCapture capture;
    const auto joined = beat_activations(*probe, std::vector<double>(c.samples, 0.0));
    ASSERT_TRUE(joined.has_value()) << joined.error();
    ASSERT_EQ(joined->beat.size(), c.samples / 441 + 1) << c.samples;
    ASSERT_EQ(joined->downbeat.size(), joined->beat.size());
    std::size_t runs = 0;
    for (const auto& record : capture.records()) runs += record.message == "analysis: beat_this session.run done";
    EXPECT_EQ(runs, c.runs) << c.samples;
    // The first chunk supplies frames 0 to 1500. Frame 1501 is then local frame 251 of chunk 1
    // (1250 + 251), and frame 2751 is local frame 251 of chunk 2 (2500 + 251).
    for (std::size_t j = 0; j < joined->beat.size(); ++j) {
      // Chunk k starts at frame 1250 k; every chunk after the first drops its first 251.
      const std::size_t local = j <= 1500 ? j : (j - 251) % 1250 + 251;
      ASSERT_NEAR(joined->beat[j], logistic(0.01 * static_cast<double>(local) - 5.0), 1e-6) << c.samples << " " << j;
      ASSERT_NEAR(joined->downbeat[j], logistic(5.0 - 0.01 * static_cast<double>(local)), 1e-6);
    }
  }
}

TEST(TempoAnchor, ReadsTheBeatPeriodFromTheAutocorrelation) {
  auto pulses = [](std::size_t frames, std::size_t period) {
    std::vector<double> curve(frames, 0.0);
    for (std::size_t t = 0; t < frames; t += period) curve[t] = 1.0;
    return curve;
  };
  // At 50 frames per second a lag of L frames is 3000 / L BPM: 25 gives 120 and 50 gives 60. The
  // band reaches a factor of about 1.32 either way, 120 / 1.32 = 90.9 and 120 * 1.32 = 158.3, but
  // for 60 BPM the low end stops at 55 instead of 45.5. Too few frames or a curve without
  // variation give no anchor.
  const struct {
    const char* name;
    std::vector<double> curve;
    std::optional<TempoAnchor> expected;
  } cases[] = {
      {"120 BPM", pulses(1000, 25), TempoAnchor{120.0, 90.94, 158.34}},
      {"60 BPM", pulses(1000, 50), TempoAnchor{60.0, 55.0, 79.17}},
      {"31 frames", pulses(31, 25), std::nullopt},
      {"constant", std::vector<double>(500, 0.3), std::nullopt},
      {"silence", std::vector<double>(500, 0.0), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto anchor = tempo_anchor(c.curve);
    ASSERT_EQ(anchor.has_value(), c.expected.has_value()) << c.name;
    if (!anchor) continue;
    EXPECT_NEAR(anchor->bpm, c.expected->bpm, 0.01) << c.name;
    EXPECT_NEAR(anchor->lo_bpm, c.expected->lo_bpm, 0.01) << c.name;
    EXPECT_NEAR(anchor->hi_bpm, c.expected->hi_bpm, 0.01) << c.name;
  }
}

TEST(TempoAnchor, TakesTheStrongestLagEvenWhenItSpansTwoBeats) {
  // 128 BPM: a period of 23.4375 frames; peaks three frames wide land on alternating frames
  // and the lag of two periods (47) correlates best, so the anchor reads half the tempo.
  std::vector<double> curve(3000, 0.02);
  // Starting at 10 and stopping two frames before the end keeps centre - 1 and centre + 1 inside
  // the curve.
  for (double t = 10.0; t + 2 < 3000; t += 3000.0 / 128.0) {
    const auto centre = static_cast<std::size_t>(std::lround(t));
    curve[centre - 1] += 0.3;
    curve[centre] += 0.9;
    curve[centre + 1] += 0.3;
  }
  const auto anchor = tempo_anchor(curve);
  ASSERT_TRUE(anchor.has_value());
  // A lag of 47 frames reads 3000 / 47 = 63.8 BPM; the tolerance of 2 rules out the true 128.
  EXPECT_NEAR(anchor->bpm, 64.0, 2.0);
}

// The offset is (left - right) / (2 (left - 2 mid + right)). For frame 2 that is -0.2 / -1.2, so
// the beat moves to about 2.167. The end frames lack a neighbour and stay as they are.
TEST(BeatTimes, RefineToTheParabolaVertexWithinHalfAFrame) {
  const std::vector<double> curve{0.1, 0.5, 0.9, 0.7, 0.1, 0.2, 0.3, 0.3, 0.0, 1.0, 0.0};
  const struct {
    std::size_t frame;
    double expected;
  } cases[] = {
      {0, 0.0},                                            // first frame: unrefined
      {2, 2.0 + (0.5 - 0.7) / (2.0 * (0.5 - 1.8 + 0.7))},  // skewed peak
      {5, 5.0},                                            // on a straight rise: no curvature
      {9, 9.0},                                            // symmetric peak
      {10, 10.0},                                          // last frame: unrefined
  };
  for (const auto& c : cases) EXPECT_NEAR(refine_beat_frame(curve, c.frame), c.expected, 1e-12) << c.frame;
  const std::vector<double> flat_top{0.0, 1.0, 1.0, 0.0};
  // Here the vertex lies exactly between the two equal samples: (0 - 1) / (2 (0 - 2 + 1)) = 0.5.
  EXPECT_DOUBLE_EQ(refine_beat_frame(flat_top, 1), 1.5);  // clamped to half a frame
}

// An even number of intervals averages the middle two: 0.4, 0.4, 0.6, 0.6 give 0.5 s and 120 BPM.
// Intervals 0.6, 0.6, 0.3 have median 0.6, hence 100. With fewer than two beats, or a median of 0,
// the answer is the default 120.
TEST(BeatTimes, TempoIsSixtyOverTheMedianInterval) {
  const struct {
    std::vector<double> beats;
    double bpm;
  } cases[] = {
      {{}, 120.0},
      {{1.0}, 120.0},
      {{0.0, 0.5, 1.0, 1.5}, 120.0},
      {{0.0, 0.4, 0.8, 1.4, 2.0}, 120.0},
      {{0.0, 0.6, 1.2, 1.5}, 100.0},
      {{1.0, 1.0, 1.0}, 120.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(tempo_from_beats(c.beats), c.bpm);
}

// In a 25-frame grid, gaps of 12 and 13 frames mark double time. The first case has four in a row
// from 100 to 150 and loses 112 and 137, whose activation is 0.2 against 0.5; two such gaps in a
// row change nothing. When all gaps are short there is no slower grid to return to, so the beats
// stay.
TEST(OctaveDedup, RemovesTheWeakerBeatOfEachDoubleTimePair) {
  std::vector<double> activation(400, 0.5);
  for (std::size_t t : {112u, 137u, 162u}) activation[t] = 0.2;  // off-beats of the fast passage
  const struct {
    const char* name;
    std::vector<std::size_t> beats;
    std::vector<std::size_t> expected;
  } cases[] = {
      {"three half intervals",
       {0, 25, 50, 75, 100, 112, 125, 137, 150, 175, 200, 225},
       {0, 25, 50, 75, 100, 125, 150, 175, 200, 225}},
      {"two half intervals are left alone",
       {0, 25, 50, 75, 100, 112, 125, 150, 175, 200},
       {0, 25, 50, 75, 100, 112, 125, 150, 175, 200}},
      {"double time throughout", {0, 12, 25, 37, 50, 62, 75}, {0, 12, 25, 37, 50, 62, 75}},
      {"equal activations lose the later beat",
       {200, 225, 250, 275, 300, 312, 325, 337, 350, 375, 400 - 1},
       {200, 225, 250, 275, 300, 325, 350, 375, 399}},
      {"one beat", {7}, {7}},
  };
  for (const auto& c : cases) EXPECT_EQ(remove_double_time(c.beats, activation), c.expected) << c.name;
}

struct ClickCase {
  const char* name;
  double seconds, bpm;
  unsigned bar;
};

// The period in frames is 3000 / bpm. The 62 s song has 1367100 samples, more than two chunks
// cover, so beats must also survive the joins.
TEST(DetectBeats, FindsEveryClickAndTheTempoThroughTheStandInModel) {
  auto session = fixtures::open_standin("beat_this_int8.onnx");
  // Whole-frame beat periods: 20, 25 and 30 frames; the last song spans three chunks.
  const ClickCase cases[] = {{"120 BPM 4/4", 30, 120, 4},
                             {"100 BPM 3/4", 40, 100, 3},
                             {"150 BPM 4/4", 20, 150, 4},
                             {"100 BPM 4/4", 62, 100, 4}};
  for (const auto& c : cases) {
    const auto track = fixtures::click_track(c.seconds, c.bpm, c.bar);
    const auto result = detect_beats_onnx(*session, track.audio);
    ASSERT_TRUE(result.has_value()) << result.error();
    // Equal counts are asserted first because the loop indexes both lists; each beat may then be
    // off by one frame, 0.02 s.
    ASSERT_EQ(result->beats.size(), track.beats.size()) << c.name;
    for (std::size_t i = 0; i < track.beats.size(); ++i)
      EXPECT_NEAR(result->beats[i], track.beats[i], 0.02) << c.name << " beat " << i;
    EXPECT_NEAR(result->bpm, c.bpm, 1.0) << c.name;
    EXPECT_TRUE(result->downbeats.empty());
  }
}

// Works on the activations directly, since detect_beats_onnx returns no downbeats. Both tracks
// have the same length and tempo and differ only in where the 8 kHz clicks fall.
TEST(DetectBeats, HearsThreeAndFourBeatBarsInTheDownbeatClicks) {
  auto session = fixtures::open_standin("beat_this_int8.onnx");
  const auto config = dbn_config_default();
  // Scores the best path through a bar of the given number of beats. Only scores for the same
  // activations are compared with each other.
  auto score = [&](unsigned beats, const BeatActivations& a) {
    const auto space = dbn::make_state_space(beats, config);
    const auto obs = dbn::make_observations(a.beat, a.downbeat, config.observation_lambda);
    return dbn::viterbi(*space, dbn::make_transitions(*space, config.transition_lambda), obs).score;
  };
  const auto waltz = beat_activations(*session, fixtures::click_track(20, 100, 3).audio);
  const auto march = beat_activations(*session, fixtures::click_track(20, 100, 4).audio);
  ASSERT_TRUE(waltz && march);
  EXPECT_GT(score(3, *waltz), score(4, *waltz));
  EXPECT_GT(score(4, *march), score(3, *march));
}

TEST(DetectBeats, SilenceHasNoBeats) {
  auto session = fixtures::open_standin("beat_this_int8.onnx");
  const auto silent = detect_beats_onnx(*session, std::vector<double>(10 * 22050, 0.0));
  ASSERT_TRUE(silent.has_value());
  EXPECT_TRUE(silent->beats.empty());
  // The default tempo for an empty beat list, hence the exact comparison.
  EXPECT_EQ(silent->bpm, 120.0);

  // 5 s of silence, 10 s of clicks, 5 s of silence: beats only where the clicks are.
  const auto track = fixtures::click_track(20, 120, 4, 5.0, 15.0);
  const auto result = detect_beats_onnx(*session, track.audio);
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->beats.size(), track.beats.size());
  for (std::size_t i = 0; i < track.beats.size(); ++i) EXPECT_NEAR(result->beats[i], track.beats[i], 0.02) << i;
  EXPECT_NEAR(result->bpm, 120.0, 1.0);
}

// Messages, target and field names are matched literally, so renaming one in the detection code
// breaks this test. Field values are text; elapsed times vary from run to run and are only checked
// for presence.
TEST(DetectBeats, LogsItsStepsWithTheirFields) {
  auto session = fixtures::open_standin("beat_this_int8.onnx");
  kivo::log::ScopedCapture capture;
  const auto result = detect_beats_onnx(*session, fixtures::click_track(10, 120, 4).audio);
  ASSERT_TRUE(result.has_value());
  const auto start = capture.find("analysis: detect_beats_onnx start");
  ASSERT_TRUE(start.has_value());
  EXPECT_EQ(start->target, "kivo_analysis::beat_detection");
  EXPECT_EQ(start->field_value("engine"), "beat_this");
  EXPECT_EQ(start->field_value("sr"), "22050");
  EXPECT_EQ(start->field_value("samples"), "220500");
  const auto spectrogram = capture.find("analysis: beat_this spectrogram done");
  ASSERT_TRUE(spectrogram.has_value());
  // 10 s are 220500 samples, and 220500 / 441 + 1 = 501.
  EXPECT_EQ(spectrogram->field_value("n_frames"), "501");
  EXPECT_TRUE(spectrogram->field_value("spectrogram_elapsed_ms").has_value());
  const auto run = capture.find("analysis: beat_this session.run done");
  ASSERT_TRUE(run.has_value());
  EXPECT_TRUE(run->field_value("inference_elapsed_ms").has_value());
  const auto anchor = capture.find("analysis: tempo anchor");
  ASSERT_TRUE(anchor.has_value());
  EXPECT_NEAR(std::stod(*anchor->field_value("global_tempo_peak_bpm")), 120.0, 0.5);
  EXPECT_TRUE(anchor->field_value("anchor_lo_bpm") && anchor->field_value("anchor_hi_bpm"));
  const auto done = capture.find("analysis: detect_beats_onnx done");
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->field_value("beats"), std::to_string(result->beats.size()));
  EXPECT_TRUE(done->field_value("bpm") && done->field_value("elapsed_ms"));
}

}  // namespace
}  // namespace kivo::analysis
