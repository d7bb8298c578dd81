/*
 * Runs the model session against small ONNX files, and checks the shape helper and the fake
 * session on values built in the tests. A session is opened first and comes back as a value or an
 * error text; run then takes views of input tensors plus the wanted output names and answers the
 * same way. The views sit on local vectors, which stay alive through the call.
 */
#include <gtest/gtest.h>

#include "kivo/analysis/fake_session.hpp"
#include "kivo/analysis/model_session.hpp"
#include "kivo/testing/paths.hpp"

namespace kivo::analysis {
namespace {

TEST(OnnxSession, RunsTheSmokeModelOnTheCpu) {
  auto session = open_model_session(kivo::testing::standin_model("smoke.onnx"));
  ASSERT_TRUE(session.has_value()) << session.error();
  const std::vector<float> x{0.0f, 1.0f, -2.5f, 4.0f, 0.5f, 3.0f};
  const TensorView input{"x", {2, 3}, x};
  const std::vector<std::string> outputs{"y"};
  auto result = (*session)->run({&input, 1}, outputs);
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_EQ(result->size(), 1u);
  EXPECT_EQ((*result)[0].shape, (std::vector<std::int64_t>{2, 3}));
  // The expected values follow y = 2x + 1: -2.5 gives -4 and 4 gives 9. These numbers are exact in
  // binary floats, so plain equality holds.
  EXPECT_EQ((*result)[0].data, (std::vector<float>{1.0f, 3.0f, -4.0f, 9.0f, 2.0f, 7.0f}));
  EXPECT_TRUE(expect_shape((*result)[0], "y", {2, -1}).has_value());
}

TEST(OnnxSession, NoOutputNamesAnswersEveryOutput) {
  auto session = open_model_session(kivo::testing::standin_model("smoke.onnx"));
  ASSERT_TRUE(session.has_value()) << session.error();
  const std::vector<float> x{1.0f, 2.0f};
  const TensorView input{"x", {1, 2}, x};
  auto result = (*session)->run({&input, 1}, {});
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_EQ(result->size(), 1u);
  EXPECT_EQ((*result)[0].data, (std::vector<float>{3.0f, 5.0f}));
}

TEST(OnnxSession, ReportsRuntimeErrors) {
  auto missing = open_model_session("/nonexistent/model.onnx");
  ASSERT_FALSE(missing.has_value());
  EXPECT_FALSE(missing.error().empty());

  auto session = open_model_session(kivo::testing::standin_model("smoke.onnx"));
  ASSERT_TRUE(session.has_value());
  const std::vector<float> x{1.0f};
  const TensorView wrong_name{"nope", {1, 1}, x};
  const std::vector<std::string> outputs{"y"};
  auto result = (*session)->run({&wrong_name, 1}, outputs);
  ASSERT_FALSE(result.has_value());
  // The error text has to carry the input name that was passed, so that a failed run can be
  // traced.
  EXPECT_NE(result.error().find("nope"), std::string::npos) << result.error();
}

TEST(ExpectShape, RefusesWrongRankSizeOrElementCount) {
  // A dimension of -1 accepts any size, but the values must still fill the shape: [1, 4] needs
  // four and has three, so it is refused. The [3] row has the right number of values and fails on
  // rank alone.
  const struct {
    Tensor tensor;
    std::vector<std::int64_t> dims;
    bool ok;
  } cases[] = {
      {{{1, 3}, {0, 0, 0}}, {1, 3}, true},
      {{{1, 3}, {0, 0, 0}}, {-1, 3}, true},
      {{{3}, {0, 0, 0}}, {1, 3}, false},
      {{{1, 4}, {0, 0, 0}}, {1, -1}, false},
      {{{2, 3}, {0, 0, 0, 0, 0, 0}}, {1, 3}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(expect_shape(c.tensor, "out", c.dims).has_value(), c.ok);
  const auto error = expect_shape(Tensor{{3}, {0, 0, 0}}, "logits", {1, 3});
  EXPECT_EQ(error.error(), "model output logits has shape [3], expected [1, 3]");
}

TEST(FakeSession, RecordsCallsAndAnswersThroughItsHandler) {
  FakeSession fake([](std::span<const TensorView> inputs, std::span<const std::string>) {
    // Answers the length of the first input, so 3 values in give 3.0 out.
    return std::vector<Tensor>{Tensor{{1}, {static_cast<float>(inputs[0].data.size())}}};
  });
  const std::vector<float> x{1, 2, 3};
  const TensorView input{"x", {3}, x};
  auto result = fake.run({&input, 1}, {});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ((*result)[0].data[0], 3.0f);
  ASSERT_EQ(fake.calls().size(), 1u);
  EXPECT_EQ(fake.calls()[0].shapes[0], (std::vector<std::int64_t>{3}));
}

}  // namespace
}  // namespace kivo::analysis
