/*
 * Pins the JSON text that a pipeline result and a chord list turn into, character for character.
 * One fixed result is compared as a whole, and the edge cases each change one part of it and look
 * for the fragment that part should give. Key order, number format and null handling are thus all
 * covered, and a deliberate change of the format has to be made here too.
 */
#include "kivo/core/analysis_document.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace kivo::core {
namespace {

// Holds values that are easy to write wrongly: a whole number that must keep its ".0", a tiny one
// in exponent form, a chord name with a "#", and a NaN. The downbeats and the secondary key are
// left unset on purpose.
PipelineResult fixed_result() {
  PipelineResult result;
  result.bpm = 120.0;
  result.beat_times = {0.5, 1.0, 1.5};
  result.chords = {{"Am", 0.0, 1.92}, {"F", 1.92, 3.84}, {"C#m7", 3.84, 4.0}};
  result.key.results = {
      {"A", 9, "Aeolian", 0.8123, 0.75, 1e-7, 2.0, 87.5, "minor"},
      {"C", 0, "Ionian", std::numeric_limits<double>::quiet_NaN(), 0.5, 0.25, 0.0, 12.5, "major"},
  };
  result.key.primary = "A Aeolian";
  result.key.relatives = {{"C", "Ionian"}};
  // The expected text has no trace of this row: the matrix does not belong in the JSON.
  result.beat_chroma = {analysis::BeatChromaRow{1.0}};
  result.stage_timings = {{"beats", 1.25}, {"chords", 0.84}, {"key", 0.0}};
  return result;
}

TEST(AnalysisDocument, FixedResultGivesTheExactText) {
  // The NaN score comes out as null, the unset secondary key as null and the unset downbeats as an
  // empty array. Stage timings are pairs in an array, which keeps their order.
  EXPECT_EQ(analysis_to_json(fixed_result()),
            R"({"bpm":120.0,"beat_times":[0.5,1.0,1.5],"downbeat_times":[],)"
            R"("chords":[{"start":0.0,"end":1.92,"chord":"Am"},{"start":1.92,"end":3.84,"chord":"F"},)"
            R"({"start":3.84,"end":4.0,"chord":"C#m7"}],)"
            R"("key":{"results":[)"
            R"({"root":"A","root_pc":9,"scale":"Aeolian","score":0.8123,"chroma_score":0.75,)"
            R"("tonal_score":1e-7,"practice_score":2.0,"confidence":87.5,"family":"minor"},)"
            R"({"root":"C","root_pc":0,"scale":"Ionian","score":null,"chroma_score":0.5,)"
            R"("tonal_score":0.25,"practice_score":0.0,"confidence":12.5,"family":"major"}],)"
            R"("primary":"A Aeolian","secondary":null,"relatives":[{"root":"C","scale":"Ionian"}]},)"
            R"("stage_timings":[["beats",1.25],["chords",0.84],["key",0.0]]})");
}

TEST(AnalysisDocument, EdgeValues) {
  const struct {
    const char* name;
    // Each change gets its own fresh fixed_result, so the cases do not affect one another.
    void (*change)(PipelineResult&);
    // The fragments include neighbouring punctuation or keys, so a right value in the wrong place
    // is not accepted.
    const char* fragment;
  } cases[] = {
      {"tempo NaN", [](PipelineResult& r) { r.bpm = std::numeric_limits<double>::quiet_NaN(); }, R"({"bpm":null,)"},
      {"secondary key", [](PipelineResult& r) { r.key.secondary = "C Ionian"; }, R"("secondary":"C Ionian",)"},
      {"no chords", [](PipelineResult& r) { r.chords.clear(); }, R"("downbeat_times":[],"chords":[],"key":)"},
      {"infinite duration",
       [](PipelineResult& r) {
         r.stage_timings = {{"key", std::numeric_limits<double>::infinity()}};
       },
       R"("stage_timings":[["key",null]]})"},
      {"empty key", [](PipelineResult& r) { r.key = {}; },
       R"("key":{"results":[],"primary":"","secondary":null,"relatives":[]},)"},
  };
  for (const auto& c : cases) {
    auto result = fixed_result();
    c.change(result);
    const auto text = analysis_to_json(result);
    // The case name and the full text are printed on failure, as the fragment alone would not show
    // what came out instead.
    EXPECT_NE(text.find(c.fragment), std::string::npos) << c.name << ": " << text;
  }
}

TEST(ChordListJson, IsTheSegmentArrayAlone) {
  // No chords give an empty array rather than null or an empty string.
  EXPECT_EQ(chords_to_json({}), "[]");
  const std::vector<analysis::ChordEvent> chords = {{"Am", 0.0, 1.92}, {"F", 1.92, 3.84}};
  EXPECT_EQ(chords_to_json(chords), R"([{"start":0.0,"end":1.92,"chord":"Am"},{"start":1.92,"end":3.84,"chord":"F"}])");
  // The no-chord label "N" is written like any other chord, so its time span is kept.
  const std::vector<analysis::ChordEvent> no_chord = {{"N", 0.0, 2.0}};
  EXPECT_EQ(chords_to_json(no_chord), R"([{"start":0.0,"end":2.0,"chord":"N"}])");
}

}  // namespace
}  // namespace kivo::core
