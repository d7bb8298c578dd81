// The analysis document of any result is one valid JSON object that reads back to the same
// values: every finite number exactly, every non-finite one as null, every text unchanged.

#include <nlohmann/json.hpp>

#include <cmath>

#include "fuzz_support.hpp"
#include "kivo/core/analysis_document.hpp"

namespace {

using kivo::fuzz::ByteReader;
using kivo::fuzz::check;
using nlohmann::json;

// The first byte modulo 8 sets the length: a 10 gives two values, each taking eight more bytes.
// Used-up input gives an empty list.
std::vector<double> doubles(ByteReader& in) {
  std::vector<double> values(in.byte() % 8);
  for (double& v : values) v = in.any_double();
  return values;
}

// Reads the fields in one fixed order from a single stream, so moving, adding or dropping a read
// changes what the later bytes mean and what a saved input reproduces. Once the input is used up,
// the remaining counts are zero and the remaining texts empty.
kivo::core::PipelineResult result_from(ByteReader& in) {
  kivo::core::PipelineResult result;
  result.bpm = in.any_double();
  result.beat_times = doubles(in);
  result.downbeat_times = doubles(in);
  // Braces evaluate their elements from left to right, so the text and the two numbers take their
  // bytes in that order; plain function arguments would not promise it.
  for (int n = in.byte() % 5; n > 0; --n) result.chords.push_back({in.text(8), in.any_double(), in.any_double()});
  for (int n = in.byte() % 4; n > 0; --n) {
    kivo::analysis::KeyCandidate candidate;
    candidate.root = in.text(3);
    candidate.root_pc = in.byte();
    candidate.scale = in.text(12);
    candidate.score = in.any_double();
    candidate.chroma_score = in.any_double();
    candidate.tonal_score = in.any_double();
    candidate.practice_score = in.any_double();
    candidate.confidence = in.any_double();
    candidate.family = in.text(6);
    result.key.results.push_back(std::move(candidate));
  }
  result.key.primary = in.text(16);
  // An odd byte gives a secondary key; an even one, or used-up input, leaves it absent, so both
  // forms of the document are reached.
  if (in.byte() % 2 == 1) result.key.secondary = in.text(16);
  for (int n = in.byte() % 4; n > 0; --n) result.key.relatives.push_back({in.text(3), in.text(12)});
  for (int n = in.byte() % 7; n > 0; --n) result.stage_timings.push_back({in.text(10), in.any_double()});
  return result;
}

// The finite test must come first: NaN is unequal even to itself, so the last comparison could not
// hold for it. The type is checked before get, which throws on a value that is not a number.
void check_number(const json& value, double expected) {
  if (!std::isfinite(expected)) return check(value.is_null(), "a non-finite number not written as null");
  check(value.is_number(), "a number not written as a number");
  check(value.get<double>() == expected, "a number that does not read back exactly");
}

// The lengths are compared first so that the loop indexes only elements that exist.
void check_numbers(const json& values, const std::vector<double>& expected) {
  check(values.is_array() && values.size() == expected.size(), "a list of numbers of another length");
  for (std::size_t i = 0; i < expected.size(); ++i) check_number(values[i], expected[i]);
}

void check_text(const json& value, const std::string& expected) {
  check(value.is_string() && value.get<std::string>() == expected, "a text that does not read back unchanged");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader in({data, size});
  const auto result = result_from(in);
  const std::string text = kivo::core::analysis_to_json(result);

  // Malformed text makes parse throw; catching it here reports the broken rule by name instead of
  // ending in an uncaught exception.
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::exception&) {
    kivo::fuzz::fail("the document is not valid JSON");
  }
  // The six are bpm, beat_times, downbeat_times, chords, key and stage_timings. A new member needs
  // this count raised and a comparison of its own below.
  check(doc.is_object() && doc.size() == 6, "the document does not have its six members");
  check_number(doc["bpm"], result.bpm);
  check_numbers(doc["beat_times"], result.beat_times);
  check_numbers(doc["downbeat_times"], result.downbeat_times);
  check(doc["chords"].size() == result.chords.size(), "chords lost");
  for (std::size_t i = 0; i < result.chords.size(); ++i) {
    check_text(doc["chords"][i]["chord"], result.chords[i].chord);
    check_number(doc["chords"][i]["start"], result.chords[i].start);
    check_number(doc["chords"][i]["end"], result.chords[i].end);
  }
  const json& key = doc["key"];
  check(key["results"].size() == result.key.results.size(), "key candidates lost");
  for (std::size_t i = 0; i < result.key.results.size(); ++i) {
    const auto& c = result.key.results[i];
    const json& r = key["results"][i];
    check_text(r["root"], c.root);
    // The value came from a raw byte, so anything from 0 to 255 must come back, and as an integer:
    // 7 passes, 7.0 does not.
    check(r["root_pc"].is_number_integer() && r["root_pc"].get<int>() == c.root_pc, "root_pc changed");
    check_text(r["scale"], c.scale);
    check_text(r["family"], c.family);
    check_number(r["score"], c.score);
    check_number(r["chroma_score"], c.chroma_score);
    check_number(r["tonal_score"], c.tonal_score);
    check_number(r["practice_score"], c.practice_score);
    check_number(r["confidence"], c.confidence);
  }
  check_text(key["primary"], result.key.primary);
  if (result.key.secondary) {
    check_text(key["secondary"], *result.key.secondary);
  } else {
    check(key["secondary"].is_null(), "a missing secondary key not written as null");
  }
  check(key["relatives"].size() == result.key.relatives.size(), "relative keys lost");
  check(doc["stage_timings"].size() == result.stage_timings.size(), "stage timings lost");
  // Each timing is an array, with the name at index 0 and the seconds at index 1.
  for (std::size_t i = 0; i < result.stage_timings.size(); ++i) {
    check_text(doc["stage_timings"][i][0], result.stage_timings[i].name);
    check_number(doc["stage_timings"][i][1], result.stage_timings[i].seconds);
  }
  // Compares parsed values, so spacing in the text plays no part. Non-finite times are null on
  // both sides and compare equal, which raw NaNs would not.
  check(json::parse(kivo::core::chords_to_json(result.chords)) == doc["chords"],
        "the chord list differs from the document's chords");
  return 0;
}
