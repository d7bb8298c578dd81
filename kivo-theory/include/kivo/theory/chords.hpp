#pragma once
// Chord labels: no-chord markers, note names and pitch classes, the recogniser-to-display
// conversion and chord families. Pure functions over text; none fails.
//
// Two label forms exist. The recogniser form ("C#:min7", "A:maj/3") lives only inside the chord
// recognisers; the display form ("C#m7", "A") is what is stored, aligned and shown.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "kivo/theory/chord_event.hpp"

namespace kivo::theory {

// A chord label in either form; see above.
using ChordLabel = std::string;

// The sharp names written for pitch classes 0 (C) to 11 (B).
inline constexpr std::array<std::string_view, 12> kNoteNames = {"C",  "C#", "D",  "D#", "E",  "F",
                                                                "F#", "G",  "G#", "A",  "A#", "B"};

// The one no-chord label the system writes.
inline constexpr std::string_view kNoChord = "N";

enum class ChordFamily : std::uint8_t { Major = 0, Minor = 1, Dominant = 2, Diminished = 3, Other = 4 };

// True exactly for "", "N", "X" and "NC" (case-sensitive).
bool is_no_chord(std::string_view label);

// (note name, rest) when the label starts with a capital A..G; the note name takes a following
// 'b' or '#'. The views point into `label`. None for an empty label or any other first character.
std::optional<std::pair<std::string_view, std::string_view>> split_note_name(std::string_view label);

// Pitch class 0..11 (C = 0) of the label's note name, flats and E#, B#, Fb, Cb included;
// none for a no-chord label or a label without a note name.
std::optional<std::uint8_t> pitch_class_of(std::string_view label);

// Display form of a recogniser label: "C#:min7" -> "C#m7", "A:maj/3" -> "A", "D:9" -> "D9";
// a no-chord label gives "N"; a label without a colon comes back unchanged.
std::string chord_display_name(std::string_view recogniser_label);

// Family of a display label by its quality suffix (the bass after '/' is ignored); no-chord
// labels, labels without a note name and unknown suffixes ("5" included) give Other.
ChordFamily chord_family(std::string_view display_label);

// One step of the chord filter: starting at `position`, returns a copy of the next event whose
// label is not "N", "X" or "NC" (an empty label is not skipped) and moves `position` past it;
// none (with `position` at the end) when no such event is left.
std::optional<ChordEvent> next_chord_skipping_no_chord(std::span<const ChordEvent> chords, std::size_t& position);

}  // namespace kivo::theory
