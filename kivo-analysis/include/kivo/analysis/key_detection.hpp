#pragma once
// Key detection over the eleven scales of kScaleTable, each on any of the twelve tonics: the
// (tonic, mode) candidates and their scores, the key label, the keys that share a note set, and
// the key-aware clean-up of a chord list. Pure functions; none fails and none keeps state.
//
// Pitch classes are 0 (C) to 11 (B); a tonic above 11 is taken modulo 12. Chord durations are end - start in seconds; a
// chord "has a root" when pitch_class_of its label gives one. Candidate lists are ordered best first by a stable sort:
// equal scores keep the order in which the candidates were made.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kivo/analysis/rates.hpp"
#include "kivo/analysis/types.hpp"
#include "kivo/theory/scales.hpp"

namespace kivo::analysis {

// Twelve non-negative weights per pitch class summing to 1, or all 0.
using PitchProfile = std::array<double, 12>;

// The key of a song from its chords ("N", "X" and "NC" are dropped first), the note and bass
// profiles of its instrumental stem when note transcription succeeded, and the instrumental
// mono mix (32-bit floats at 22050 Hz; empty skips the audio check of chord thirds). Returns
// the analysis (at most three candidates; "Unknown" only without any candidate) and the
// chord list refined in the detected key.
KeyResult detect_key_refined(std::span<const ChordEvent> chords, const std::optional<PitchProfile>& note_profile,
                             const std::optional<PitchProfile>& bass_profile, std::span<const float> samples);

// Duration per pitch class of every note longer than 0.08 s with amplitude >= 0, normalised
// to sum 1 (all 0 when no note counts).
PitchProfile note_profile_from_notes(std::span<const Note> notes);

// Duration per pitch class of every note of MIDI pitch <= 55 with positive duration,
// normalised to sum 1 (all 0 when no note counts).
PitchProfile bass_profile_from_notes(std::span<const Note> notes);

// All 132 candidates (modes in kScaleTable order, tonics 0..11 within each), scored against
// the note profile, ordered, with the same-note-set bonus and confidences.
std::vector<KeyCandidate> key_candidates_all(const PitchProfile& note_profile,
                                             const std::optional<PitchProfile>& bass_profile,
                                             std::span<const ChordEvent> chords);

// The candidates of one mode family at one tonic, scored from the chords and their chord-tone
// chroma (12 values, largest 1), ordered, with confidences: 3 for Major, 6 for Minor, 2 for
// Hidjaz.
std::vector<KeyCandidate> key_candidates_in_family(std::span<const ChordEvent> chords,
                                                   const std::array<double, 12>& chord_tone_chroma, std::uint8_t tonic,
                                                   theory::ModeFamily family);

// Share 0..1 of the rooted chord time (chords of family other than Other) that the mode's chord
// table explains at this tonic: primary entries count fully, secondary ones half. 0 without
// chords or for an unknown mode.
double mode_chord_fit(std::span<const ChordEvent> chords, std::uint8_t tonic, std::string_view mode);

// Share 0..1 of the rooted chord time spent on chords rooted on the tonic; 0 without such time.
double tonic_root_share(std::span<const ChordEvent> chords, std::uint8_t tonic);

// Every other (tonic, mode) with the same seven pitch classes, modes in kScaleTable order and
// tonics ascending within each; empty for an unknown mode.
std::vector<RelativeKey> related_keys(std::uint8_t tonic, std::string_view mode);

// The first n candidates (all when fewer).
std::vector<KeyCandidate> take_key_candidates(std::vector<KeyCandidate> list, std::size_t n);

// Stable sort by score, largest first: a candidate moves ahead only when its score is strictly
// greater, so equal scores (and NaN) keep their order.
void sort_key_candidates(std::vector<KeyCandidate>& list);

// Each confidence = score as percent of the first candidate's score, one decimal (halves away
// from zero); all left unchanged when the list is empty or the first score is not above 0.
void assign_key_confidences(std::vector<KeyCandidate>& list);

// Position of the first candidate with this tonic and mode.
std::optional<std::size_t> find_key_candidate(std::span<const KeyCandidate> list, std::uint8_t tonic,
                                              std::string_view mode);

// "A (Minor) — 100%": root, mode, confidence rounded to a whole number (halves to even).
std::string key_label(const KeyCandidate& candidate);

// Chords of family major or minor lasting at least 2 s whose audio (32-bit floats at 22050 Hz)
// shows the other third clearly stronger get the other quality: "C" becomes "Cm", "Am"
// becomes "A". Same length and times as the input.
std::vector<ChordEvent> correct_chord_thirds(std::span<const ChordEvent> chords, std::span<const float> samples);

// The chords cleaned up in the key: short passing chords outside the mode's table disappear into
// the chord before them, and sevenths of chords the table lists are reduced to their triad.
// Times are kept; chords without a root are copied.
std::vector<ChordEvent> simplify_chords_in_key(std::span<const ChordEvent> chords, std::uint8_t tonic,
                                               std::string_view mode);

// Moves a Hidjaz or Hidjazkar key to the harmonic mode that shares its notes (and back) when the
// last long major, minor or dominant chord points there; updates `results` and `primary`.
void correct_related_mode(KeyAnalysis& analysis, std::span<const ChordEvent> chords);

}  // namespace kivo::analysis
