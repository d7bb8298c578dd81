#pragma once
// The analyses a pipeline run calls, as replaceable functions. A pipeline built with
// `pipeline_new` uses the real ones; tests build one with `pipeline_with_analyses` to make an
// analysis fail, throw or wait, and to see which model sessions were opened.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kivo/analysis/btc_inference.hpp"
#include "kivo/analysis/key_detection.hpp"
#include "kivo/analysis/librosa_cqt.hpp"
#include "kivo/analysis/model_session.hpp"
#include "kivo/analysis/types.hpp"
#include "kivo/core/pipeline.hpp"

namespace kivo::core {

struct PipelineAnalyses {
  template <class Signature>
  using Fn = std::function<Signature>;
  using Session = analysis::ModelSession;
  using Samples = std::span<const double>;
  template <class T>
  using Result = std::expected<T, std::string>;

  // Creates one model session from a file; the error is the runtime's text.
  Fn<Result<std::unique_ptr<Session>>(const std::filesystem::path& model)> open_session;
  // Stereo at 44,100 Hz into vocals and instrumental.
  Fn<Result<analysis::Stems>(Samples left, Samples right, Session& session)> separate_demucs;
  Fn<Result<analysis::Stems>(Samples left, Samples right, Session& vocals, Session& accompaniment)> separate_spleeter;
  // Mono 22,050 Hz.
  Fn<Result<analysis::BeatResult>(Session& session, Samples samples)> detect_beats;
  // Mono 44,100 Hz.
  Fn<Result<std::vector<analysis::ChordEvent>>(Session& session, Samples samples)> detect_chords_crema;
  // Mono 22,050 Hz.
  Fn<Result<analysis::BtcOutput>(Session& session, Samples samples)> detect_chords_btc;
  // Mono 22,050 Hz.
  Fn<Result<std::vector<analysis::Note>>(Session& session, Samples samples)> transcribe_notes;
  // One chord per beat interval; none with fewer than two beats. duration in seconds.
  Fn<std::optional<std::vector<analysis::ChordEvent>>(std::span<const float> probabilities, std::size_t frames,
                                                      std::span<const double> beats, double duration)>
      smooth_chords_by_beats;
  // Chroma frames of mono 22,050 Hz audio, hop 512.
  Fn<std::vector<analysis::ChromaFrame>(Samples samples)> chroma_cqt;
  // Key from chords, optional note and bass profiles and mono 22,050 Hz audio.
  Fn<analysis::KeyResult(std::span<const analysis::ChordEvent> chords,
                         const std::optional<analysis::PitchProfile>& note_profile,
                         const std::optional<analysis::PitchProfile>& bass_profile, std::span<const float> samples)>
      detect_key_refined;
  Fn<analysis::PitchProfile(std::span<const analysis::Note> notes)> note_profile_from_notes;
  Fn<analysis::PitchProfile(std::span<const analysis::Note> notes)> bass_profile_from_notes;
  Fn<std::vector<analysis::ChordEvent>(std::span<const analysis::ChordEvent> chords, std::span<const double> beats)>
      align_chords_to_beats;
  Fn<analysis::BeatChromaMatrix(std::span<const analysis::ChromaFrame> frames, std::span<const double> beats)>
      beat_sync_chroma;
};

// Every function bound to the real analysis and to ONNX Runtime sessions.
PipelineAnalyses default_pipeline_analyses();

// A pipeline with every session slot empty that calls `analyses` instead of the real ones.
Pipeline pipeline_with_analyses(PipelineConfig config, PipelineAnalyses analyses);

// Which of the six session slots hold sessions.
struct LoadedSessions {
  bool beat = false;
  bool crema = false;
  bool btc = false;
  bool demucs = false;
  bool spleeter = false;  // both sessions of the pair, or neither
  bool notes = false;

  bool operator==(const LoadedSessions&) const = default;
};
LoadedSessions loaded_sessions(Pipeline& pipeline);

}  // namespace kivo::core
