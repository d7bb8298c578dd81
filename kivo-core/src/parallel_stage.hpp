#pragma once
// The middle of a run: separation beside beat tracking, then chord recognition and note
// transcription, each analysis on its own thread; the outcomes collected in a fixed order.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kivo/analysis/rates.hpp"
#include "kivo/analysis/types.hpp"
#include "kivo/core/pipeline.hpp"
#include "pipeline_sessions.hpp"
#include "pipeline_stages.hpp"

namespace kivo::core {

// The instrumental stem's mono mix and its versions at 44,100 and 22,050 Hz (a version at the
// stem's own rate is the mix itself).
class InstrumentalMixes {
 public:
  InstrumentalMixes(const analysis::Stems& stems, std::uint32_t sample_rate);

  // CREMA's input; empty for an empty stem.
  std::span<const double> at_44100() const { return rate_ == analysis::kSongRate ? mono_ : at_44100_; }
  // The key step's audio; empty for an empty stem.
  std::span<const double> at_22050() const { return rate_ == analysis::kAnalysisRate ? mono_ : at_22050_; }
  // BTC's and note transcription's input: the input mix at 22,050 Hz stands in for an empty stem.
  std::span<const double> for_threads(std::span<const double> input_at_22050) const {
    return mono_.empty() ? input_at_22050 : at_22050();
  }

 private:
  std::uint32_t rate_;
  std::vector<double> mono_;
  std::vector<double> at_44100_;
  std::vector<double> at_22050_;
};

struct RunContext {
  Pipeline::Sessions& sessions;
  std::span<const double> left;
  std::span<const double> right;
  std::span<const double> input_at_22050;
  std::uint32_t sample_rate;
  SeparationBackend separation;
  ChordBackend chord_backend;
  std::string_view engine;           // "beat_this+crema" / "beat_this+btc"
  std::string_view separation_name;  // "demucs" / "spleeter"
  const StageWeights& weights;
  ProgressSink& progress;
  const CancelFlag& cancel;
};

struct ParallelOutput {
  analysis::BeatResult beats;
  std::vector<analysis::ChordEvent> chords;
  std::optional<std::vector<analysis::Note>> notes;  // none when transcription failed
  std::vector<float> btc_probabilities;              // frames x 170; empty for CREMA
  std::size_t btc_frames = 0;
  double separation_seconds = 0.0;
  double beat_seconds = 0.0;
  double chord_seconds = 0.0;
  double note_seconds = 0.0;
};

// Full run: the fresh stems plus the outcomes, BTC smoothing applied. Makes the "beats"
// report right after the separation.
struct SeparatedOutput {
  analysis::Stems stems;
  InstrumentalMixes instrumental;
  ParallelOutput output;
};
std::expected<SeparatedOutput, PipelineError> separate_and_infer(const RunContext& context);

// Cached run: the three threads over the given stems' mixes, no smoothing yet.
std::expected<ParallelOutput, PipelineError> infer_with_stems(const RunContext& context,
                                                              const InstrumentalMixes& instrumental);

// Replaces BTC chords by one chord per beat interval when the recogniser produced frames.
void smooth_btc_chords(const RunContext& context, ParallelOutput& output);

}  // namespace kivo::core
