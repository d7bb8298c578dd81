/*
 * Pins the scale and chord tables to values written out a second time here, so a change to either
 * has to be made in both places. Further tests check that the tables agree with each other: family
 * lists against scales, and chord roots against degrees. The name lookups are tested for exact
 * matching and for their fallback on unknown names.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kivo/theory/scales.hpp"

namespace kivo::theory {
namespace {

// The chord tables written out as text ("P Major 0"), so that a table typo shows as a diff.
std::string describe(std::span<const ModeChord> chords) {
  // Indexed by the numeric value of ChordFamily, so the names must stay in the order of that enum.
  static constexpr const char* kFamilies[] = {"Major", "Minor", "Dominant", "Diminished", "Other"};
  std::string text;
  for (const auto& chord : chords) {
    if (!text.empty()) text += "; ";
    text += chord.tier == ChordTier::Primary ? "P " : "S ";
    text += kFamilies[static_cast<int>(chord.family)];
    text += " " + std::to_string(chord.semitones);
  }
  return text;
}

TEST(ScaleTable, OrderDegreesAndFamilies) {
  struct Case {
    const char* name;
    std::array<std::uint8_t, 7> degrees;
    const char* family;
  };
  // Degrees are semitones above the root. The family can't be worked out from the first steps:
  // Peiraiotikos begins 0, 1, 4 like Hidjaz, yet belongs to Major.
  const Case cases[] = {
      {"Minor", {0, 2, 3, 5, 7, 8, 10}, "Minor"},        {"Harmonic Minor", {0, 2, 3, 5, 7, 8, 11}, "Minor"},
      {"Niavent", {0, 2, 3, 6, 7, 8, 11}, "Minor"},      {"Nikriz", {0, 2, 3, 6, 7, 9, 10}, "Minor"},
      {"Hidjaz", {0, 1, 4, 5, 7, 8, 10}, "Hidjaz"},      {"Hidjazkar", {0, 1, 4, 5, 7, 8, 11}, "Hidjaz"},
      {"Peiraiotikos", {0, 1, 4, 6, 7, 8, 11}, "Major"}, {"Ousak", {0, 1, 3, 5, 7, 8, 10}, "Minor"},
      {"Sabah", {0, 2, 3, 4, 7, 8, 10}, "Minor"},        {"Major", {0, 2, 4, 5, 7, 9, 11}, "Major"},
      {"Huzam", {0, 3, 4, 5, 7, 9, 11}, "Major"},
  };
  // Must stop the test on a mismatch, since the loop runs over kScaleTable and would read past the
  // end of a shorter cases array.
  ASSERT_EQ(std::size(cases), kScaleTable.size());
  for (std::size_t i = 0; i < kScaleTable.size(); ++i) {
    EXPECT_EQ(kScaleTable[i].name, cases[i].name) << i;
    EXPECT_EQ(kScaleTable[i].degrees, cases[i].degrees) << i;
    std::string family;
    fmt_mode_family(mode_family(cases[i].name), family);
    EXPECT_EQ(family, cases[i].family) << cases[i].name;
    // The family is held in the table and also looked up by name; both routes must agree.
    EXPECT_EQ(kScaleTable[i].family, mode_family(cases[i].name)) << cases[i].name;
  }
}

TEST(ScaleTable, FamilyMemberListsCoverEveryScaleOnceWithItsFamily) {
  // Collects the names from the three lists, duplicates included, for the comparison at the end.
  std::vector<std::string_view> seen;
  auto check = [&](std::span<const std::string_view> members, ModeFamily family) {
    for (auto name : members) {
      EXPECT_EQ(mode_family(name), family) << name;
      seen.push_back(name);
    }
  };
  check(kMajorFamilyScales, ModeFamily::Major);
  check(kMinorFamilyScales, ModeFamily::Minor);
  check(kHidjazFamilyScales, ModeFamily::Hidjaz);
  EXPECT_EQ(kMajorFamilyScales, (std::array<std::string_view, 3>{"Major", "Huzam", "Peiraiotikos"}));
  EXPECT_EQ(kMinorFamilyScales[0], "Minor");
  EXPECT_EQ(kMinorFamilyScales[5], "Sabah");
  std::ranges::sort(seen);
  std::vector<std::string_view> all;
  for (const auto& scale : kScaleTable) all.push_back(scale.name);
  std::ranges::sort(all);
  // Comparing sorted lists rather than sets also catches a scale listed twice. The counts are 3 +
  // 6 + 2 = 11 scales.
  EXPECT_EQ(seen, all);
}

TEST(ModeChordTable, EveryScaleAsStored) {
  struct Case {
    const char* name;
    const char* chords;
  };
  // The number is the chord root in semitones above the scale root. A root may occur twice, as
  // with "P Major 7; P Dominant 7", so it does not identify an entry. Order counts too, because
  // the whole text is compared.
  const Case cases[] = {
      {"Major", "P Major 0; P Major 5; P Major 7; P Dominant 7; S Minor 2; S Minor 4; S Minor 9; S Diminished 11"},
      {"Minor", "P Minor 0; P Minor 5; P Major 10; S Minor 2; S Major 3; S Major 8; S Minor 7"},
      {"Harmonic Minor", "P Minor 0; P Minor 5; P Major 7; P Dominant 7; S Major 3; S Major 8; S Diminished 11"},
      {"Niavent", "P Minor 0; P Diminished 6; P Major 7; S Major 3; S Major 8; S Diminished 11"},
      {"Nikriz", "P Minor 0; P Diminished 6; P Major 10; S Minor 2; S Major 3; S Minor 7"},
      {"Ousak", "P Minor 0; P Major 1; P Minor 5; P Minor 10; S Major 3; S Major 8"},
      {"Sabah", "P Minor 0; P Major 3; P Major 4; P Major 10; S Minor 7; S Major 8; S Diminished 2; S Dominant 10"},
      {"Huzam", "P Major 0; P Major 5; P Major 7; P Dominant 7; P Minor 0; S Minor 4; S Minor 9; S Diminished 11"},
      {"Peiraiotikos", "P Major 0; P Major 1; P Diminished 6; P Major 7; S Minor 4; S Diminished 11"},
      {"Hidjaz", "P Major 0; P Major 1; P Minor 5; P Minor 10; S Dominant 0; S Diminished 4"},
      {"Hidjazkar", "P Major 0; P Major 1; P Minor 5; P Major 7; S Minor 4; S Diminished 11"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(mode_chord_table(c.name)), c.chords) << c.name;
  // Tier, family and semitones take one byte each, with no padding.
  static_assert(sizeof(ModeChord) == 3);
}

TEST(ModeChordTable, EveryRootIsADegreeOfItsScale) {
  for (const auto& scale : kScaleTable) {
    for (const auto& chord : mode_chord_table(scale.name)) {
      // Tests the root alone: the minor chord on 2 in Nikriz has its third on 5, which is not a
      // degree of that scale. The int conversion prints the one-byte value as a number instead of
      // a character.
      EXPECT_NE(std::ranges::find(scale.degrees, chord.semitones), scale.degrees.end())
          << scale.name << " " << int(chord.semitones);
    }
  }
}

TEST(ScaleNames, UnknownOrInexactNamesAreMinorWithoutChords) {
  // Names must match in case and spacing. Since mode_family answers Minor for unknown names, a
  // null from find_scale is what tells them from real minor scales.
  for (const char* name : {"Dorian", "", "major", "Harmonic minor", "Major "}) {
    EXPECT_EQ(mode_family(name), ModeFamily::Minor) << name;
    EXPECT_TRUE(mode_chord_table(name).empty()) << name;
    EXPECT_EQ(find_scale(name), nullptr) << name;
  }
}

TEST(ScaleNames, FindScaleGivesTheTableEntry) {
  // Compares addresses, so a pointer to a copy of the entry would fail.
  for (const auto& scale : kScaleTable) EXPECT_EQ(find_scale(scale.name), &scale) << scale.name;
}

}  // namespace
}  // namespace kivo::theory
