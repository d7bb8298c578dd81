/*
 * Tests the path of a chord label from recogniser text to display text, and then the reading of
 * root, family and no-chord state from it. The conversion and the readers are first checked alone
 * with tables, then together, so that a converted label still gives the family and root it started
 * with. The last test walks an event list with a cursor that the caller owns.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kivo/theory/chords.hpp"

namespace kivo::theory {
namespace {

TEST(ChordDisplayName, ConvertsRecogniserLabels) {
  struct Case {
    const char* recogniser;
    const char* display;
  };
  // The text splits at the first colon and a bass after the slash is dropped, so "D:min6/b3" gives
  // "Dm6". A quality without a short form is kept, as "C:maj:7" gives "Cmaj:7", and the root is
  // not checked, as "H:min" gives "Hm". Markers are case-sensitive: "n" is left as it is.
  const Case cases[] = {
      {"C#:min7", "C#m7"}, {"A:maj/3", "A"},     {"G:hdim7", "Gm7b5"}, {"E:1", "E5"},
      {"D:9", "D9"},       {"C:", "C"},          {"X", "N"},           {"NC", "N"},
      {"", "N"},           {"N", "N"},           {"Am", "Am"},         {"F:minmaj7", "FmMaj7"},
      {"Bb:maj6", "Bb6"},  {"D:min6/b3", "Dm6"}, {"G:sus4", "Gsus4"},  {"A:7/5", "A7"},
      {"C:dim7", "Cdim7"}, {"H:min", "Hm"},      {"n", "n"},           {"C:maj:7", "Cmaj:7"},
  };
  for (const auto& c : cases) EXPECT_EQ(chord_display_name(c.recogniser), c.display) << c.recogniser;
}

TEST(ChordLabels, PitchClassFamilyAndNoChord) {
  struct Case {
    const char* label;
    std::optional<int> pitch_class;
    ChordFamily family;
    bool no_chord;
  };
  // Accidentals wrap round the octave: Cb is 0 - 1, so 11, and B# is 11 + 1, so 0. The family
  // readers expect display labels, which is why "C:min" has root 0 but family Other. "Bm7b5" has
  // to come out Diminished although it starts like a minor chord.
  const Case cases[] = {
      {"Cb", 11, ChordFamily::Major, false},
      {"B#", 0, ChordFamily::Major, false},
      {"E#m", 5, ChordFamily::Minor, false},
      {"Bbmaj7", 10, ChordFamily::Major, false},
      {"Fbm6", 4, ChordFamily::Minor, false},
      {"C#7", 1, ChordFamily::Dominant, false},
      {"Gb", 6, ChordFamily::Major, false},
      {"Abaug", 8, ChordFamily::Major, false},
      {"D#sus2", 3, ChordFamily::Major, false},
      {"A6", 9, ChordFamily::Major, false},
      {"Dm7", 2, ChordFamily::Minor, false},
      {"EmMaj7", 4, ChordFamily::Minor, false},
      {"Gdim", 7, ChordFamily::Diminished, false},
      {"Fdim7", 5, ChordFamily::Diminished, false},
      {"Bm7b5", 11, ChordFamily::Diminished, false},
      {"C/E", 0, ChordFamily::Major, false},
      {"Am7/G", 9, ChordFamily::Minor, false},
      {"F#5", 6, ChordFamily::Other, false},
      {"D9", 2, ChordFamily::Other, false},
      {"C:min", 0, ChordFamily::Other, false},
      {"cm", std::nullopt, ChordFamily::Other, false},
      {"H", std::nullopt, ChordFamily::Other, false},
      {"n", std::nullopt, ChordFamily::Other, false},
      {"N", std::nullopt, ChordFamily::Other, true},
      {"X", std::nullopt, ChordFamily::Other, true},
      {"NC", std::nullopt, ChordFamily::Other, true},
      {"", std::nullopt, ChordFamily::Other, true},
  };
  for (const auto& c : cases) {
    const auto pc = pitch_class_of(c.label);
    // Converts a present value to int so that both sides have the same type; an empty result stays
    // empty.
    EXPECT_EQ(pc ? std::optional<int>(*pc) : std::nullopt, c.pitch_class) << c.label;
    EXPECT_EQ(chord_family(c.label), c.family) << c.label;
    EXPECT_EQ(is_no_chord(c.label), c.no_chord) << c.label;
  }
}

TEST(ChordLabels, SplitNoteName) {
  // The second part is the untouched rest, so it keeps the slash in "G/B" and is empty for a bare
  // note.
  EXPECT_EQ(split_note_name("C#m7"), (std::pair<std::string_view, std::string_view>{"C#", "m7"}));
  EXPECT_EQ(split_note_name("Bb"), (std::pair<std::string_view, std::string_view>{"Bb", ""}));
  EXPECT_EQ(split_note_name("Cbm"), (std::pair<std::string_view, std::string_view>{"Cb", "m"}));
  EXPECT_EQ(split_note_name("G/B"), (std::pair<std::string_view, std::string_view>{"G", "/B"}));
  // No upper-case note letter at the front means no split at all, instead of an empty name.
  EXPECT_EQ(split_note_name(""), std::nullopt);
  EXPECT_EQ(split_note_name("am"), std::nullopt);
  EXPECT_EQ(split_note_name("#"), std::nullopt);
}

TEST(ChordLabels, EveryNoteNameReadsBackAsItsPitchClass) {
  for (std::size_t pc = 0; pc < kNoteNames.size(); ++pc) {
    // The index in kNoteNames is the pitch class itself, so reordering that table breaks this
    // test.
    EXPECT_EQ(pitch_class_of(kNoteNames[pc]), pc) << kNoteNames[pc];
    EXPECT_EQ(pitch_class_of(std::string(kNoteNames[pc]) + "m7"), pc) << kNoteNames[pc];
  }
}

TEST(ChordLabels, DisplayNamesOfEveryQualityKeepTheirFamily) {
  struct Case {
    const char* quality;
    ChordFamily family;
  };
  const Case cases[] = {
      {"maj", ChordFamily::Major},     {"min", ChordFamily::Minor},       {"7", ChordFamily::Dominant},
      {"maj7", ChordFamily::Major},    {"min7", ChordFamily::Minor},      {"dim", ChordFamily::Diminished},
      {"aug", ChordFamily::Major},     {"sus2", ChordFamily::Major},      {"sus4", ChordFamily::Major},
      {"maj6", ChordFamily::Major},    {"min6", ChordFamily::Minor},      {"hdim7", ChordFamily::Diminished},
      {"minmaj7", ChordFamily::Minor}, {"dim7", ChordFamily::Diminished}, {"1", ChordFamily::Other},
  };
  for (const auto& c : cases) {
    // For example "F#:hdim7" becomes "F#m7b5", which must read as Diminished with root 6.
    const std::string display = chord_display_name(std::string("F#:") + c.quality);
    EXPECT_EQ(chord_family(display), c.family) << c.quality;
    EXPECT_EQ(pitch_class_of(display), 6) << c.quality;
    EXPECT_EQ(chord_display_name(display), display) << "a display label passes through";
  }
}

TEST(NextChordSkippingNoChord, SkipsTheMarkersButNotTheEmptyLabel) {
  const std::vector<ChordEvent> chords = {{"N", 0, 1}, {"X", 1, 2}, {"NC", 2, 3}, {"", 3, 4},
                                          {"C", 4, 5}, {"N", 5, 6}, {"nc", 6, 7}};
  // The cursor is changed by the call: it moves past the returned event and any markers skipped
  // before it, so the next call continues from there.
  std::size_t position = 0;
  std::vector<ChordEvent> kept;
  while (auto event = next_chord_skipping_no_chord(chords, position)) kept.push_back(*event);
  // The empty label is kept here although is_no_chord accepts it, so the two functions can't
  // replace each other. Lower-case "nc" is no marker.
  EXPECT_EQ(kept, (std::vector<ChordEvent>{{"", 3, 4}, {"C", 4, 5}, {"nc", 6, 7}}));
  EXPECT_EQ(position, chords.size());
  // Calling again at the end is allowed and gives no event.
  EXPECT_EQ(next_chord_skipping_no_chord(chords, position), std::nullopt);
}

}  // namespace
}  // namespace kivo::theory
