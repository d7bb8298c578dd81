#pragma once
// Helpers shared by the key-detection sources: chord facts read from display labels, scale
// look-ups and the steps of the chord path.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kivo/analysis/types.hpp"
#include "kivo/theory/chords.hpp"
#include "kivo/theory/scales.hpp"

namespace kivo::analysis::key {

inline constexpr std::string_view kTarget = "kivo_analysis::key_detection";

inline double duration(const ChordEvent& chord) { return chord.end - chord.start; }

inline std::optional<std::uint8_t> chord_root(const ChordEvent& chord) { return theory::pitch_class_of(chord.chord); }

inline std::uint8_t pc_add(std::uint8_t pc, int interval) { return static_cast<std::uint8_t>((pc + interval) % 12); }

inline std::string_view note_name(std::uint8_t pc) { return theory::kNoteNames[pc % 12]; }

// The label after the note letter and an optional 'b' or '#', lower-cased ("Cmaj7" -> "maj7",
// "DmMaj7" -> "mmaj7"); empty for a label without a note name.
std::string quality_text(std::string_view label);

// The quality text contains a '7'.
bool has_seventh(std::string_view label);

// The seven pitch classes of a scale on a tonic, as a 12-bit set (bit p for pitch class p).
std::uint16_t scale_pitch_set(std::uint8_t tonic, const theory::Scale& scale);

// The family's text: "Major", "Minor" or "Hidjaz".
std::string family_name(theory::ModeFamily family);

// The members of a mode family, in scoring order.
std::span<const std::string_view> family_scales(theory::ModeFamily family);

// Chord path, first: time per chord tone (triad plus one seventh), largest value 1; 1/12
// everywhere for an empty list.
std::array<double, 12> chord_tone_chroma(std::span<const ChordEvent> chords);

// Chord path, then: the tonic from root time, chord tones and the time in the first and last
// tenth of the song.
std::uint8_t choose_tonic(std::span<const ChordEvent> chords, const std::array<double, 12>& chroma);

// Chord path, last: the mode family at that tonic.
theory::ModeFamily choose_family(std::span<const ChordEvent> chords, const std::array<double, 12>& chroma,
                                 std::uint8_t tonic);

// The chord path as a whole: analysis and refined chords for the given (third-corrected) chords.
KeyResult detect_key_from_chords(std::span<const ChordEvent> chords, std::chrono::steady_clock::time_point started);

}  // namespace kivo::analysis::key
