/*
 * Turns a pipeline result into JSON text through one streaming writer. The result is first reduced
 * to the fields of the document, then written member by member in a fixed order. One routine
 * writes the chord list both inside the whole document and as a text of its own, so the two have
 * the same shape. Each helper appends one complete value to the writer it is given, so a caller
 * writes the key first and then calls the helper.
 */
#include "kivo/core/analysis_document.hpp"

namespace kivo::core {
namespace {

void write_numbers(JsonWriter& writer, std::span<const double> values) {
  writer.begin_array();
  for (const double value : values) writer.number(value);
  writer.end_array();
}

void write_key(JsonWriter& writer, const analysis::KeyAnalysis& key) {
  writer.begin_object().key("results").begin_array();
  for (const auto& candidate : key.results) {
    writer.begin_object()
        .key("root")
        .string(candidate.root)
        .key("root_pc")
        .integer(candidate.root_pc)
        .key("scale")
        .string(candidate.scale)
        .key("score")
        .number(candidate.score)
        .key("chroma_score")
        .number(candidate.chroma_score)
        .key("tonal_score")
        .number(candidate.tonal_score)
        .key("practice_score")
        .number(candidate.practice_score)
        .key("confidence")
        .number(candidate.confidence)
        .key("family")
        .string(candidate.family)
        .end_object();
  }
  writer.end_array().key("primary").string(key.primary).key("secondary");
  // A missing second key is written as null instead of being left out, so the member is there
  // either way.
  if (key.secondary) {
    writer.string(*key.secondary);
  } else {
    writer.null();
  }
  writer.key("relatives").begin_array();
  for (const auto& relative : key.relatives) {
    writer.begin_object().key("root").string(relative.root).key("scale").string(relative.scale).end_object();
  }
  writer.end_array().end_object();
}

}  // namespace

// The fields are bound by position, not by name, so their order here has to follow the member
// order of AnalysisDocument.
AnalysisDocument analysis_document(const PipelineResult& result) {
  return AnalysisDocument{result.bpm,    result.beat_times, result.downbeat_times,
                          result.chords, result.key,        result.stage_timings};
}

void write_chord_segments_json(JsonWriter& writer, std::span<const analysis::ChordEvent> chords) {
  writer.begin_array();
  for (const auto& chord : chords) {
    writer.begin_object()
        .key(kStartMember)
        .number(chord.start)
        .key(kEndMember)
        .number(chord.end)
        .key(kChordMember)
        .string(chord.chord)
        .end_object();
  }
  writer.end_array();
}

void write_analysis_document(JsonWriter& writer, const AnalysisDocument& document) {
  writer.begin_object().key("bpm").number(document.bpm).key("beat_times");
  write_numbers(writer, document.beat_times);
  writer.key("downbeat_times");
  write_numbers(writer, document.downbeat_times);
  writer.key(kChordsMember);
  write_chord_segments_json(writer, document.chords);
  writer.key("key");
  write_key(writer, document.key);
  writer.key("stage_timings").begin_array();
  for (const auto& timing : document.stage_timings) {
    // A timing is a pair, not an object: a stage named "load" that took 1.5 s becomes
    // ["load",1.5]. The array keeps the run's order and would keep a repeated name too.
    writer.begin_array().string(timing.name).number(timing.seconds).end_array();
  }
  writer.end_array().end_object();
}

std::string analysis_to_json(const PipelineResult& result) {
  JsonWriter writer;
  write_analysis_document(writer, analysis_document(result));
  return writer.take();
}

std::string chords_to_json(std::span<const analysis::ChordEvent> chords) {
  JsonWriter writer;
  write_chord_segments_json(writer, chords);
  return writer.take();
}

}  // namespace kivo::core
