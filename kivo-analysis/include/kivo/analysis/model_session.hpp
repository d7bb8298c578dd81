#pragma once
// The one seam through which every model runs: named float tensors in, named float tensors
// with their shapes out, or the runtime's error text.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::analysis {

// An input tensor over caller memory.
struct TensorView {
  std::string name;
  std::vector<std::int64_t> shape;
  std::span<const float> data;
};

// An output tensor owned by the caller.
struct Tensor {
  std::vector<std::int64_t> shape;
  std::vector<float> data;
};

class ModelSession {
 public:
  virtual ~ModelSession() = default;
  // Runs the model once; returns the outputs named in `outputs`, in that order, or every
  // output of the model in the model's order when `outputs` is empty.
  virtual std::expected<std::vector<Tensor>, std::string> run(std::span<const TensorView> inputs,
                                                              std::span<const std::string> outputs) = 0;
};

// Creates an ONNX Runtime session from a model file, with automatic execution-provider
// selection at the maximum-efficiency device policy, running on the process's one shared pool of
// worker threads, which sleep when idle. The error is the runtime's own text.
std::expected<std::unique_ptr<ModelSession>, std::string> open_model_session(const std::filesystem::path& model);

// Checks an output's rank and dimensions; -1 accepts any size. The error names the output
// and both shapes, so a model that answers in an unexpected form never causes an
// out-of-bounds read.
std::expected<void, std::string> expect_shape(const Tensor& tensor, std::string_view name,
                                              std::span<const std::int64_t> dims);
inline std::expected<void, std::string> expect_shape(const Tensor& tensor, std::string_view name,
                                                     std::initializer_list<std::int64_t> dims) {
  return expect_shape(tensor, name, std::span<const std::int64_t>(dims.begin(), dims.size()));
}

}  // namespace kivo::analysis
