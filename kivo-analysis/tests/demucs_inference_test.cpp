#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kivo/analysis/demucs_inference.hpp"
#include "kivo/analysis/fake_session.hpp"
#include "kivo/log/capture.hpp"
#include "separation_fixtures.hpp"
#include "standin_session.hpp"

namespace kivo::analysis {
namespace {

using fixtures::noise;
using fixtures::sines;
using fixtures::worst_error;

// Passes runs through to a real session and counts them.
class CountingSession final : public ModelSession {
 public:
  explicit CountingSession(ModelSession& inner) : inner_(inner) {}
  std::expected<std::vector<Tensor>, std::string> run(std::span<const TensorView> inputs,
                                                      std::span<const std::string> outputs) override {
    ++runs;
    return inner_.run(inputs, outputs);
  }
  int runs = 0;

 private:
  ModelSession& inner_;
};

TEST(SeparateDemucs, TimeGainsComeBackExactlyAcrossSegmentBoundaries) {
  // Sources are 0.1, 0.2, 0.3 and 0.4 times each segment: the cross-fades and the weight-sum
  // division must give back 0.4 x the mix as vocals and 0.6 x as the instrumental everywhere.
  auto model = fixtures::open_standin("demucs_time_gains.onnx");
  const struct {
    std::size_t n;
    int segments;
  } cases[] = {
      {1'000, 1},   {257'985, 1}, {257'986, 2},  // the second segment is one sample with weight 0
      {300'000, 2},                              // the second is shorter than the overlap
      {343'979, 2}, {343'980, 2}, {343'981, 2}, {600'000, 3},
  };
  for (const auto& c : cases) {
    const auto left = noise(c.n, 1, 0.5);
    const auto right = noise(c.n, 2, 0.5);
    CountingSession session(*model);
    const auto stems = separate_demucs(left, right, session);
    ASSERT_TRUE(stems.has_value()) << stems.error();
    EXPECT_EQ(session.runs, c.segments) << c.n;
    ASSERT_EQ(stems->vocals_left.size(), c.n);
    ASSERT_EQ(stems->vocals_right.size(), c.n);
    ASSERT_EQ(stems->instrumental_left.size(), c.n);
    ASSERT_EQ(stems->instrumental_right.size(), c.n);
    EXPECT_LT(worst_error(stems->vocals_left, left, 0.4), 1e-7) << c.n;
    EXPECT_LT(worst_error(stems->vocals_right, right, 0.4), 1e-7) << c.n;
    EXPECT_LT(worst_error(stems->instrumental_left, left, 0.6), 1e-7) << c.n;
    EXPECT_LT(worst_error(stems->instrumental_right, right, 0.6), 1e-7) << c.n;
  }
}

TEST(SeparateDemucs, EmptySongRunsNothingAndStillLogs) {
  FakeSession session([](std::span<const TensorView>, std::span<const std::string>) { return std::vector<Tensor>{}; });
  kivo::log::ScopedCapture capture;
  const auto stems = separate_demucs({}, std::vector<double>(500, 0.1), session);
  ASSERT_TRUE(stems.has_value());
  EXPECT_TRUE(stems->vocals_left.empty() && stems->vocals_right.empty());
  EXPECT_TRUE(stems->instrumental_left.empty() && stems->instrumental_right.empty());
  EXPECT_TRUE(session.calls().empty());
  const auto start = capture.find("analysis: separate_demucs start");
  ASSERT_TRUE(start.has_value());
  EXPECT_EQ(start->target, "kivo_analysis::demucs_inference");
  EXPECT_EQ(start->field_value("engine"), "demucs");
  EXPECT_EQ(start->field_value("samples"), "0");
  const auto done = capture.find("analysis: separate_demucs done");
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->field_value("engine"), "demucs");
  EXPECT_TRUE(done->field_value("elapsed_ms").has_value());
}

TEST(SeparateDemucs, SpectrogramBranchRoundTripsAfterTheFirstFrames) {
  // The vocals are the spectrogram branch passed through unchanged: this checks the plane
  // order, the 1/64 and 64 scaling and the frames kept. The first 1536 samples come back
  // attenuated (the segment's first frames are left out), so they are not compared.
  const std::size_t n = 600'000;
  const auto left = sines(n, {{440.0, 0.3}, {2500.0, 0.2}});
  const auto right = sines(n, {{660.0, 0.3}, {7000.0, 0.1}});
  auto model = fixtures::open_standin("demucs_freq_identity.onnx");
  const auto stems = separate_demucs(left, right, *model);
  ASSERT_TRUE(stems.has_value()) << stems.error();
  EXPECT_LT(worst_error(stems->vocals_left, left, 1.0, 1536), 1e-3);
  EXPECT_LT(worst_error(stems->vocals_right, right, 1.0, 1536), 1e-3);
  EXPECT_EQ(*std::max_element(stems->instrumental_left.begin(), stems->instrumental_left.end()), 0.0);
  EXPECT_EQ(*std::min_element(stems->instrumental_right.begin(), stems->instrumental_right.end()), 0.0);
}

TEST(SeparateDemucs, BandSplitModelPutsTheHighBandInTheVocals) {
  const std::size_t n = 400'000;
  const auto low = sines(n, {{220.0, 0.3}});
  const auto high = sines(n, {{3000.0, 0.3}});
  std::vector<double> mix(n);
  for (std::size_t i = 0; i < n; ++i) mix[i] = low[i] + high[i];
  auto model = fixtures::open_standin("demucs_htdemucs.onnx");
  const auto stems = separate_demucs(mix, mix, *model);
  ASSERT_TRUE(stems.has_value()) << stems.error();
  // The cuts at both ends of the song spread over every band; compare the interior.
  EXPECT_LT(worst_error(stems->vocals_left, high, 1.0, 4096, 4096), 1e-3);
  EXPECT_LT(worst_error(stems->instrumental_right, low, 1.0, 4096, 4096), 1e-3);
}

TEST(SeparateDemucs, MalformedOutputsAreErrors) {
  const std::size_t freq_values = 4 * 4 * 2048 * 336;
  const std::size_t time_values = 4 * 2 * 343'980;
  const Tensor freq{{1, 4, 4, 2048, 336}, std::vector<float>(freq_values, 0.0f)};
  const Tensor time{{1, 4, 2, 343'980}, std::vector<float>(time_values, 0.0f)};
  const Tensor freq_rank4{{4, 4, 2048, 336}, std::vector<float>(freq_values, 0.0f)};
  const Tensor time_short{{1, 4, 2, 343'979}, std::vector<float>(time_values - 8, 0.0f)};
  const Tensor time_lying{{1, 4, 2, 343'980}, std::vector<float>(time_values / 2, 0.0f)};
  const struct {
    std::expected<std::vector<Tensor>, std::string> answer;
    std::string error_part;
  } cases[] = {
      {std::unexpected(std::string("runtime said no")), "runtime said no"},
      {std::vector<Tensor>{freq}, "returned 1 outputs"},
      {std::vector<Tensor>{freq_rank4, time}, "freq_branch"},
      {std::vector<Tensor>{freq, time_short}, "time_branch"},
      {std::vector<Tensor>{freq, time_lying}, "time_branch"},
  };
  const auto mix = noise(10'000, 3, 0.5);
  for (const auto& c : cases) {
    FakeSession session([&](std::span<const TensorView>, std::span<const std::string>) { return c.answer; });
    const auto stems = separate_demucs(mix, mix, session);
    ASSERT_FALSE(stems.has_value()) << c.error_part;
    EXPECT_NE(stems.error().find(c.error_part), std::string::npos) << stems.error();
  }

  // The inputs the model was given: names, shapes, and the waveform zero-filled past the song.
  FakeSession session([&](std::span<const TensorView>, std::span<const std::string> names) {
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()),
              (std::vector<std::string>{"freq_branch", "time_branch"}));
    return std::vector<Tensor>{freq, time};
  });
  ASSERT_TRUE(separate_demucs(mix, noise(20'000, 4, 0.5), session).has_value());
  ASSERT_EQ(session.calls().size(), 1u);
  const auto& call = session.calls()[0];
  EXPECT_EQ(call.names, (std::vector<std::string>{"waveform", "spectrogram"}));
  EXPECT_EQ(call.shapes[0], (std::vector<std::int64_t>{1, 2, 343'980}));
  EXPECT_EQ(call.shapes[1], (std::vector<std::int64_t>{1, 4, 2048, 336}));
  EXPECT_EQ(call.data[0][9'999], static_cast<float>(mix[9'999]));
  EXPECT_EQ(call.data[0][10'000], 0.0f);
  EXPECT_EQ(call.data[0][343'980 + 10'000], 0.0f);  // the right channel is cut to the left's length
}

}  // namespace
}  // namespace kivo::analysis
