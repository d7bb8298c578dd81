#include "kivo/analysis/btc_inference.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "btc_steps.hpp"
#include "chord_fixture.hpp"
#include "kivo/analysis/fake_session.hpp"
#include "kivo/log/capture.hpp"
#include "kivo/testing/paths.hpp"
#include "kivo/theory/chords.hpp"

namespace kivo::analysis {
namespace {

// Equals a raw feature of 0 after normalisation: (0 + 2.227988) / 1.7191329. It is compared
// exactly below, so it has to match the float the code under test produces.
constexpr float kPadding = 1.2959952f;
constexpr std::size_t kLogitsPerWindow = kBtcWindowFrames * kBtcClasses;

// Logits that make every frame of a window the given class.
std::vector<float> window_logits(std::size_t cls, std::size_t values = kLogitsPerWindow) {
  std::vector<float> logits(values, 0.0f);
  for (std::size_t t = 0; t * kBtcClasses + cls < values; ++t) logits[t * kBtcClasses + cls] = 5.0f;
  return logits;
}

// A session that answers window w with every frame of class classes[w].
FakeSession classes_per_window(std::vector<std::size_t> classes) {
  return FakeSession(
      [classes, window = std::size_t{0}](std::span<const TensorView>, std::span<const std::string>) mutable {
        const std::size_t cls = classes[std::min(window++, classes.size() - 1)];
        return std::expected<std::vector<Tensor>, std::string>(
            std::vector<Tensor>{Tensor{{1, 108, 170}, window_logits(cls)}});
      });
}

// Feature frames of 144 log-magnitudes whose values tell frame and bin apart.
std::vector<std::vector<float>> ramp_features(std::size_t frames) {
  std::vector<std::vector<float>> features(frames, std::vector<float>(kBtcFeatureBins));
  for (std::size_t t = 0; t < frames; ++t) {
    for (std::size_t b = 0; b < kBtcFeatureBins; ++b) features[t][b] = -13.8f + 0.01f * static_cast<float>(t + b);
  }
  return features;
}

// An index splits into root = index / 14 and quality = index % 14: 22 is root 1 (C#) with quality
// 8 (maj7), and 126 is root 9 (A) with quality 0 (min). The 12 roots use up 0 to 167, which leaves
// 168 and 169 for the two labels without a root; both are displayed as N.
TEST(BtcLabel, FollowsTheRootTimesFourteenPlusQualityOrder) {
  const struct {
    std::size_t index;
    const char* label;
    const char* display;
  } cases[] = {
      {0, "C:min", "Cm"},
      {1, "C", "C"},
      {9, "C:7", "C7"},
      {22, "C#:maj7", "C#maj7"},
      {25, "C#:hdim7", "C#m7b5"},
      {126, "A:min", "Am"},
      {167, "B:sus4", "Bsus4"},
      {168, "X", "N"},
      {169, "N", "N"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(btc_label(c.index), c.label) << c.index;
    EXPECT_EQ(theory::chord_display_name(btc_label(c.index)), c.display) << c.index;
  }
}

TEST(BtcChunks, TenSecondChunksWithTheRestLast) {
  // Ends are exclusive, and 220,500 samples are 10 s at 22050 per second. An exact multiple adds
  // no empty chunk, and one sample more makes a chunk of its own.
  const struct {
    std::size_t n;
    std::vector<std::pair<std::size_t, std::size_t>> chunks;
  } cases[] = {
      {0, {}},
      {1, {{0, 1}}},
      {220'500, {{0, 220'500}}},
      {220'501, {{0, 220'500}, {220'500, 220'501}}},
      {441'000, {{0, 220'500}, {220'500, 441'000}}},
      {441'001, {{0, 220'500}, {220'500, 441'000}, {441'000, 441'001}}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::size_t, std::size_t>> got;
    for (const auto& chunk : btc_chunks(c.n)) got.emplace_back(chunk.begin, chunk.end);
    EXPECT_EQ(got, c.chunks) << c.n;
  }
}

TEST(BtcSoftmax, EqualScoresGiveEqualProbabilities) {
  std::vector<float> probabilities(kBtcClasses);
  btc_softmax(std::vector<float>(kBtcClasses, 3.0f), probabilities);
  // The expected value is written as a product with the reciprocal because the comparison is exact
  // to the last bit.
  for (const float p : probabilities) EXPECT_EQ(p, 1.0f * (1.0f / 170.0f));

  // Scores without a finite maximum sum to no mass: every probability is 0.
  btc_softmax(std::vector<float>(kBtcClasses, -INFINITY), probabilities);
  for (const float p : probabilities) EXPECT_EQ(p, 0.0f);
}

TEST(ClassifyBtcFeatures, NormalisesAndPadsEveryWindow) {
  // 110 frames fill the first window with 108 and leave 2 for the second, whose other 106 rows
  // must be padding.
  auto features = ramp_features(110);
  features[3].resize(100);  // a short frame is filled with the padding value
  auto session = classes_per_window({1, 126});
  const auto output = classify_btc_features(session, features);
  ASSERT_TRUE(output) << output.error();

  ASSERT_EQ(session.calls().size(), 2u);
  for (const auto& call : session.calls()) {
    ASSERT_EQ(call.names, std::vector<std::string>{"input"});
    ASSERT_EQ(call.shapes[0], (std::vector<std::int64_t>{1, 108, 144}));
  }
  const auto& first = session.calls()[0].data[0];
  const auto& second = session.calls()[1].data[0];
  for (std::size_t b = 0; b < kBtcFeatureBins; ++b) {
    EXPECT_EQ(first[b], (features[0][b] + 2.227988f) / 1.7191329f);
    // Row 107 is the last of the first window and frame 108 opens the second, so these checks show
    // that no frame is lost or repeated at the border.
    EXPECT_EQ(first[107 * 144 + b], (features[107][b] + 2.227988f) / 1.7191329f);
    EXPECT_EQ(first[3 * 144 + b], b < 100 ? (features[3][b] + 2.227988f) / 1.7191329f : kPadding) << b;
    EXPECT_EQ(second[b], (features[108][b] + 2.227988f) / 1.7191329f);
    EXPECT_EQ(second[1 * 144 + b], (features[109][b] + 2.227988f) / 1.7191329f);
  }
  // Starts after the two real rows and runs to the end of the tensor, so padding that stops early
  // is caught.
  for (std::size_t i = 2 * 144; i < second.size(); ++i) ASSERT_EQ(second[i], kPadding) << i;

  EXPECT_EQ(output->frames, 110u);
  EXPECT_EQ(output->probabilities.size(), 110u * 170u);
  // The second event ends at frame 110 and not at 216: the model also answers Am for the padded
  // rows, but they must not lengthen the song.
  const std::vector<ChordEvent> expected{{"C", 0.0, 108 * kBtcFrameSeconds},
                                         {"Am", 108 * kBtcFrameSeconds, 110 * kBtcFrameSeconds}};
  EXPECT_EQ(output->events, expected);
}

TEST(ClassifyBtcFeatures, WholeWindowsGetAWindowOfPadding) {
  // The window count is frames / 108 + 1 in whole numbers, so 108 frames need 2 windows and 216
  // need 3. The extra window is pure padding: it is sent to the model, but adds neither
  // probabilities nor time to the result.
  const struct {
    std::size_t frames;
    std::size_t windows;
  } cases[] = {{1, 1}, {107, 1}, {108, 2}, {216, 3}, {217, 3}};
  for (const auto& c : cases) {
    auto session = classes_per_window({1, 126, 99});
    const auto output = classify_btc_features(session, ramp_features(c.frames));
    ASSERT_TRUE(output);
    EXPECT_EQ(session.calls().size(), c.windows) << c.frames;
    EXPECT_EQ(btc_window_count(c.frames), c.windows);
    EXPECT_EQ(output->probabilities.size(), c.frames * kBtcClasses);
    EXPECT_EQ(output->events.back().end, static_cast<double>(c.frames) * kBtcFrameSeconds);
  }
}

// On a tie the lowest class index wins, and class 0 is C:min, hence Cm for all five frames.
TEST(ClassifyBtcFeatures, EqualLogitsGiveClassZeroEverywhere) {
  FakeSession session([](std::span<const TensorView>, std::span<const std::string>) {
    return std::expected<std::vector<Tensor>, std::string>(
        std::vector<Tensor>{Tensor{{1, 108, 170}, std::vector<float>(kLogitsPerWindow, 0.25f)}});
  });
  const auto output = classify_btc_features(session, ramp_features(5));
  ASSERT_TRUE(output);
  EXPECT_EQ(output->events, (std::vector<ChordEvent>{{"Cm", 0.0, 5 * kBtcFrameSeconds}}));
  for (const float p : output->probabilities) ASSERT_EQ(p, 1.0f / 170.0f);
}

// The size check asks for a full window of 108 * 170 = 18,360 values even though three frames
// would need just 510. An output with one class less has 108 * 169 = 18,252 and is refused, since
// its rows would be read at the wrong stride. A missing output counts as 0 values, and a runtime
// error keeps its own text.
TEST(ClassifyBtcFeatures, RefusesShortLogitsAndPassesRuntimeErrors) {
  const struct {
    const char* name;
    std::expected<std::vector<Tensor>, std::string> answer;
    std::string error;
  } cases[] = {
      {"one class short", std::vector<Tensor>{Tensor{{1, 108, 169}, std::vector<float>(108 * 169)}},
       "model output logits has 18252 values, expected at least 18360"},
      {"no output", std::vector<Tensor>{}, "model output logits has 0 values, expected at least 18360"},
      {"runtime error", std::unexpected(std::string("Invalid output name: logits")), "Invalid output name: logits"},
  };
  for (const auto& c : cases) {
    // The lambda holds c by reference, so the session must not outlive this pass of the loop.
    FakeSession session([&](std::span<const TensorView>, std::span<const std::string>) { return c.answer; });
    const auto output = classify_btc_features(session, ramp_features(3));
    ASSERT_FALSE(output) << c.name;
    EXPECT_EQ(output.error(), c.error) << c.name;
  }
  // More values than one window needs are fine: the first 18,360 count.
  auto session = FakeSession([](std::span<const TensorView>, std::span<const std::string>) {
    return std::expected<std::vector<Tensor>, std::string>(
        std::vector<Tensor>{Tensor{{1, 109, 170}, window_logits(22, 109 * 170)}});
  });
  const auto output = classify_btc_features(session, ramp_features(3));
  ASSERT_TRUE(output);
  EXPECT_EQ(output->events, (std::vector<ChordEvent>{{"C#maj7", 0.0, 3 * kBtcFrameSeconds}}));
}

// Log-magnitude frames (ln of 0.5 on the given 24-per-octave bins from C1, ln 1e-6
// elsewhere), as the constant-Q front end would give for a chord of sines.
std::vector<std::vector<float>> chord_features(std::size_t frames, std::initializer_list<std::size_t> bins) {
  // The floor of ln 1e-6 is about -13.8, so silent bins stay finite and lie far below the ln 0.5
  // of a sounding one, about -0.69.
  std::vector<std::vector<float>> features(frames, std::vector<float>(kBtcFeatureBins, std::log(1e-6f)));
  for (auto& frame : features) {
    for (const std::size_t b : bins) frame[b] = std::log(0.5f);
  }
  return features;
}

TEST(BtcStandIn, NamesTheChordOfItsLoudestPitchClasses) {
  auto session = open_model_session(kivo::testing::standin_model("btc_chord.onnx"));
  ASSERT_TRUE(session) << session.error();
  // Third octave (bins 48..71): C E G, A C E, G B D F, F# A C#; then silence.
  const struct {
    std::initializer_list<std::size_t> bins;
    const char* chord;
  } cases[] = {
      {{48, 56, 62}, "C"}, {{66, 48, 56}, "Am"}, {{62, 70, 52, 58}, "G7"}, {{60, 66, 50}, "F#m"}, {{}, "N"},
  };
  for (const auto& c : cases) {
    const auto output = classify_btc_features(**session, chord_features(4, c.bins));
    ASSERT_TRUE(output) << output.error();
    EXPECT_EQ(output->events, (std::vector<ChordEvent>{{c.chord, 0.0, 4 * kBtcFrameSeconds}})) << c.chord;
  }

  // This model returns one class too few, which takes the size check through a real session as
  // well as a fake one.
  auto short_model = open_model_session(kivo::testing::standin_model("btc_chord_short.onnx"));
  ASSERT_TRUE(short_model) << short_model.error();
  const auto output = classify_btc_features(**short_model, chord_features(4, {48, 56, 62}));
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error(), "model output logits has 18252 values, expected at least 18360");
}

TEST(DetectChordsBtc, EmptySignalNeverRunsTheModel) {
  kivo::log::ScopedCapture capture;
  // The session would answer C if it were asked, so an empty event list and an empty call list
  // together show that it was not.
  auto session = classes_per_window({1});
  const auto output = detect_chords_btc(session, {});
  ASSERT_TRUE(output);
  EXPECT_TRUE(output->events.empty());
  EXPECT_TRUE(output->probabilities.empty());
  EXPECT_EQ(output->frames, 0u);
  EXPECT_TRUE(session.calls().empty());
  const auto start = capture.find("analysis: detect_chords_btc start");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->target, "kivo_analysis::btc_inference");
  EXPECT_EQ(start->field_value("engine"), "btc");
  EXPECT_EQ(start->field_value("stem"), "full_mix");
  EXPECT_EQ(start->field_value("sr"), "22050");
  EXPECT_EQ(start->field_value("samples"), "0");
  // The start entry is written before the empty signal is noticed, and the early return then skips
  // the done entry.
  EXPECT_FALSE(capture.find("analysis: detect_chords_btc done"));
}

// Each 10 s chunk gives 108 frames and a short last chunk at least one; the frames fill
// 108-frame windows with a whole window of padding after an exact multiple.
TEST(DetectChordsBtc, ChunksTheSignalIntoModelWindows) {
  const struct {
    std::size_t samples;
    std::size_t frames;
    std::size_t windows;
  } cases[] = {{1, 1, 1}, {220'500, 108, 2}, {220'501, 109, 2}, {441'000, 216, 3}};
  for (const auto& c : cases) {
    kivo::log::ScopedCapture capture;
    auto session = classes_per_window({126});
    const auto output = detect_chords_btc(session, std::vector<double>(c.samples, 0.0));
    ASSERT_TRUE(output) << output.error();
    EXPECT_EQ(output->frames, c.frames) << c.samples;
    EXPECT_EQ(session.calls().size(), c.windows) << c.samples;
    const auto& last = session.calls().back().data[0];
    // For an exact multiple this is 0, so the loop below expects the entire last window to be
    // padding. For 220,501 samples it is 109 % 108 = 1, and the check starts at the second row.
    const std::size_t real_rows = c.frames % kBtcWindowFrames;
    for (std::size_t i = real_rows * kBtcFeatureBins; i < last.size(); ++i) ASSERT_EQ(last[i], kPadding) << i;

    const auto done = capture.find("analysis: detect_chords_btc done");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->field_value("chords"), "1");
    EXPECT_EQ(done->field_value("n_real_frames"), std::to_string(c.frames));
    // The logged n_chunks counts model windows, not the 10 s pieces of signal: 220,500 samples are
    // one piece but log 2.
    EXPECT_EQ(done->field_value("n_chunks"), std::to_string(c.windows));
    EXPECT_TRUE(done->field_value("elapsed_ms"));
  }
}

TEST(DetectChordsBtc, ModelErrorsEndTheRun) {
  FakeSession session([](std::span<const TensorView>, std::span<const std::string>) {
    return std::expected<std::vector<Tensor>, std::string>(std::unexpected(std::string("session failed")));
  });
  kivo::log::ScopedCapture capture;
  const auto output = detect_chords_btc(session, std::vector<double>(5000, 0.0));
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error(), "session failed");
  // The done entry marks success, so a failed run must not leave one behind.
  EXPECT_FALSE(capture.find("analysis: detect_chords_btc done"));
}

TEST(DetectChordsBtc, FindsTheTriadsOfASineFixture) {
  auto session = open_model_session(kivo::testing::standin_model("btc_chord.onnx"));
  ASSERT_TRUE(session) << session.error();
  // The fixture lasts 13 s, so the 10 s chunk edge falls inside the G7 that runs from 8 s to 11 s.
  const auto spans = fixtures::triad_sequence();
  const auto output = detect_chords_btc(**session, fixtures::render(spans, 22050.0));
  ASSERT_TRUE(output) << output.error();

  // Each change lands within a frame; the frame that straddles it may be dropped as well.
  constexpr double kTolerance = 1.5 * kBtcFrameSeconds;
  const auto expected = fixtures::expected_events(spans);
  // Dropping events shorter than 1.5 frames, about 0.14 s, removes the lone frames at changes. If
  // one also splits the G7 at the chunk edge, its two halves are joined again, so the number of
  // chords still matches.
  const auto found = fixtures::lasting(output->events, 1.5 * kBtcFrameSeconds);
  fixtures::expect_chords_near(found, expected, kTolerance);
  EXPECT_EQ(output->probabilities.size(), output->frames * kBtcClasses);
}

}  // namespace
}  // namespace kivo::analysis
