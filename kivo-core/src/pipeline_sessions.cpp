/*
 * Owns the loaded models of a pipeline and opens each one the first time a run needs it. Building
 * a Pipeline opens no model; the ensure functions fill empty slots through the table's
 * open_session and leave filled ones alone, so later runs reuse them. The chord helpers pick slot
 * and file by the same test, which keeps the two matched.
 */
#include "pipeline_sessions.hpp"

#include <utility>

namespace kivo::core {

ModelPaths ModelPaths::in_dir(const std::filesystem::path& dir) {
  return ModelPaths{
      .beat = dir / "beat_this_int8.onnx",
      .crema = dir / "crema_chord.onnx",
      .btc = dir / "btc_chord.onnx",
      .demucs = dir / "demucs_htdemucs.onnx",
      .spleeter_vocals = dir / "spleeter_vocals.onnx",
      .spleeter_accompaniment = dir / "spleeter_accompaniment.onnx",
      .notes = dir / "basic_pitch_nmp.onnx",
  };
}

std::string_view backend_name(SeparationBackend backend) {
  return backend == SeparationBackend::Demucs ? "demucs" : "spleeter";
}

std::string_view backend_name(ChordBackend backend) { return backend == ChordBackend::Crema ? "crema" : "btc"; }

Pipeline::Pipeline(PipelineConfig config)
    : sessions_(std::make_unique<Sessions>(Sessions{.analyses = default_pipeline_analyses()})),
      config_(std::move(config)) {}

// Destructor and moves are defaulted here because Sessions is a complete type in this file;
// pipeline.hpp only declares it, and destroying the owned object needs its definition.
Pipeline::~Pipeline() = default;
Pipeline::Pipeline(Pipeline&&) noexcept = default;
Pipeline& Pipeline::operator=(Pipeline&&) noexcept = default;

const PipelineConfig& Pipeline::config() const { return config_; }
Pipeline::Sessions& Pipeline::sessions() { return *sessions_; }

Pipeline pipeline_new(PipelineConfig config) { return Pipeline(std::move(config)); }

// The table is replaced before any slot is filled, so even the first model is opened by the given
// open_session.
Pipeline pipeline_with_analyses(PipelineConfig config, PipelineAnalyses analyses) {
  Pipeline pipeline(std::move(config));
  pipeline.sessions().analyses = std::move(analyses);
  return pipeline;
}

// Looks without loading anything. Spleeter counts as loaded only when both of its models are.
LoadedSessions loaded_sessions(Pipeline& pipeline) {
  const auto& s = pipeline.sessions();
  return LoadedSessions{
      .beat = s.beat != nullptr,
      .crema = s.crema != nullptr,
      .btc = s.btc != nullptr,
      .demucs = s.demucs != nullptr,
      .spleeter = s.spleeter_vocals != nullptr && s.spleeter_accompaniment != nullptr,
      .notes = s.notes != nullptr,
  };
}

std::expected<void, PipelineError> ensure_session(Pipeline::Sessions& sessions, Pipeline::Sessions::Slot& slot,
                                                  const std::filesystem::path& model) {
  if (slot) return {};
  auto opened = sessions.analyses.open_session(model);
  if (!opened) return std::unexpected(PipelineError::model_load(std::move(opened.error())));
  slot = std::move(*opened);
  return {};
}

// Both models are opened into local slots and moved over only once the second has succeeded, which
// keeps the pair both filled or both empty.
std::expected<void, PipelineError> ensure_spleeter_sessions(Pipeline::Sessions& sessions, const ModelPaths& paths) {
  if (sessions.spleeter_vocals && sessions.spleeter_accompaniment) return {};
  Pipeline::Sessions::Slot vocals;
  if (auto made = ensure_session(sessions, vocals, paths.spleeter_vocals); !made) return made;
  Pipeline::Sessions::Slot accompaniment;
  if (auto made = ensure_session(sessions, accompaniment, paths.spleeter_accompaniment); !made) return made;
  sessions.spleeter_vocals = std::move(vocals);
  sessions.spleeter_accompaniment = std::move(accompaniment);
  return {};
}

Pipeline::Sessions::Slot& chord_slot(Pipeline::Sessions& sessions, ChordBackend backend) {
  return backend == ChordBackend::Crema ? sessions.crema : sessions.btc;
}

const std::filesystem::path& chord_model(const ModelPaths& paths, ChordBackend backend) {
  return backend == ChordBackend::Crema ? paths.crema : paths.btc;
}

}  // namespace kivo::core
