/*
 * Checks chord recognition from its parts up to the whole: the label table, the Viterbi decoder,
 * the decibel scaling and frame fitting, then classification of two ready layers, then detection
 * from samples. Where a session answers with fixed tensors, the expected chords follow from
 * probabilities written in the test, and its recorded calls show what the model was given. Two
 * tests load model files instead. Failures come back as error strings, and detection also logs
 * them.
 */
#include "kivo/analysis/crema_inference.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "chord_fixture.hpp"
#include "crema_steps.hpp"
#include "kivo/analysis/fake_session.hpp"
#include "kivo/log/capture.hpp"
#include "kivo/testing/paths.hpp"
#include "kivo/theory/chords.hpp"

namespace kivo::analysis {
namespace {

// Indices into the label table, which is sorted by bytes. '#' sorts before ':', so the A# labels
// come ahead of the A labels and start at 0; N and X close the table after G.
constexpr std::size_t kCremaC = 61;   // C:maj
constexpr std::size_t kCremaG = 159;  // G:maj
constexpr std::size_t kCremaAm = 22;  // A:min
constexpr std::size_t kCremaN = 168;
constexpr std::size_t kCremaX = 169;

// Frames of probabilities: `p` on the frame's class, the rest shared by the other 169.
std::vector<float> frames_of(const std::vector<std::pair<std::size_t, float>>& peaks) {
  std::vector<float> probabilities;
  for (const auto& [cls, p] : peaks) {
    // With p at 0.9 the other classes get 0.1 / 169, about 0.0006 each, so the row sums to 1. A p
    // of 0 gives them 1 / 169 each.
    std::vector<float> row(kCremaClasses, (1.0f - p) / 169.0f);
    row[cls] = p;
    probabilities.insert(probabilities.end(), row.begin(), row.end());
  }
  return probabilities;
}

std::vector<std::uint8_t> path_of(std::initializer_list<std::size_t> classes) {
  // The largest class, 169, still fits in a byte.
  return std::vector<std::uint8_t>(classes.begin(), classes.end());
}

TEST(CremaLabel, IsTheByteSortedVocabulary) {
  std::vector<std::string> labels;
  for (std::size_t i = 0; i < kCremaClasses; ++i) labels.emplace_back(crema_label(i));
  auto sorted = labels;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(labels, sorted);
  // On a sorted list std::unique returns an earlier end only if two neighbours are equal, so this
  // holds when no label occurs twice.
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());

  const struct {
    std::size_t index;
    const char* label;
    const char* display;
  } cases[] = {{0, "A#:7", "A#7"},       {4, "A#:hdim7", "A#m7b5"}, {5, "A#:maj", "A#"},
               {22, "A:min", "Am"},      {61, "C:maj", "C"},        {64, "C:min", "Cm"},
               {167, "G:sus4", "Gsus4"}, {168, "N", "N"},           {169, "X", "N"}};
  for (const auto& c : cases) {
    EXPECT_EQ(crema_label(c.index), c.label) << c.index;
    EXPECT_EQ(theory::chord_display_name(crema_label(c.index)), c.display) << c.index;
  }
}

TEST(ViterbiChordPath, DecodesHandMadeProbabilities) {
  auto blip = std::vector<std::pair<std::size_t, float>>(10, {kCremaC, 0.9f});
  auto zero_frame = std::vector<std::pair<std::size_t, float>>(6, {kCremaC, 0.99f});
  // The other classes get 1 / 169 here, a logarithm of about -5.1, against about -691 for
  // ln(1e-300). Leaving C for one frame therefore gains far more than two changes cost.
  zero_frame[3] = {kCremaC, 0.0f};
  auto blip_matrix = frames_of(blip);
  // Frame 5 prefers G by ln(0.6 / 0.3), about 0.69. The expected path stays on C, so two changes
  // must cost more than that.
  blip_matrix[5 * kCremaClasses + kCremaC] = 0.3f;
  blip_matrix[5 * kCremaClasses + kCremaG] = 0.6f;
  const struct {
    const char* name;
    std::vector<float> probabilities;
    std::vector<std::uint8_t> path;
  } cases[] = {
      {"no frames", {}, {}},
      {"one frame takes its most probable class", frames_of({{kCremaG, 0.4f}}), path_of({kCremaG})},
      {"a one-frame blip does not pay for two changes", blip_matrix,
       path_of({kCremaC, kCremaC, kCremaC, kCremaC, kCremaC, kCremaC, kCremaC, kCremaC, kCremaC, kCremaC})},
      {"a sustained change switches at its first frame",
       frames_of({{kCremaC, 0.99f},
                  {kCremaC, 0.99f},
                  {kCremaC, 0.99f},
                  {kCremaG, 0.99f},
                  {kCremaG, 0.99f},
                  {kCremaG, 0.99f}}),
       path_of({kCremaC, kCremaC, kCremaC, kCremaG, kCremaG, kCremaG})},
      // ln(0 + 1e-300) is finite: the path leaves C for the frame (to the first of the equal
      // others) and comes back.
      {"a zero probability stays finite", frames_of(zero_frame),
       path_of({kCremaC, kCremaC, kCremaC, 0, kCremaC, kCremaC})},
      {"N then X",
       frames_of(
           {{kCremaN, 0.9f}, {kCremaN, 0.9f}, {kCremaN, 0.9f}, {kCremaX, 0.9f}, {kCremaX, 0.9f}, {kCremaX, 0.9f}}),
       path_of({kCremaN, kCremaN, kCremaN, kCremaX, kCremaX, kCremaX})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(viterbi_chord_path(c.probabilities, c.probabilities.size() / kCremaClasses), c.path) << c.name;
  }
}

TEST(CremaDecibels, EachLayerScaledByItsOwnPeakAndFloored) {
  // The peak is the 2.0 in the second frame and serves both frames, so 1.0 becomes 20 log10(0.5),
  // about -6 dB, and not 0. The 1e-6 would come to about -126 dB and is raised to -80, as is the
  // 0.0, which has no finite logarithm.
  CremaLayer loud{{1.0, 1e-3, 1e-6}, {0.5, 0.0, 2.0}};
  crema_layer_to_decibels(loud);
  const double expected[2][3] = {{20 * std::log10(0.5), 20 * std::log10(5e-4), -80.0},
                                 {20 * std::log10(0.25), -80.0, 0.0}};
  for (std::size_t t = 0; t < 2; ++t) {
    for (std::size_t b = 0; b < 3; ++b) EXPECT_NEAR(loud[t][b], expected[t][b], 1e-9) << t << ' ' << b;
  }

  // A peak of 0 gives nothing to scale by, so the layer stays at 0.0, which then reads as 0 dB and
  // not as the floor. The silence test of detection relies on this.
  CremaLayer silent{{0.0, 0.0}, {0.0, 0.0}};
  crema_layer_to_decibels(silent);
  EXPECT_EQ(silent, (CremaLayer{{0.0, 0.0}, {0.0, 0.0}}));

  CremaLayer empty;
  crema_layer_to_decibels(empty);
  EXPECT_TRUE(empty.empty());
}

TEST(CremaDecibels, LayersAreCutOrPaddedToTheFrameCount) {
  CremaLayer layer(3, std::vector<double>(kCremaBins, 1.0));
  fit_crema_layer(layer, 2);
  EXPECT_EQ(layer.size(), 2u);
  // Padding appends frames of 0.0 and has to come before the decibel step. Added afterwards, the
  // same 0.0 would stand for the peak level instead of the floor.
  fit_crema_layer(layer, 4);
  ASSERT_EQ(layer.size(), 4u);
  EXPECT_EQ(layer[3], std::vector<double>(kCremaBins, 0.0));
  // Zero frames become the floor, 80 dB below the peak.
  crema_layer_to_decibels(layer);
  EXPECT_EQ(layer[0][0], 0.0);
  EXPECT_EQ(layer[3][0], -80.0);
}

// A session answering with the given chord_tag frames (one class each) and a chord_bass.
FakeSession tag_session(std::vector<float> tag, std::int64_t tag_frames, std::int64_t bass_values = 13) {
  // The lambda captures by copy because the session outlives this function's parameters. It gives
  // the same answer whatever the input; the chord_bass values are all zero, and bass_values sets
  // only the last dimension.
  return FakeSession([=](std::span<const TensorView>, std::span<const std::string>) {
    return std::expected<std::vector<Tensor>, std::string>(std::vector<Tensor>{
        Tensor{{1, tag_frames, 170}, tag},
        Tensor{{1, tag_frames, bass_values}, std::vector<float>(static_cast<std::size_t>(tag_frames * bass_values))}});
  });
}

CremaLayer ramp_layer(std::size_t frames, double offset) {
  CremaLayer layer(frames, std::vector<double>(kCremaBins));
  for (std::size_t t = 0; t < frames; ++t) {
    // t * 1000 + b differs for each frame and bin, as b stays below 1000, so a swapped axis shows.
    // An offset of -0.5 is 3.5 sevenths, which keeps a second layer's values apart from the
    // first's.
    for (std::size_t b = 0; b < kCremaBins; ++b) layer[t][b] = offset - static_cast<double>(t * 1000 + b) / 7.0;
  }
  return layer;
}

TEST(ClassifyCremaLayers, StacksTheHarmonicsOnTheLastAxis) {
  auto session = tag_session(frames_of({{kCremaC, 0.9f}, {kCremaC, 0.9f}, {kCremaAm, 0.9f}}), 3);
  const auto h1 = ramp_layer(3, 0.0);
  const auto h2 = ramp_layer(3, -0.5);
  const auto events = classify_crema_layers(session, h1, h2);
  ASSERT_TRUE(events) << events.error();

  ASSERT_EQ(session.calls().size(), 1u);
  const auto& call = session.calls()[0];
  EXPECT_EQ(call.names, std::vector<std::string>{"cqt/mag"});
  EXPECT_EQ(call.shapes[0], (std::vector<std::int64_t>{1, 3, 216, 2}));
  for (std::size_t t = 0; t < 3; ++t) {
    for (std::size_t b = 0; b < kCremaBins; ++b) {
      // The two layers are interleaved: frame t, bin b of layer h sits at (t * 216 + b) * 2 + h.
      // Frame 1, bin 2 of the second layer is value 437.
      ASSERT_EQ(call.data[0][(t * 216 + b) * 2 + 0], static_cast<float>(h1[t][b]));
      ASSERT_EQ(call.data[0][(t * 216 + b) * 2 + 1], static_cast<float>(h2[t][b]));
    }
  }
  // Two frames of C cannot pay for a change to one frame of Am: the Viterbi keeps C.
  EXPECT_EQ(*events, (std::vector<ChordEvent>{{"C", 0.0, 3 * kCremaFrameSeconds}}));
}

// The shorter of the two frame counts decides: one layer frame against two model frames gives one
// frame of G, and four against two give two frames of N. No model frame means an empty list, not
// an error. Events are split by class and not by displayed name, so N followed by X gives two
// touching events that are both called N.
TEST(ClassifyCremaLayers, DecodesTheFramesBothSidesHave) {
  const struct {
    const char* name;
    std::size_t layer_frames;
    std::vector<float> tag;
    std::int64_t tag_frames;
    std::vector<ChordEvent> events;
  } cases[] = {
      {"one frame", 1, frames_of({{kCremaG, 0.5f}}), 1, {{"G", 0.0, kCremaFrameSeconds}}},
      {"the model gives fewer frames",
       4,
       frames_of({{kCremaN, 0.9f}, {kCremaN, 0.9f}}),
       2,
       {{"N", 0.0, 2 * kCremaFrameSeconds}}},
      {"the model gives more frames",
       1,
       frames_of({{kCremaG, 0.9f}, {kCremaC, 0.9f}}),
       2,
       {{"G", 0.0, kCremaFrameSeconds}}},
      {"the model gives no frame", 2, {}, 0, {}},
      {"N and X stay apart",
       4,
       frames_of({{kCremaN, 0.99f}, {kCremaN, 0.99f}, {kCremaX, 0.99f}, {kCremaX, 0.99f}}),
       4,
       {{"N", 0.0, 2 * kCremaFrameSeconds}, {"N", 2 * kCremaFrameSeconds, 4 * kCremaFrameSeconds}}},
  };
  for (const auto& c : cases) {
    auto session = tag_session(c.tag, c.tag_frames);
    const auto layer = ramp_layer(c.layer_frames, 0.0);
    const auto events = classify_crema_layers(session, layer, layer);
    ASSERT_TRUE(events) << c.name << ": " << events.error();
    EXPECT_EQ(*events, c.events) << c.name;
  }
}

// The error names the output and quotes its shape. The shape alone is not enough: [1, 3, 170]
// promises 510 values but the tensor holds 340, so the value count is checked too. An error from
// the session itself passes through unchanged.
TEST(ClassifyCremaLayers, RefusesMalformedOutputs) {
  const auto tag = frames_of({{kCremaC, 0.9f}, {kCremaC, 0.9f}});
  const std::vector<float> bass(26);
  const struct {
    const char* name;
    std::expected<std::vector<Tensor>, std::string> answer;
    std::string error;
  } cases[] = {
      {"runtime error", std::unexpected(std::string("Invalid output name: chord_bass")),
       "Invalid output name: chord_bass"},
      {"no chord_bass", std::vector<Tensor>{Tensor{{1, 2, 170}, tag}},
       "model gave 1 outputs, expected chord_tag and chord_bass"},
      {"chord_tag of rank 1", std::vector<Tensor>{Tensor{{340}, tag}, Tensor{{1, 2, 13}, bass}},
       "model output chord_tag has shape [340], expected [1, -1, 170]"},
      {"chord_tag shorter than its shape", std::vector<Tensor>{Tensor{{1, 3, 170}, tag}, Tensor{{1, 2, 13}, bass}},
       "model output chord_tag has shape [1, 3, 170], expected [1, -1, 170]"},
      {"chord_bass with 12 classes",
       std::vector<Tensor>{Tensor{{1, 2, 170}, tag}, Tensor{{1, 2, 12}, std::vector<float>(24)}},
       "model output chord_bass has shape [1, 2, 12], expected [1, -1, 13]"},
  };
  const auto layer = ramp_layer(2, 0.0);
  for (const auto& c : cases) {
    FakeSession session([&](std::span<const TensorView>, std::span<const std::string>) { return c.answer; });
    const auto events = classify_crema_layers(session, layer, layer);
    ASSERT_FALSE(events) << c.name;
    EXPECT_EQ(events.error(), c.error) << c.name;
  }
}

// Decibel frames: 0 dB on the given 36-per-octave bins from C1, the -80 dB floor elsewhere.
CremaLayer chord_layer(std::size_t frames, std::initializer_list<std::size_t> bins) {
  CremaLayer layer(frames, std::vector<double>(kCremaBins, -80.0));
  for (auto& frame : layer) {
    for (const std::size_t b : bins) frame[b] = 0.0;
  }
  return layer;
}

TEST(CremaStandIn, NamesTheChordOfItsLoudestPitchClasses) {
  auto session = open_model_session(kivo::testing::standin_model("crema_chord.onnx"));
  ASSERT_TRUE(session) << session.error();
  // Third octave (bins 72..107): C E G, A C E, G B D F, F# A C#; then silence.
  const struct {
    // Three bins make a semitone and bin 72 is a C, so 84 is four semitones up (E) and 93 is seven
    // (G). The F# minor case uses 90, 99 and 75: F#, A and the C# below them in the same octave.
    std::initializer_list<std::size_t> bins;
    const char* chord;
  } cases[] = {
      {{72, 84, 93}, "C"}, {{99, 72, 84}, "Am"}, {{93, 105, 78, 87}, "G7"}, {{90, 99, 75}, "F#m"}, {{}, "N"},
  };
  // The second layer stays at the floor in every case, so the first alone decides the chord.
  const CremaLayer quiet = chord_layer(4, {});
  for (const auto& c : cases) {
    const auto events = classify_crema_layers(**session, chord_layer(4, c.bins), quiet);
    ASSERT_TRUE(events) << events.error();
    EXPECT_EQ(*events, (std::vector<ChordEvent>{{c.chord, 0.0, 4 * kCremaFrameSeconds}})) << c.chord;
  }

  // Opening a model that lacks chord_bass succeeds; the missing output shows only when the model
  // is run, so the error comes from the classification.
  auto no_bass = open_model_session(kivo::testing::standin_model("crema_chord_no_bass.onnx"));
  ASSERT_TRUE(no_bass) << no_bass.error();
  const auto events = classify_crema_layers(**no_bass, chord_layer(2, {72, 84, 93}), quiet);
  ASSERT_FALSE(events);
  EXPECT_NE(events.error().find("chord_bass"), std::string::npos) << events.error();
}

// No samples is a valid input: the result is an empty list, the model is not run, and both the
// start and the done lines are still logged.
TEST(DetectChordsCrema, EmptySignalNeverRunsTheModel) {
  kivo::log::ScopedCapture capture;
  auto session = tag_session({}, 0);
  const auto events = detect_chords_crema(session, {});
  ASSERT_TRUE(events);
  EXPECT_TRUE(events->empty());
  EXPECT_TRUE(session.calls().empty());
  const auto start = capture.find("analysis: detect_chords_crema start");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->target, "kivo_analysis::crema_inference");
  EXPECT_EQ(start->field_value("engine"), "crema");
  EXPECT_EQ(start->field_value("stem"), "instrumental");
  EXPECT_EQ(start->field_value("sr"), "44100");
  EXPECT_EQ(start->field_value("samples"), "0");
  const auto done = capture.find("analysis: detect_chords_crema done");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->field_value("chords"), "0");
}

// ceil(n / 4096) frames whatever the transform gives; silence is 0 dB in both layers.
TEST(DetectChordsCrema, OneFramePer4096SamplesStartedAndSilenceAtZeroDecibels) {
  const struct {
    std::size_t samples;
    std::int64_t frames;
  } cases[] = {{1, 1}, {4096, 1}, {4097, 2}, {40'960, 10}};
  // 4097 samples begin a second block of 4096 and give 2 frames, while 40'960 fill exactly ten and
  // give 10, not 11.
  for (const auto& c : cases) {
    auto session =
        tag_session(frames_of(std::vector<std::pair<std::size_t, float>>(c.frames, {kCremaN, 0.9f})), c.frames);
    const auto events = detect_chords_crema(session, std::vector<double>(c.samples, 0.0));
    ASSERT_TRUE(events) << events.error();
    ASSERT_EQ(session.calls().size(), 1u);
    EXPECT_EQ(session.calls()[0].shapes[0], (std::vector<std::int64_t>{1, c.frames, 216, 2})) << c.samples;
    for (const float value : session.calls()[0].data[0]) ASSERT_EQ(value, 0.0f);
    EXPECT_EQ(*events, (std::vector<ChordEvent>{{"N", 0.0, static_cast<double>(c.frames) * kCremaFrameSeconds}}));
  }
}

TEST(DetectChordsCrema, WarnsBeforeReturningAnError) {
  const struct {
    const char* name;
    std::expected<std::vector<Tensor>, std::string> answer;
    std::string error;
  } cases[] = {
      {"runtime error", std::unexpected(std::string("Invalid output name: chord_bass")),
       "Invalid output name: chord_bass"},
      {"chord_tag of rank 1",
       std::vector<Tensor>{Tensor{{170}, std::vector<float>(170)}, Tensor{{1, 1, 13}, std::vector<float>(13)}},
       "model output chord_tag has shape [170], expected [1, -1, 170]"},
  };
  for (const auto& c : cases) {
    kivo::log::ScopedCapture capture;
    FakeSession session([&](std::span<const TensorView>, std::span<const std::string>) { return c.answer; });
    // The signal must not be empty, as an empty one returns without running the model and so could
    // not fail here.
    const auto events = detect_chords_crema(session, std::vector<double>(100, 0.1));
    ASSERT_FALSE(events) << c.name;
    EXPECT_EQ(events.error(), c.error);
    const auto warning = capture.find("analysis: detect_chords_crema failed");
    ASSERT_TRUE(warning) << c.name;
    EXPECT_EQ(warning->level, kivo::log::Level::Warn);
    EXPECT_EQ(warning->field_value("engine"), "crema");
    EXPECT_EQ(warning->field_value("error"), c.error);
    EXPECT_TRUE(warning->field_value("elapsed_ms"));
    EXPECT_FALSE(capture.find("analysis: detect_chords_crema done"));
  }
}

// Runs the path from rendered samples through the transform and a loaded model to events. The
// detection tests above feed silence, a constant or nothing, so this is where notes have to land
// on the right bins.
TEST(DetectChordsCrema, FindsTheTriadsOfASineFixture) {
  auto session = open_model_session(kivo::testing::standin_model("crema_chord.onnx"));
  ASSERT_TRUE(session) << session.error();
  const auto spans = fixtures::triad_sequence();
  const auto events = detect_chords_crema(**session, fixtures::render(spans, 44100.0));
  ASSERT_TRUE(events) << events.error();

  // Each change lands within a frame; the frame that straddles it may be dropped as well.
  constexpr double kTolerance = 1.5 * kCremaFrameSeconds;
  const auto expected = fixtures::expected_events(spans);
  const auto found = fixtures::lasting(*events, 1.5 * kCremaFrameSeconds);
  fixtures::expect_chords_near(found, expected, kTolerance);
}

}  // namespace
}  // namespace kivo::analysis
