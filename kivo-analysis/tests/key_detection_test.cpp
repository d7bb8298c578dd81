// Whole-song key detection scenarios, the chord simplification in a key and the choice between
// related modes.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "audio_fixtures.hpp"
#include "kivo/analysis/key_detection.hpp"
#include "kivo/log/capture.hpp"

namespace kivo::analysis {
namespace {

using Chords = std::vector<ChordEvent>;

// "root scale confidence" per result, e.g. "B Minor 100".
std::vector<std::string> describe(const std::vector<KeyCandidate>& results) {
  std::vector<std::string> lines;
  // The confidence prints in its shortest form, so 100.0 appears as "100" and 91.6 as "91.6".
  for (const auto& r : results) lines.push_back(fmt::format("{} {} {}", r.root, r.scale, r.confidence));
  return lines;
}

std::string describe(const Chords& chords) {
  std::string text;
  // An empty list gives an empty string, while a chord with an empty label still shows its times,
  // as in "@0-1.2".
  for (const auto& c : chords) text += fmt::format("{}{}@{}-{}", text.empty() ? "" : " ", c.chord, c.start, c.end);
  return text;
}

// A chord in a sequence of equally long chords.
Chords sequence(std::initializer_list<const char*> labels, double seconds) {
  Chords chords;
  // The running time is both the end of one chord and the start of the next, so neighbours meet
  // exactly, without gaps from rounding.
  double t = 0;
  for (const char* label : labels) {
    chords.push_back({label, t, t + seconds});
    t += seconds;
  }
  return chords;
}

// Runs the whole detection on each case and compares the ranked keys, the two labels, the
// relatives and, where given, the simplified chords. The bass profile is absent throughout, so
// results depend on the chords, the note profile and the audio alone.
TEST(DetectKeyRefined, Scenarios) {
  struct Case {
    const char* name;
    Chords chords;
    // Absent and all-zero differ: without a profile the key comes from the chords, and an empty
    // chord list then gives B Minor, while a zero profile is ranked itself and gives C Minor.
    std::optional<PitchProfile> notes;
    // Mono samples, empty where the audio plays no part. The one case that has them passes 3 *
    // 22050 samples for a chord lasting 3 s, so the lengths match at 22,050 Hz.
    std::vector<float> audio;
    std::vector<std::string> results;
    std::string primary;
    std::optional<std::string> secondary;
    std::vector<RelativeKey> relatives;
    // No value means the chords are not compared; an empty string demands that the returned list
    // is empty.
    std::optional<std::string> refined;
  };
  // The labels round the confidences to whole percent, so 91.6 becomes 92% and 78.7 becomes 79%.
  // In the case that turns E Hidjaz into A Harmonic Minor, the relatives expected are still those
  // of E Hidjaz, since only the first result and its label change.
  const std::vector<Case> cases = {
      {"no chords: a flat chord chroma puts the tonic on B",
       {},
       std::nullopt,
       {},
       {"B Minor 100", "B Harmonic Minor 100", "B Niavent 100"},
       "B (Minor) \u2014 100%",
       "B (Harmonic Minor) \u2014 100%",
       {{"F#", "Ousak"}, {"D", "Major"}},
       ""},
      {"only no-chord markers are dropped like no chords",
       {{"N", 0, 2}, {"X", 2, 4}, {"NC", 4, 6}},
       std::nullopt,
       {},
       {"B Minor 100", "B Harmonic Minor 100", "B Niavent 100"},
       "B (Minor) \u2014 100%",
       "B (Harmonic Minor) \u2014 100%",
       {{"F#", "Ousak"}, {"D", "Major"}},
       ""},
      {"plain major song",
       sequence({"C", "F", "G", "C"}, 2),
       std::nullopt,
       {},
       {"C Major 100", "C Huzam 91.6", "C Peiraiotikos 77.2"},
       "C (Major) \u2014 100%",
       "C (Huzam) \u2014 92%",
       {{"A", "Minor"}, {"E", "Ousak"}},
       "C@0-2 F@2-4 G@4-6 C@6-8"},
      {"plain minor song",
       sequence({"Am", "Dm", "Em", "Am"}, 2),
       std::nullopt,
       {},
       {"A Minor 100", "A Ousak 85.1", "A Sabah 79"},
       "A (Minor) \u2014 100%",
       "A (Ousak) \u2014 85%",
       {{"E", "Ousak"}, {"C", "Major"}},
       std::nullopt},
      {"a major dominant makes the minor song harmonic",
       sequence({"Am", "Dm", "E", "Am"}, 2),
       std::nullopt,
       {},
       {"A Harmonic Minor 100", "A Ousak 78.7", "A Minor 73.4"},
       "A (Harmonic Minor) \u2014 100%",
       "A (Ousak) \u2014 79%",
       {{"D", "Nikriz"}, {"E", "Hidjaz"}},
       std::nullopt},
      {"Hidjaz on E that ends on A minor is A harmonic minor",
       {{"E", 0, 4}, {"F", 4, 5}, {"E", 5, 7}, {"Am", 7, 8.5}},
       std::nullopt,
       {},
       {"A Harmonic Minor 100", "E Hidjazkar 100"},
       "A (Harmonic Minor) \u2014 100%",
       "E (Hidjazkar) \u2014 100%",
       {{"A", "Harmonic Minor"}, {"D", "Nikriz"}},
       std::nullopt},
      {"Hidjaz whose last long chord is not A minor stays",
       {{"E", 0, 4}, {"F", 4, 5}, {"E", 5, 7}, {"Am", 7, 8.5}, {"E", 8.5, 10}},
       std::nullopt,
       {},
       {"E Hidjaz 100", "E Hidjazkar 100"},
       "E (Hidjaz) \u2014 100%",
       "E (Hidjazkar) \u2014 100%",
       {{"A", "Harmonic Minor"}, {"D", "Nikriz"}},
       std::nullopt},
      {"the key simplifies the chords: a passing chord goes, a seventh becomes its triad",
       {{"C", 0, 2}, {"C#", 2, 2.3}, {"F", 2.3, 4}, {"G7", 4, 6}, {"C", 6, 8}},
       std::nullopt,
       {},
       {"C Major 100", "C Huzam 91.6", "C Peiraiotikos 78.2"},
       "C (Major) \u2014 100%",
       "C (Huzam) \u2014 92%",
       {{"A", "Minor"}, {"E", "Ousak"}},
       "C@0-2.3 F@2.3-4 G@4-6 C@6-8"},
      {"a flat note profile ranks by the mode tie-break and never says Unknown",
       {},
       PitchProfile{},
       {},
       {"C Minor 100", "C# Minor 100", "D Minor 100"},
       "C (Minor) \u2014 100%",
       "C# (Minor) \u2014 100%",
       {{"G", "Ousak"}, {"D#", "Major"}},
       ""},
      {"the audio turns a C over a minor triad into Cm before the key is chosen",
       {{"C", 0, 3}},
       std::nullopt,
       fixtures::tones({60, 63, 67}, 3 * 22050),
       {"C Minor 100", "C Harmonic Minor 100", "C Niavent 100"},
       "C (Minor) \u2014 100%",
       "C (Harmonic Minor) \u2014 100%",
       {{"G", "Ousak"}, {"D#", "Major"}},
       "Cm@0-3"},
  };
  // The trace adds the case name to a failure, because the comparisons themselves don't show which
  // case they belong to.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const KeyResult result = detect_key_refined(c.chords, c.notes, std::nullopt, c.audio);
    EXPECT_EQ(describe(result.analysis.results), c.results);
    EXPECT_EQ(result.analysis.primary, c.primary);
    EXPECT_EQ(result.analysis.secondary, c.secondary);
    EXPECT_EQ(result.analysis.relatives, c.relatives);
    // Tells an unchecked case apart from one that expects an empty list.
    if (c.refined) {
      EXPECT_EQ(describe(result.chords), *c.refined);
    }
  }
}

// The switch from E Hidjaz to A Harmonic Minor has to update the pitch class (4 to 9) and the
// family along with the name, or the fields of the first result would describe two different keys.
TEST(DetectKeyRefined, RelabelledKeyTakesTheFamilyOfItsNewMode) {
  const KeyResult result =
      detect_key_refined(Chords{{"E", 0, 4}, {"F", 4, 5}, {"E", 5, 7}, {"Am", 7, 8.5}}, std::nullopt, std::nullopt, {});
  ASSERT_FALSE(result.analysis.results.empty());
  const KeyCandidate& top = result.analysis.results[0];
  EXPECT_EQ(top.root_pc, 9);
  EXPECT_EQ(top.family, "Minor");
  EXPECT_EQ(top.score, result.analysis.results[1].score);  // scores kept from E Hidjaz
}

// The chord path and the note profile path log the same two messages but different fields. Each
// run has a capture in its own scope, so a lookup for one path can't be satisfied by a record of
// the other.
TEST(DetectKeyRefined, LogsStartAndDoneOfEachPath) {
  {
    log::ScopedCapture capture;
    detect_key_refined(sequence({"N", "C", "F", "C"}, 1), std::nullopt, std::nullopt, std::vector<float>(100));
    const auto start = capture.find("analysis: detect_key_refined start");
    ASSERT_TRUE(start);
    EXPECT_EQ(start->target, "kivo_analysis::key_detection");
    EXPECT_EQ(start->level, log::Level::Info);
    EXPECT_EQ(start->field_value("engine"), "refinement");
    // The count is that of the input, so the "N" marker is included although it plays no part in
    // the key.
    EXPECT_EQ(start->field_value("chord_events"), "4");
    EXPECT_EQ(start->field_value("audio_samples"), "100");
    EXPECT_EQ(start->field_value("sr"), "22050");
    EXPECT_EQ(start->field_value("note_pc"), "false");
    const auto done = capture.find("analysis: detect_key_refined done");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->field_value("engine"), "refinement");
    EXPECT_EQ(done->field_value("tonic"), "C");
    EXPECT_EQ(done->field_value("mode"), "Major");
    EXPECT_EQ(done->field_value("primary"), "C (Major) \u2014 100%");
    // Only the presence of the time is checked, since its value changes from run to run.
    EXPECT_TRUE(done->field_value("elapsed_ms"));
    // The path field appears only when a note profile decides the key; the chord path reports
    // tonic and mode in its place.
    EXPECT_FALSE(done->field_value("path"));
  }
  {
    log::ScopedCapture capture;
    detect_key_refined({}, PitchProfile{}, std::nullopt, {});
    EXPECT_EQ(capture.find("analysis: detect_key_refined start")->field_value("note_pc"), "true");
    const auto done = capture.find("analysis: detect_key_refined done");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->field_value("path"), "note_pc");
    EXPECT_EQ(done->field_value("primary"), "C (Minor) \u2014 100%");
    EXPECT_TRUE(done->field_value("elapsed_ms"));
    // The note profile path names its key through the primary label alone.
    EXPECT_FALSE(done->field_value("tonic"));
  }
}

// Covers two rules. A seventh chord becomes its triad when the mode's table lists that triad on
// the same root. A chord is dropped, and the chord before it extended to its end, when it is
// shorter than half a second, lies outside the mode, has a root found nowhere else and is not
// first in the list.
TEST(SimplifyChordsInKey, CasesInCMajor) {
  struct Case {
    const char* name;
    Chords chords;
    std::string expected;
  };
  // In C major, G7 becomes G, but E7 stays because the chord listed on E is minor. C# from 2 to
  // 2.4 goes and C then runs to 2.4, whereas a C# lasting exactly 0.5 s stays. C#m shares its root
  // with C#, which is enough to keep both.
  const std::vector<Case> cases = {
      {"sevenths listed in the table lose their seventh", sequence({"G7", "Cmaj7", "Am7", "Dm7", "Bbm7"}, 1),
       "G@0-1 C@1-2 Am@2-3 Dm@3-4 Bbm7@4-5"},
      {"a half-diminished chord matches no entry; chords without a seventh are copied",
       sequence({"Bm7b5", "Csus4", "Db", "E7"}, 1), "Bm7b5@0-1 Csus4@1-2 Db@2-3 E7@3-4"},
      {"a short lone chord outside the mode joins the chord before it",
       {{"C", 0, 2}, {"C#", 2, 2.4}, {"F", 2.4, 4}},
       "C@0-2.4 F@2.4-4"},
      {"the same chord first in the list is kept", {{"C#", 0, 0.4}, {"C", 0.4, 2}}, "C#@0-0.4 C@0.4-2"},
      {"a passing chord whose root occurs twice is kept",
       {{"C", 0, 2}, {"C#", 2, 2.4}, {"F", 2.4, 4}, {"C#m", 4, 6}},
       "C@0-2 C#@2-2.4 F@2.4-4 C#m@4-6"},
      {"half a second is not short", {{"C", 0, 2}, {"C#", 2, 2.5}}, "C@0-2 C#@2-2.5"},
      {"chords without a root are copied and may absorb a passing chord",
       {{"", 0, 1}, {"C#", 1, 1.2}, {"N", 1.2, 2}},
       "@0-1.2 N@1.2-2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The times are compared along with the names, so a gap left by a dropped chord would show.
    EXPECT_EQ(describe(simplify_chords_in_key(c.chords, 0, "Major")), c.expected);
  }
  // C minor lists a major chord on the flat seventh: Bb7 becomes A# (sharp names), Bbm7 stays.
  EXPECT_EQ(describe(simplify_chords_in_key(sequence({"Bbm7", "Bb7"}, 1), 0, "Minor")), "Bbm7@0-1 A#@1-2");
  // An unknown mode has an empty table: sevenths stay, short lone chords still go.
  EXPECT_EQ(describe(simplify_chords_in_key(Chords{{"G7", 0, 1}, {"D", 1, 1.2}}, 0, "Bogus")), "G7@0-1.2");
}

// Hidjaz or Hidjazkar and the minor mode a fourth above share their notes, so the closing chord
// picks between them: E (4) goes to A (4 + 5 = 9), and B (11) goes to F# ((11 + 7) mod 12 = 6). A
// chord qualifies from a length of 1 s if it is major, minor or a seventh; markers, diminished
// chords and shorter ones are passed over.
TEST(CorrectRelatedMode, OnlyTheLastQualifyingChordDecides) {
  const auto candidate = [](std::uint8_t pc, const char* root, const char* scale, double score) {
    KeyCandidate c;
    c.root = root;
    c.root_pc = pc;
    c.scale = scale;
    c.score = score;
    // Confidence equals score here, so the described results also show which candidate's numbers
    // ended up in which place.
    c.confidence = score;
    // Converting the literal to a string compares the text; comparing two char pointers would
    // compare addresses.
    c.family = scale == std::string("Harmonic Minor") || scale == std::string("Niavent") ? "Minor" : "Hidjaz";
    return c;
  };
  struct Case {
    const char* name;
    std::vector<KeyCandidate> results;
    Chords chords;
    std::vector<std::string> expected;
  };
  // In the Niavent case the search from the end skips A (0.9 s), G#dim and "N" before it reaches
  // F#. In the case with three results the existing A Harmonic Minor keeps its own 80 and E Hidjaz
  // moves to third place with its 100.
  const std::vector<Case> cases = {
      {"Hidjaz on E with a last A minor moves to A harmonic minor, keeping its scores",
       {candidate(4, "E", "Hidjaz", 100), candidate(4, "E", "Hidjazkar", 90)},
       {{"Am", 0, 1}},
       {"A Harmonic Minor 100", "E Hidjazkar 90"}},
      {"the new key already among the results changes places with the first",
       {candidate(4, "E", "Hidjaz", 100), candidate(4, "E", "Hidjazkar", 90), candidate(9, "A", "Harmonic Minor", 80)},
       {{"Am7", 0, 3}},
       {"A Harmonic Minor 80", "E Hidjazkar 90", "E Hidjaz 100"}},
      {"harmonic minor on A with a last E7 moves to E Hidjaz",
       {candidate(9, "A", "Harmonic Minor", 100)},
       {{"E7", 0, 2}},
       {"E Hidjaz 100"}},
      {"Niavent on B with a last F# moves to F# Hidjazkar",
       {candidate(11, "B", "Niavent", 100)},
       {{"F#", 0, 2}, {"N", 2, 9}, {"G#dim", 9, 12}, {"A", 12, 12.9}},
       {"F# Hidjazkar 100"}},
      {"an earlier A minor does not count when a later chord qualifies",
       {candidate(4, "E", "Hidjaz", 100)},
       {{"Am", 0, 4}, {"E", 4, 5}},
       {"E Hidjaz 100"}},
      {"a major chord is not the wanted minor chord",
       {candidate(4, "E", "Hidjaz", 100)},
       {{"A", 0, 4}},
       {"E Hidjaz 100"}},
      {"a minor chord is not the wanted dominant",
       {candidate(9, "A", "Harmonic Minor", 100)},
       {{"Em", 0, 4}},
       {"A Harmonic Minor 100"}},
      {"no qualifying chord at all", {candidate(4, "E", "Hidjaz", 100)}, {{"Am", 0, 0.9}}, {"E Hidjaz 100"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyAnalysis analysis;
    analysis.results = c.results;
    // Placeholder labels reveal whether the function wrote to them.
    analysis.primary = "before";
    analysis.secondary = "second";
    correct_related_mode(analysis, c.chords);
    EXPECT_EQ(describe(analysis.results), c.expected);
    // A case that expects its own input back must also leave the primary label alone; otherwise
    // the label has to be rebuilt from the new first result.
    const bool changed = c.expected != describe(c.results);
    EXPECT_EQ(analysis.primary, changed ? key_label(analysis.results[0]) : "before");
    // The second label stays as it was even when the first result is replaced.
    EXPECT_EQ(analysis.secondary, "second");
  }
  // A qualifying chord with no results must not lead to a read of the first element.
  KeyAnalysis empty;
  correct_related_mode(empty, Chords{{"Am", 0, 4}});
  EXPECT_TRUE(empty.results.empty());
}

}  // namespace
}  // namespace kivo::analysis
