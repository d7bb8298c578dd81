#pragma once
// A scripted ModelSession for unit tests: answers through a handler and records each call.

#include <functional>
#include <utility>

#include "kivo/analysis/model_session.hpp"

namespace kivo::analysis {

class FakeSession final : public ModelSession {
 public:
  using Handler = std::function<std::expected<std::vector<Tensor>, std::string>(std::span<const TensorView> inputs,
                                                                                std::span<const std::string> outputs)>;

  // What one run was given: the inputs' names, shapes and a copy of their data.
  struct Call {
    std::vector<std::string> names;
    std::vector<std::vector<std::int64_t>> shapes;
    std::vector<std::vector<float>> data;
  };

  explicit FakeSession(Handler handler) : handler_(std::move(handler)) {}

  std::expected<std::vector<Tensor>, std::string> run(std::span<const TensorView> inputs,
                                                      std::span<const std::string> outputs) override {
    Call call;
    for (const auto& input : inputs) {
      call.names.push_back(input.name);
      call.shapes.push_back(input.shape);
      call.data.emplace_back(input.data.begin(), input.data.end());
    }
    calls_.push_back(std::move(call));
    return handler_(inputs, outputs);
  }

  const std::vector<Call>& calls() const { return calls_; }

 private:
  Handler handler_;
  std::vector<Call> calls_;
};

}  // namespace kivo::analysis
