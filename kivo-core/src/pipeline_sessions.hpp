#pragma once
// The pipeline's six model-session slots and how a run fills them.

#include <expected>
#include <filesystem>
#include <memory>

#include "kivo/analysis/model_session.hpp"
#include "kivo/core/pipeline.hpp"
#include "kivo/core/pipeline_analyses.hpp"

namespace kivo::core {

// The analyses a run calls and the six model-session slots.
struct Pipeline::Sessions {
  using Slot = std::unique_ptr<analysis::ModelSession>;

  PipelineAnalyses analyses;
  Slot beat;
  Slot crema;
  Slot btc;
  Slot demucs;
  Slot spleeter_vocals;  // the pair: both filled or both empty
  Slot spleeter_accompaniment;
  Slot notes;
};

// Fills an empty slot from its model file; a filled slot is used unchanged. On failure the
// slot stays empty and the error is the runtime's text.
std::expected<void, PipelineError> ensure_session(Pipeline::Sessions& sessions, Pipeline::Sessions::Slot& slot,
                                                  const std::filesystem::path& model);

// Vocals first, then accompaniment; when the second fails the first is released too.
std::expected<void, PipelineError> ensure_spleeter_sessions(Pipeline::Sessions& sessions, const ModelPaths& paths);

// The chord slot of the configured back end.
Pipeline::Sessions::Slot& chord_slot(Pipeline::Sessions& sessions, ChordBackend backend);
const std::filesystem::path& chord_model(const ModelPaths& paths, ChordBackend backend);

}  // namespace kivo::core
