// Key candidates scored against note profiles, the shared scores, ordering, confidences and
// relatives.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kivo/analysis/key_detection.hpp"

namespace kivo::analysis {
namespace {

std::string describe(const KeyCandidate& candidate) { return candidate.root + " " + candidate.scale; }

PitchProfile profile_on(std::initializer_list<std::pair<int, double>> weights) {
  PitchProfile profile{};
  for (const auto& [pc, weight] : weights) profile[pc] = weight;
  return profile;
}

TEST(NoteProfiles, CountOnlyTheNotesThatQualify) {
  const std::vector<Note> notes = {
      {0.0, 1.0, 0.5f, 60},   // C4, 1 s
      {0.0, 0.08, 0.9f, 64},  // E4 of exactly 0.08 s: too short for the note profile
      {2.0, 2.5, 0.0f, 67},   // G4 of amplitude 0 still counts
      {3.0, 4.0, -0.1f, 62},  // negative amplitude: left out of the note profile
      {0.0, 1.0, 0.5f, 36},   // C2, bass
      {0.0, 1.0, 0.5f, 55},   // G3, the highest bass pitch
      {0.0, 1.0, 0.5f, 56},   // G#3, not bass
      {5.0, 5.0, 0.5f, 40},   // no duration: not bass
  };
  const PitchProfile notes_profile = note_profile_from_notes(notes);
  // C: 1 (C4) + 1 (C2); G: 0.5 (G4) + 1 (G3); G#: 1; E2 and D4 left out.
  const double total = 2.0 + 1.5 + 1.0;
  EXPECT_DOUBLE_EQ(notes_profile[0], 2.0 / total);
  EXPECT_DOUBLE_EQ(notes_profile[7], 1.5 / total);
  EXPECT_DOUBLE_EQ(notes_profile[8], 1.0 / total);
  EXPECT_EQ(notes_profile[4], 0.0);
  EXPECT_EQ(notes_profile[2], 0.0);

  const PitchProfile bass = bass_profile_from_notes(notes);
  EXPECT_DOUBLE_EQ(bass[0], 0.5);
  EXPECT_DOUBLE_EQ(bass[7], 0.5);
  EXPECT_EQ(bass[8], 0.0);
  EXPECT_EQ(bass[4], 0.0);

  EXPECT_EQ(note_profile_from_notes({}), PitchProfile{});
  EXPECT_EQ(bass_profile_from_notes({}), PitchProfile{});
}

TEST(KeyCandidatesAll, FlatProfileFollowsTheModeTieBreakAndGenerationOrder) {
  const auto candidates = key_candidates_all(PitchProfile{}, std::nullopt, {});
  ASSERT_EQ(candidates.size(), 132u);
  // Equal scores within a mode keep the tonic order; the modes follow kScaleTable.
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    EXPECT_EQ(candidates[i].scale, theory::kScaleTable[i / 12].name) << i;
    EXPECT_EQ(candidates[i].root_pc, i % 12) << i;
  }
  EXPECT_EQ(describe(candidates[0]), "C Minor");
  EXPECT_EQ(candidates[0].family, "Minor");
  EXPECT_EQ(candidates[0].confidence, 100.0);
  EXPECT_EQ(candidates[11].confidence, 100.0);
  EXPECT_EQ(candidates[12].confidence, 90.9);  // Harmonic Minor: 10/11 of Minor's tie-break
  EXPECT_EQ(candidates[48].family, "Hidjaz");
  EXPECT_EQ(candidates[72].family, "Major");  // Peiraiotikos
}

TEST(KeyCandidatesAll, MajorProfileStressingTonicAndFifthFindsTheMajorKey) {
  PitchProfile profile = profile_on({{0, 3}, {2, 1}, {4, 1}, {5, 1}, {7, 2}, {9, 1}, {11, 1}});
  for (double& value : profile) value /= 10.0;
  const auto candidates = key_candidates_all(profile, std::nullopt, {});
  EXPECT_EQ(describe(candidates[0]), "C Major");
  EXPECT_EQ(candidates[0].family, "Major");
  EXPECT_EQ(candidates[0].confidence, 100.0);
  EXPECT_LT(candidates[1].confidence, 100.0);
  // Without chords the chord-based parts are reported as 0.
  EXPECT_EQ(candidates[0].tonal_score, 0.0);
  EXPECT_EQ(candidates[0].practice_score, 0.0);
}

TEST(KeyCandidatesAll, SameNoteSetBonusIsGivenOnceFromTheRootWeight) {
  // All seven notes of C major alike: C Major, A Minor and E Ousak score the same, A Minor first
  // by the mode tie-break. A bass on C gives C Major (two partners in the top eight) one bonus.
  PitchProfile profile{};
  for (int pc : {0, 2, 4, 5, 7, 9, 11}) profile[pc] = 1.0 / 7.0;
  const auto plain = key_candidates_all(profile, std::nullopt, {});
  ASSERT_EQ(describe(plain[0]), "A Minor");
  ASSERT_EQ(describe(plain[1]), "E Ousak");
  ASSERT_EQ(describe(plain[2]), "C Major");

  const auto with_bass = key_candidates_all(profile, profile_on({{0, 1.0}}), {});
  ASSERT_EQ(describe(with_bass[0]), "C Major");
  // W[C] = 0.5 * 0 (no chords) + 0.5 * 1.
  EXPECT_DOUBLE_EQ(with_bass[0].score, with_bass[0].chroma_score + 2 * 0.001 / 11 + 0.15 * 0.5);
  EXPECT_EQ(describe(with_bass[1]), "A Minor");
  EXPECT_DOUBLE_EQ(with_bass[1].score, plain[0].score);
}

TEST(KeyCandidatesAll, ChordRootsFeedTheBonusWithoutABassProfile) {
  PitchProfile profile{};
  for (int pc : {0, 2, 4, 5, 7, 9, 11}) profile[pc] = 1.0 / 7.0;
  const std::vector<ChordEvent> chords = {{"C", 0, 3}, {"G7", 3, 4}};
  const auto candidates = key_candidates_all(profile, std::nullopt, chords);
  ASSERT_EQ(describe(candidates[0]), "C Major");
  EXPECT_DOUBLE_EQ(candidates[0].score, candidates[0].chroma_score + 2 * 0.001 / 11 + 0.15 * 0.75);
  EXPECT_DOUBLE_EQ(candidates[0].tonal_score, 0.75);
  EXPECT_DOUBLE_EQ(candidates[0].practice_score, 1.0);
}

TEST(ModeChordFit, WeighsPrimaryAndSecondaryEntriesByExactFamily) {
  const std::vector<ChordEvent> chords = {
      {"C", 0, 2},     // primary
      {"G7", 2, 3},    // the dominant entry on the fifth
      {"Em", 3, 4},    // secondary
      {"C#", 4, 5},    // not in the table: time only
      {"C5", 5, 6},    // family Other: ignored
      {"", 6, 7},      // no root: ignored
      {"Bdim", 7, 8},  // secondary diminished
  };
  EXPECT_DOUBLE_EQ(mode_chord_fit(chords, 0, "Major"), (2 + 1 + 0.5 + 0.5) / 6.0);
  EXPECT_EQ(mode_chord_fit(chords, 0, "Bogus"), 0.0);
  EXPECT_EQ(mode_chord_fit({}, 0, "Major"), 0.0);
  // In A Minor the table lists a major chord on G, which a G7 does not match exactly.
  EXPECT_DOUBLE_EQ(mode_chord_fit(std::vector<ChordEvent>{{"Am", 0, 1}, {"G7", 1, 2}}, 9, "Minor"), 0.5);

  // Chords with a root: everything but "" (C5 counts), 7 s; on C: C and C5.
  EXPECT_DOUBLE_EQ(tonic_root_share(chords, 0), 3.0 / 7.0);
  EXPECT_EQ(tonic_root_share(std::vector<ChordEvent>{{"N", 0, 4}}, 0), 0.0);
}

TEST(RelatedKeys, ListTheKeysWithTheSameNotesInTableOrder) {
  struct Case {
    std::uint8_t tonic;
    const char* mode;
    std::vector<RelativeKey> expected;
  };
  const std::vector<Case> cases = {
      {0, "Major", {{"A", "Minor"}, {"E", "Ousak"}}},
      {9, "Minor", {{"E", "Ousak"}, {"C", "Major"}}},
      {4, "Hidjaz", {{"A", "Harmonic Minor"}, {"D", "Nikriz"}}},
      {11, "Minor", {{"F#", "Ousak"}, {"D", "Major"}}},
      {12, "Major", {{"A", "Minor"}, {"E", "Ousak"}}},  // taken modulo 12
      {0, "Bogus", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(related_keys(c.tonic, c.mode), c.expected) << c.mode;
}

TEST(SortKeyCandidates, MovesAheadOnlyOnAStrictlyGreaterScore) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<KeyCandidate> list;
  for (const auto& [name, score] : std::vector<std::pair<const char*, double>>{
           {"a", 1.0}, {"b", 3.0}, {"c", nan}, {"d", 2.0}, {"e", 3.0}, {"f", 2.0}}) {
    KeyCandidate candidate;
    candidate.root = name;
    candidate.score = score;
    list.push_back(candidate);
  }
  sort_key_candidates(list);
  std::string order;
  for (const auto& candidate : list) order += candidate.root;
  // b passes a; the NaN passes nothing and nothing passes it; e passes d, f stays behind d.
  EXPECT_EQ(order, "bacedf");

  EXPECT_EQ(take_key_candidates(list, 2).size(), 2u);
  EXPECT_EQ(take_key_candidates(list, 10).size(), 6u);
}

TEST(KeyConfidences, PercentOfTheFirstScoreWithOneDecimalHalvesAwayFromZero) {
  const auto with_scores = [](std::vector<double> scores) {
    std::vector<KeyCandidate> list(scores.size());
    for (std::size_t i = 0; i < scores.size(); ++i) list[i].score = scores[i];
    assign_key_confidences(list);
    std::vector<double> confidences;
    for (const auto& candidate : list) confidences.push_back(candidate.confidence);
    return confidences;
  };
  EXPECT_EQ(with_scores({100, 87.46, 0.25, -5}), (std::vector<double>{100, 87.5, 0.3, -5}));
  EXPECT_EQ(with_scores({0, -1}), (std::vector<double>{0, 0}));
  EXPECT_EQ(with_scores({-2, -1}), (std::vector<double>{0, 0}));
}

TEST(KeyLabel, RoundsTheConfidenceHalfToEven) {
  struct Case {
    double confidence;
    const char* expected;
  };
  for (const auto& c : std::vector<Case>{{100, "A (Minor) \u2014 100%"},
                                         {87.4, "A (Minor) \u2014 87%"},
                                         {86.5, "A (Minor) \u2014 86%"},
                                         {87.5, "A (Minor) \u2014 88%"},
                                         {0, "A (Minor) \u2014 0%"}}) {
    KeyCandidate candidate;
    candidate.root = "A";
    candidate.scale = "Minor";
    candidate.confidence = c.confidence;
    EXPECT_EQ(key_label(candidate), c.expected) << c.confidence;
  }
}

}  // namespace
}  // namespace kivo::analysis
