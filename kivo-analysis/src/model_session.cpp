#include "kivo/analysis/model_session.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <onnxruntime_cxx_api.h>

#include <cstdlib>
#include <mutex>

#include "kivo/log/filter.hpp"
#include "kivo/log/log.hpp"

namespace kivo::analysis {
namespace {

namespace log = kivo::log;

void forward_runtime_line(void*, OrtLoggingLevel severity, const char* category, const char* code_location,
                          const char* /*logid*/, const char* message) {
  log::Level level = log::Level::Info;
  switch (severity) {
    case ORT_LOGGING_LEVEL_VERBOSE: level = log::Level::Debug; break;
    case ORT_LOGGING_LEVEL_INFO: level = log::Level::Info; break;
    case ORT_LOGGING_LEVEL_WARNING: level = log::Level::Warn; break;
    default: level = log::Level::Error; break;
  }
  log::event(level, log::kOnnxRuntimeTarget, message,
             {log::field("category", category), log::field("location", code_location)});
}

// The least severe runtime level the log filter would show, so the runtime does not format
// lines that would be dropped.
OrtLoggingLevel runtime_log_level() {
  if (log::enabled(log::Level::Debug, log::kOnnxRuntimeTarget)) return ORT_LOGGING_LEVEL_VERBOSE;
  if (log::enabled(log::Level::Info, log::kOnnxRuntimeTarget)) return ORT_LOGGING_LEVEL_INFO;
  return ORT_LOGGING_LEVEL_WARNING;
}

// One runtime environment for the whole process, created on first use. Its sessions share one
// pool of worker threads (one per core, the runtime's own count), whose idle workers sleep
// instead of spinning: an import runs up to four models at once, and a pool of every core's
// size per session had them fight for the cores and spend a quarter of their time spinning.
Ort::Env& environment() {
  static Ort::Env* env = [] {
    // The runtime writes a device id and telemetry unless told not to before the first
    // environment exists.
    ::setenv("ORT_DISABLE_TELEMETRY", "1", 1);
    Ort::ThreadingOptions threads;
    threads.SetGlobalIntraOpNumThreads(0);
    threads.SetGlobalInterOpNumThreads(1);
    threads.SetGlobalSpinControl(0);
    auto* created = new Ort::Env(threads, forward_runtime_line, nullptr, runtime_log_level(), "kivo");
    created->DisableTelemetryEvents();
    return created;
  }();
  return *env;
}

class OnnxSession final : public ModelSession {
 public:
  explicit OnnxSession(Ort::Session session) : session_(std::move(session)) {}

  std::expected<std::vector<Tensor>, std::string> run(std::span<const TensorView> inputs,
                                                      std::span<const std::string> outputs) override {
    try {
      const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
      std::vector<Ort::Value> values;
      std::vector<const char*> input_names;
      values.reserve(inputs.size());
      for (const auto& input : inputs) {
        values.push_back(Ort::Value::CreateTensor<float>(memory, const_cast<float*>(input.data.data()),
                                                         input.data.size(), input.shape.data(), input.shape.size()));
        input_names.push_back(input.name.c_str());
      }
      std::vector<std::string> all_outputs;
      if (outputs.empty()) {
        Ort::AllocatorWithDefaultOptions allocator;
        for (std::size_t i = 0; i < session_.GetOutputCount(); ++i) {
          all_outputs.emplace_back(session_.GetOutputNameAllocated(i, allocator).get());
        }
        outputs = all_outputs;
      }
      std::vector<const char*> output_names;
      for (const auto& name : outputs) output_names.push_back(name.c_str());

      auto results = session_.Run(Ort::RunOptions{nullptr}, input_names.data(), values.data(), values.size(),
                                  output_names.data(), output_names.size());
      std::vector<Tensor> tensors;
      tensors.reserve(results.size());
      for (std::size_t i = 0; i < results.size(); ++i) {
        auto info = results[i].GetTensorTypeAndShapeInfo();
        if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
          return std::unexpected(fmt::format("model output {} is not a float tensor", outputs[i]));
        }
        Tensor tensor;
        tensor.shape = info.GetShape();
        const float* data = results[i].GetTensorData<float>();
        tensor.data.assign(data, data + info.GetElementCount());
        tensors.push_back(std::move(tensor));
      }
      return tensors;
    } catch (const Ort::Exception& e) {
      return std::unexpected(std::string(e.what()));
    }
  }

 private:
  Ort::Session session_;
};

}  // namespace

std::expected<std::unique_ptr<ModelSession>, std::string> open_model_session(const std::filesystem::path& model) {
  try {
    auto& env = environment();
    Ort::SessionOptions options;
    options.SetEpSelectionPolicy(OrtExecutionProviderDevicePolicy_MAX_EFFICIENCY);
    options.DisablePerSessionThreads();  // the environment's shared pool instead
    Ort::Session session(env, model.c_str(), options);
    return std::make_unique<OnnxSession>(std::move(session));
  } catch (const Ort::Exception& e) {
    return std::unexpected(std::string(e.what()));
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("out of memory while loading ") + model.string());
  }
}

std::expected<void, std::string> expect_shape(const Tensor& tensor, std::string_view name,
                                              std::span<const std::int64_t> dims) {
  bool matches = tensor.shape.size() == dims.size();
  std::size_t elements = 1;
  for (std::size_t i = 0; matches && i < dims.size(); ++i) {
    matches = tensor.shape[i] >= 0 && (dims[i] < 0 || tensor.shape[i] == dims[i]);
    elements *= static_cast<std::size_t>(tensor.shape[i]);
  }
  if (matches && elements == tensor.data.size()) return {};
  return std::unexpected(fmt::format("model output {} has shape [{}], expected [{}]", name,
                                     fmt::join(tensor.shape, ", "), fmt::join(dims, ", ")));
}

}  // namespace kivo::analysis
