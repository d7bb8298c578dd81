#pragma once
// The analysis document: the JSON form of a pipeline result, stored in the library's
// analysis_json column and, gzip-compressed, as the cache folder's "metadata.json.gz"; and the
// chord-list JSON of the original_chords_json column. Both are compact and follow the number
// form of json_writer.hpp.

#include <span>
#include <string>
#include <string_view>

#include "kivo/analysis/types.hpp"
#include "kivo/core/json_writer.hpp"
#include "kivo/core/pipeline_result.hpp"

namespace kivo::core {

// The member names of the chord list and of a stored chord, {"start": s, "end": e, "chord": label},
// shared by the writer here and the readers of the stored document.
inline constexpr std::string_view kChordsMember = "chords", kStartMember = "start", kEndMember = "end",
                                  kChordMember = "chord";

// What the document holds, in member order: "bpm", "beat_times", "downbeat_times", "chords",
// "key" ("results", "primary", "secondary", "relatives"), "stage_timings". Views into a
// PipelineResult; the beat-chroma matrix is not part of it.
struct AnalysisDocument {
  double bpm;
  std::span<const double> beat_times;
  std::span<const double> downbeat_times;
  std::span<const analysis::ChordEvent> chords;
  const analysis::KeyAnalysis& key;
  std::span<const StageTiming> stage_timings;
};

// The document of `result`; valid while `result` lives.
AnalysisDocument analysis_document(const PipelineResult& result);

// Writes the chord-segment array [{"start":s,"end":e,"chord":"label"},...] ("[]" when empty).
void write_chord_segments_json(JsonWriter& writer, std::span<const analysis::ChordEvent> chords);

// Writes the document object.
void write_analysis_document(JsonWriter& writer, const AnalysisDocument& document);

// The document text of `result`.
std::string analysis_to_json(const PipelineResult& result);

// The chord-list JSON: the chord-segment array alone ("[]" when there are no chords).
std::string chords_to_json(std::span<const analysis::ChordEvent> chords);

}  // namespace kivo::core
