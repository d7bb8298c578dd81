/*
 * Takes chord labels apart as string views and looks the pieces up in constant tables.
 * pitch_class_of and chord_family both split off the note name with split_note_name, while
 * qualities are compared as whole strings, so row order in the tables carries no meaning.
 * chord_display_name writes the suffixes that chord_family classifies. Nothing is remembered
 * between calls; the chord filter's cursor belongs to the caller.
 */
#include "kivo/theory/chords.hpp"

namespace kivo::theory {

namespace {

struct Quality {
  std::string_view recogniser;
  std::string_view suffix;
};

// Recogniser qualities and the display suffixes they become.
constexpr std::array<Quality, 15> kQualities = {{
    {"maj", ""},
    {"min", "m"},
    {"7", "7"},
    {"maj7", "maj7"},
    {"min7", "m7"},
    {"dim", "dim"},
    {"aug", "aug"},
    {"sus2", "sus2"},
    {"sus4", "sus4"},
    {"maj6", "6"},
    {"min6", "m6"},
    {"hdim7", "m7b5"},
    {"minmaj7", "mMaj7"},
    {"dim7", "dim7"},
    {"1", "5"},
}};

struct SuffixFamily {
  std::string_view suffix;
  ChordFamily family;
};

// Covers every suffix in kQualities except "5", which therefore ends up as Other. A suffix added
// there needs a row here too, or its chords become Other.
constexpr std::array<SuffixFamily, 14> kSuffixFamilies = {{
    {"", ChordFamily::Major},
    {"6", ChordFamily::Major},
    {"maj7", ChordFamily::Major},
    {"aug", ChordFamily::Major},
    {"sus2", ChordFamily::Major},
    {"sus4", ChordFamily::Major},
    {"m", ChordFamily::Minor},
    {"m6", ChordFamily::Minor},
    {"m7", ChordFamily::Minor},
    {"mMaj7", ChordFamily::Minor},
    {"7", ChordFamily::Dominant},
    {"dim", ChordFamily::Diminished},
    {"dim7", ChordFamily::Diminished},
    {"m7b5", ChordFamily::Diminished},
}};

struct NotePitch {
  std::string_view name;
  std::uint8_t pitch_class;
};

// Each letter appears plain, sharp and flat. Names that cross the octave wrap round: B# is 0 and
// Cb is 11.
constexpr std::array<NotePitch, 21> kNotePitches = {{
    {"C", 0},  {"B#", 0}, {"C#", 1}, {"Db", 1},  {"D", 2},   {"D#", 3}, {"Eb", 3},
    {"E", 4},  {"Fb", 4}, {"F", 5},  {"E#", 5},  {"F#", 6},  {"Gb", 6}, {"G", 7},
    {"G#", 8}, {"Ab", 8}, {"A", 9},  {"A#", 10}, {"Bb", 10}, {"B", 11}, {"Cb", 11},
}};

// The part before the first '/' (all of it when there is none).
std::string_view before_slash(std::string_view text) { return text.substr(0, text.find('/')); }

}  // namespace

bool is_no_chord(std::string_view label) { return label.empty() || label == "N" || label == "X" || label == "NC"; }

std::optional<std::pair<std::string_view, std::string_view>> split_note_name(std::string_view label) {
  if (label.empty() || label[0] < 'A' || label[0] > 'G') return std::nullopt;
  // The size test keeps label[1] in range for one-letter labels. Only one accidental is taken:
  // "Bb7" gives "Bb" and "7".
  const std::size_t length = label.size() > 1 && (label[1] == 'b' || label[1] == '#') ? 2 : 1;
  return std::pair{label.substr(0, length), label.substr(length)};
}

std::optional<std::uint8_t> pitch_class_of(std::string_view label) {
  if (is_no_chord(label)) return std::nullopt;
  const auto split = split_note_name(label);
  if (!split) return std::nullopt;
  for (const auto& note : kNotePitches) {
    if (note.name == split->first) return note.pitch_class;
  }
  return std::nullopt;  // unreachable: every A..G name with or without b/# is listed
}

std::string chord_display_name(std::string_view recogniser_label) {
  if (is_no_chord(recogniser_label)) return std::string(kNoChord);
  const std::size_t colon = recogniser_label.find(':');
  if (colon == std::string_view::npos) return std::string(recogniser_label);
  const std::string_view root = recogniser_label.substr(0, colon);
  // "A:maj/3" is cut to "maj", which maps to an empty suffix; the "9" of "D:9" matches no row and
  // is kept as it is.
  std::string_view suffix = before_slash(recogniser_label.substr(colon + 1));
  for (const auto& quality : kQualities) {
    if (quality.recogniser == suffix) {
      suffix = quality.suffix;
      break;
    }
  }
  std::string display(root);
  display += suffix;
  return display;
}

ChordFamily chord_family(std::string_view display_label) {
  if (is_no_chord(display_label)) return ChordFamily::Other;
  const auto split = split_note_name(display_label);
  if (!split) return ChordFamily::Other;
  // "C#m7/G#" leaves "m7", hence Minor; a bare "C" leaves an empty suffix, hence Major.
  const std::string_view quality = before_slash(split->second);
  for (const auto& entry : kSuffixFamilies) {
    if (entry.suffix == quality) return entry.family;
  }
  return ChordFamily::Other;
}

std::optional<ChordEvent> next_chord_skipping_no_chord(std::span<const ChordEvent> chords, std::size_t& position) {
  while (position < chords.size()) {
    // Advancing before the test also moves past skipped events. Starting at 0 in N, C, X, the
    // first call returns C with position 2, the second none with position 3.
    const ChordEvent& event = chords[position++];
    const std::string_view label = event.chord;
    // is_no_chord would not do here, because it also accepts an empty label.
    if (label != "N" && label != "X" && label != "NC") return event;
  }
  return std::nullopt;
}

}  // namespace kivo::theory
