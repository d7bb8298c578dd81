#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "kivo/analysis/fake_session.hpp"
#include "kivo/analysis/spleeter_inference.hpp"
#include "kivo/log/capture.hpp"
#include "separation_fixtures.hpp"
#include "standin_session.hpp"

namespace kivo::analysis {
namespace {

using fixtures::sines;
using fixtures::worst_error;

// A model that answers the mix magnitudes unchanged, so both masks are one half everywhere.
FakeSession echo() {
  return FakeSession([](std::span<const TensorView> inputs, std::span<const std::string>) {
    const auto& x = inputs[0];
    return std::vector<Tensor>{Tensor{x.shape, {x.data.begin(), x.data.end()}}};
  });
}

TEST(SpleeterSoftMask, PowerRatioWithAFloorOnTheTotal) {
  const struct {
    float a, b;
    double mask;
  } cases[] = {
      {0.0f, 0.0f, 0.0},
      {3.0f, 4.0f, 9.0 / 25.0},
      {-3.0f, 4.0f, 9.0 / 25.0},
      {4.0f, 0.0f, 1.0},
      {0.0f, 4.0f, 0.0},
      // A total below the floor: about 0.01, not 1.
      {1e-6f, 0.0f, static_cast<double>(1e-6f) * static_cast<double>(1e-6f) / 1e-10},
  };
  for (const auto& c : cases) EXPECT_NEAR(spleeter_soft_mask(c.a, c.b), c.mask, 1e-15) << c.a << " " << c.b;
}

TEST(SeparateSpleeter, BandSplitModelsSplitTheMixAtOneKilohertz) {
  const std::size_t n = 88'700;
  const auto low = sines(n, {{220.0, 0.3}});
  const auto high = sines(n, {{3000.0, 0.3}});
  const auto air = sines(n, {{15000.0, 0.2}});  // above bin 1023: in neither stem
  std::vector<double> left(n), right(n);
  for (std::size_t i = 0; i < n; ++i) {
    left[i] = low[i] + high[i] + air[i];
    right[i] = low[i] - high[i];
  }
  auto vocals = fixtures::open_standin("spleeter_vocals.onnx");
  auto accompaniment = fixtures::open_standin("spleeter_accompaniment.onnx");
  kivo::log::ScopedCapture capture;
  const auto stems = separate_spleeter(left, right, *vocals, *accompaniment);
  ASSERT_TRUE(stems.has_value()) << stems.error();

  ASSERT_EQ(stems->vocals_left.size(), 86u * 1024u);
  for (const auto* stem : {&stems->vocals_right, &stems->instrumental_left, &stems->instrumental_right}) {
    EXPECT_EQ(stem->size(), 86u * 1024u);
  }
  // The hard onset at sample 0 and the cut at the song's end spread over every band; compare
  // the interior.
  EXPECT_LT(worst_error(stems->instrumental_left, low, 1.0, 4096, 4096), 1e-5);
  EXPECT_LT(worst_error(stems->instrumental_right, low, 1.0, 4096, 4096), 1e-5);
  EXPECT_LT(worst_error(stems->vocals_left, high, 1.0, 4096, 4096), 1e-5);
  EXPECT_LT(worst_error(stems->vocals_right, high, -1.0, 4096, 4096), 1e-5);

  const auto start = capture.find("analysis: separate_spleeter start");
  ASSERT_TRUE(start.has_value());
  EXPECT_EQ(start->target, "kivo_analysis::spleeter_inference");
  EXPECT_EQ(start->field_value("engine"), "spleeter");
  EXPECT_EQ(start->field_value("samples"), "88700");
  const auto done = capture.find("analysis: separate_spleeter done");
  ASSERT_TRUE(done.has_value());
  EXPECT_TRUE(done->field_value("elapsed_ms").has_value());
}

TEST(SeparateSpleeter, MaskVariants) {
  const std::size_t n = 50'000;
  const auto mix = sines(n, {{330.0, 0.4}, {5000.0, 0.2}});
  const struct {
    const char* vocals_model;
    const char* accompaniment_model;
    double vocal_share, instrumental_share;
  } cases[] = {
      // The vocals model hears nothing: silent vocals, the whole (band-limited) mix instrumental.
      {"spleeter_vocals_zero.onnx", "spleeter_half_mix.onnx", 0.0, 1.0},
      // Both models answer the mix: each stem is half of it.
      {"spleeter_half_mix.onnx", "spleeter_half_mix.onnx", 0.5, 0.5},
  };
  for (const auto& c : cases) {
    auto vocals = fixtures::open_standin(c.vocals_model);
    auto accompaniment = fixtures::open_standin(c.accompaniment_model);
    const auto stems = separate_spleeter(mix, mix, *vocals, *accompaniment);
    ASSERT_TRUE(stems.has_value()) << stems.error();
    EXPECT_LT(worst_error(stems->vocals_left, mix, c.vocal_share, 4096, 4096), 1e-5) << c.vocals_model;
    EXPECT_LT(worst_error(stems->instrumental_right, mix, c.instrumental_share, 4096, 4096), 1e-5) << c.vocals_model;
    if (c.vocal_share == 0.0) {
      EXPECT_EQ(*std::ranges::max_element(stems->vocals_left), 0.0);
      EXPECT_EQ(*std::ranges::min_element(stems->vocals_right), 0.0);
    }
  }
}

TEST(SeparateSpleeter, StemLengthsAndModelInput) {
  const struct {
    std::size_t left, right, stem, patches;
  } cases[] = {
      {882'000, 882'000, 881'664, 2},  // 862 frames
      {40'960, 40'960, 40'960, 1},     // a multiple of 1024 keeps its length
      {1'000, 1'000, 1'000, 1},        // shorter than one hop: the audio, not silence
      {30'000, 25'000, 24'576, 1},     // the shorter channel decides
  };
  for (const auto& c : cases) {
    // Faded in and out so that the short case carries nothing above bin 1023.
    const auto fade = [](std::vector<double> x) {
      for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] *= std::pow(std::sin(std::numbers::pi * static_cast<double>(i) / static_cast<double>(x.size())), 2.0);
      }
      return x;
    };
    const auto left = fade(sines(c.left, {{440.0, 0.5}}));
    const auto right = fade(sines(c.right, {{550.0, 0.5}}));
    auto vocals = echo();
    auto accompaniment = echo();
    const auto stems = separate_spleeter(left, right, vocals, accompaniment);
    ASSERT_TRUE(stems.has_value()) << stems.error();
    EXPECT_EQ(stems->vocals_left.size(), c.stem) << c.left;
    EXPECT_EQ(stems->instrumental_right.size(), c.stem) << c.left;

    ASSERT_EQ(vocals.calls().size(), 1u);
    ASSERT_EQ(accompaniment.calls().size(), 1u);
    EXPECT_EQ(vocals.calls()[0].names, std::vector<std::string>{"x"});
    const std::vector<std::int64_t> shape{2, static_cast<std::int64_t>(c.patches), 512, 1024};
    EXPECT_EQ(vocals.calls()[0].shapes[0], shape);
    EXPECT_EQ(accompaniment.calls()[0].data, vocals.calls()[0].data);
    // Frames past the song's last fill the last patch with zeros.
    const auto& x = vocals.calls()[0].data[0];
    const std::size_t frames = std::min(c.left, c.right) / 1024 + 1;
    const std::size_t per_channel = c.patches * 512 * 1024;
    EXPECT_GT(x[per_channel + (frames - 1) * 1024 + 10], 0.0f);
    EXPECT_TRUE(std::all_of(x.begin() + static_cast<std::ptrdiff_t>(per_channel + frames * 1024), x.end(),
                            [](float v) { return v == 0.0f; }));

    if (c.left < 44'100 * 60) {
      EXPECT_LT(worst_error(stems->vocals_left, left, 0.5, 0, 0), 2e-3) << c.left;
      EXPECT_LT(worst_error(stems->instrumental_right, right, 0.5, 0, 0), 2e-3) << c.left;
    }
  }
}

TEST(SeparateSpleeter, LongSongsRunTheModelsTwoPatchesAtATime) {
  // 30 s: 1,292 frames in 3 patches, run as 2 and then 1. The vocals model echoes the mix and
  // the accompaniment model answers a constant far below the sines, so the vocal mask is about 1
  // wherever the mix sounds; a patch put back in the wrong place would lose its sine.
  const std::size_t n = 44'100 * 30;
  const std::size_t last_patch = 2 * 512 * 1024;
  auto left = sines(n, {{440.0, 0.5}});
  const auto late = sines(n, {{3000.0, 0.5}});
  for (std::size_t i = last_patch; i < n; ++i) {  // faded in over 8192 samples: no click
    const double rise = std::min(1.0, static_cast<double>(i - last_patch) / 8192.0);
    left[i] += late[i] * 0.5 * (1.0 - std::cos(std::numbers::pi * rise));
  }
  const auto right = sines(n, {{550.0, 0.5}});
  auto vocals = echo();
  auto accompaniment = FakeSession([](std::span<const TensorView> inputs, std::span<const std::string>) {
    const auto& x = inputs[0];
    return std::vector<Tensor>{Tensor{x.shape, std::vector<float>(x.data.size(), 1e-3f)}};
  });
  const auto stems = separate_spleeter(left, right, vocals, accompaniment);
  ASSERT_TRUE(stems.has_value()) << stems.error();

  ASSERT_EQ(vocals.calls().size(), 2u);
  ASSERT_EQ(accompaniment.calls().size(), 2u);
  EXPECT_EQ(vocals.calls()[0].shapes[0], (std::vector<std::int64_t>{2, 2, 512, 1024}));
  EXPECT_EQ(vocals.calls()[1].shapes[0], (std::vector<std::int64_t>{2, 1, 512, 1024}));
  EXPECT_EQ(accompaniment.calls()[1].data, vocals.calls()[1].data);
  // The second run holds the right channel's frames of the last patch behind the left's.
  const auto& second = vocals.calls()[1].data[0];
  EXPECT_GT(second[512 * 1024 + 10 * 1024 + 51], 1.0f);   // 550 Hz lies in bin 51
  EXPECT_LT(second[512 * 1024 + 10 * 1024 + 279], 1.0f);  // 3 kHz (bin 279) only on the left
  EXPECT_GT(second[10 * 1024 + 279], 1.0f);

  EXPECT_LT(worst_error(stems->vocals_left, left, 1.0, 4096, 4096), 2e-3);
  EXPECT_LT(worst_error(stems->vocals_right, right, 1.0, 4096, 4096), 2e-3);
  EXPECT_LT(worst_error(stems->instrumental_left, left, 0.0, 4096, 4096), 2e-3);
}

TEST(SeparateSpleeter, ErrorsEndTheSeparation) {
  const auto mix = sines(20'000, {{440.0, 0.5}});
  const std::size_t values = 2 * 512 * 1024;
  const auto answer = [](std::vector<Tensor> tensors) {
    return FakeSession(
        [tensors](std::span<const TensorView>,
                  std::span<const std::string>) -> std::expected<std::vector<Tensor>, std::string> { return tensors; });
  };
  const auto failing = FakeSession(
      [](std::span<const TensorView>, std::span<const std::string>) -> std::expected<std::vector<Tensor>, std::string> {
        return std::unexpected(std::string("runtime said no"));
      });
  const Tensor full{{2, 1, 512, 1024}, std::vector<float>(values, 1.0f)};
  const Tensor short_output{{2, 1, 512, 512}, std::vector<float>(values / 2, 1.0f)};
  const struct {
    FakeSession vocals, accompaniment;
    std::string error;
  } cases[] = {
      {failing, answer({full}), "runtime said no"},
      {answer({full}), failing, "runtime said no"},
      {answer({short_output}), answer({full}),
       "spleeter vocals model output has 524288 values; expected at least 1048576"},
      {answer({full}), answer({short_output}),
       "spleeter accompaniment model output has 524288 values; expected at least 1048576"},
      {answer({}), answer({full}), "spleeter vocals model returned no output"},
  };
  for (auto c : cases) {
    const auto stems = separate_spleeter(mix, mix, c.vocals, c.accompaniment);
    ASSERT_FALSE(stems.has_value());
    EXPECT_EQ(stems.error(), c.error);
  }

  auto vocals = echo();
  auto accompaniment = echo();
  const auto empty = separate_spleeter({}, mix, vocals, accompaniment);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error(), "signal must not be empty");
  EXPECT_TRUE(vocals.calls().empty());
}

}  // namespace
}  // namespace kivo::analysis
