#pragma once
// One job's analysis pipeline: where the models are, which back ends to use, and the model
// sessions loaded so far. Built once per job, run once or more, dropped with its sessions.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "kivo/analysis/types.hpp"
#include "kivo/core/cancel_and_progress.hpp"
#include "kivo/core/pipeline_result.hpp"

namespace kivo::core {

// The seven model files, in this order.
struct ModelPaths {
  std::filesystem::path beat;                    // "beat_this_int8.onnx"
  std::filesystem::path crema;                   // "crema_chord.onnx"
  std::filesystem::path btc;                     // "btc_chord.onnx"
  std::filesystem::path demucs;                  // "demucs_htdemucs.onnx"
  std::filesystem::path spleeter_vocals;         // "spleeter_vocals.onnx"
  std::filesystem::path spleeter_accompaniment;  // "spleeter_accompaniment.onnx"
  std::filesystem::path notes;                   // "basic_pitch_nmp.onnx"

  // The seven file names joined to one models folder.
  static ModelPaths in_dir(const std::filesystem::path& dir);
};

enum class SeparationBackend { Demucs, Spleeter };
enum class ChordBackend { Crema, Btc };

// "demucs" / "spleeter" and "crema" / "btc".
std::string_view backend_name(SeparationBackend backend);
std::string_view backend_name(ChordBackend backend);

struct PipelineConfig {
  ModelPaths model_paths;
  std::filesystem::path cache_root;
  SeparationBackend separation = SeparationBackend::Spleeter;
  ChordBackend chord_backend = ChordBackend::Crema;
};

// The cancellation ("pipeline cancelled"), a model that could not be loaded (the runtime's
// text), or any other error with its own text. Callers choose their road by kind, never by text:
// a model that fails to load says nothing about the song, so it never changes a song's status.
class PipelineError {
 public:
  static PipelineError cancelled() { return PipelineError(Kind::Cancelled, "pipeline cancelled"); }
  static PipelineError model_load(std::string text) { return PipelineError(Kind::ModelLoad, std::move(text)); }
  static PipelineError other(std::string text) { return PipelineError(Kind::Other, std::move(text)); }

  bool is_cancelled() const { return kind_ == Kind::Cancelled; }
  bool is_model_load() const { return kind_ == Kind::ModelLoad; }
  const std::string& text() const { return text_; }
  // "Cancelled", "ModelLoad" or "Other".
  std::string_view debug_name() const {
    return kind_ == Kind::Cancelled ? "Cancelled" : kind_ == Kind::ModelLoad ? "ModelLoad" : "Other";
  }

 private:
  enum class Kind { Cancelled, ModelLoad, Other };
  PipelineError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

class Pipeline {
 public:
  explicit Pipeline(PipelineConfig config);
  ~Pipeline();
  Pipeline(Pipeline&&) noexcept;
  Pipeline& operator=(Pipeline&&) noexcept;

  const PipelineConfig& config() const;

  // The model sessions, filled lazily by the runs.
  struct Sessions;
  Sessions& sessions();

 private:
  std::unique_ptr<Sessions> sessions_;
  PipelineConfig config_;
};

// A pipeline with every session slot empty. Opens no file and cannot fail.
Pipeline pipeline_new(PipelineConfig config);

// Separates the song (full-scale stereo at 44,100 Hz) and analyses it; returns the result and
// the fresh stems. Fails with "sample rate must not be zero" for a zero rate, with "separation
// needs audio at 44100 Hz, got <rate> Hz" for any other rate, with the cancellation at its
// checks, and with the model runtime's or an analysis's text otherwise (empty or very short
// audio included).
std::expected<std::pair<PipelineResult, analysis::Stems>, PipelineError> run_full_pipeline(
    Pipeline& pipeline, std::span<const double> left, std::span<const double> right, std::uint32_t sample_rate,
    ProgressSink& progress, const CancelFlag& cancel);

// Analyses the song with its cached stems (same rate as the song); no separation.
std::expected<PipelineResult, PipelineError> run_pipeline_with_stems(Pipeline& pipeline, std::span<const double> left,
                                                                     std::span<const double> right,
                                                                     std::uint32_t sample_rate,
                                                                     const analysis::Stems& stems,
                                                                     ProgressSink& progress, const CancelFlag& cancel);

}  // namespace kivo::core
