/*
 * Binds each analysis a run can call to its real implementation, in one table of callables. The
 * Pipeline constructor installs this table, and the run reaches the analyses through it, which
 * lets pipeline_with_analyses put other functions in their place.
 */
#include "kivo/core/pipeline_analyses.hpp"

#include "kivo/analysis/beat_detection.hpp"
#include "kivo/analysis/beat_sync_chroma.hpp"
#include "kivo/analysis/btc_inference.hpp"
#include "kivo/analysis/chord_smooth.hpp"
#include "kivo/analysis/crema_inference.hpp"
#include "kivo/analysis/demucs_inference.hpp"
#include "kivo/analysis/key_detection.hpp"
#include "kivo/analysis/librosa_cqt.hpp"
#include "kivo/analysis/note_transcription.hpp"
#include "kivo/analysis/spleeter_inference.hpp"
#include "kivo/theory/chord_alignment.hpp"

namespace kivo::core {

// Designated initialisers must follow the member order of PipelineAnalyses. A member added there
// but left out here still compiles and just gets its default value.
PipelineAnalyses default_pipeline_analyses() {
  return PipelineAnalyses{
      .open_session = analysis::open_model_session,
      .separate_demucs = analysis::separate_demucs,
      .separate_spleeter = analysis::separate_spleeter,
      .detect_beats = analysis::detect_beats_onnx,
      .detect_chords_crema = analysis::detect_chords_crema,
      .detect_chords_btc = analysis::detect_chords_btc,
      .transcribe_notes = analysis::transcribe_notes,
      .smooth_chords_by_beats = analysis::smooth_chords_by_beats,
      .chroma_cqt = analysis::chroma_cqt,
      .detect_key_refined = analysis::detect_key_refined,
      .note_profile_from_notes = analysis::note_profile_from_notes,
      .bass_profile_from_notes = analysis::bass_profile_from_notes,
      .align_chords_to_beats = theory::align_chords_to_beats,
      .beat_sync_chroma = analysis::beat_sync_chroma,
  };
}

}  // namespace kivo::core
