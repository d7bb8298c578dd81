#pragma once
// The eleven scales, their mode families and one table of typical chords per scale. The order
// of kScaleTable is fixed: key detection breaks ties between equal scores by its index.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kivo/theory/chords.hpp"

namespace kivo::theory {

enum class ModeFamily : std::uint8_t { Minor = 0, Major = 1, Hidjaz = 2 };

struct Scale {
  std::string_view name;
  std::array<std::uint8_t, 7> degrees;  // semitones above the tonic, ascending
  ModeFamily family;
};

inline constexpr std::array<Scale, 11> kScaleTable = {{
    {"Minor", {0, 2, 3, 5, 7, 8, 10}, ModeFamily::Minor},
    {"Harmonic Minor", {0, 2, 3, 5, 7, 8, 11}, ModeFamily::Minor},
    {"Niavent", {0, 2, 3, 6, 7, 8, 11}, ModeFamily::Minor},
    {"Nikriz", {0, 2, 3, 6, 7, 9, 10}, ModeFamily::Minor},
    {"Hidjaz", {0, 1, 4, 5, 7, 8, 10}, ModeFamily::Hidjaz},
    {"Hidjazkar", {0, 1, 4, 5, 7, 8, 11}, ModeFamily::Hidjaz},
    {"Peiraiotikos", {0, 1, 4, 6, 7, 8, 11}, ModeFamily::Major},
    {"Ousak", {0, 1, 3, 5, 7, 8, 10}, ModeFamily::Minor},
    {"Sabah", {0, 2, 3, 4, 7, 8, 10}, ModeFamily::Minor},
    {"Major", {0, 2, 4, 5, 7, 9, 11}, ModeFamily::Major},
    {"Huzam", {0, 3, 4, 5, 7, 9, 11}, ModeFamily::Major},
}};

// The members of each mode family, in the order key detection scores them.
inline constexpr std::array<std::string_view, 3> kMajorFamilyScales = {"Major", "Huzam", "Peiraiotikos"};
inline constexpr std::array<std::string_view, 6> kMinorFamilyScales = {"Minor",  "Harmonic Minor", "Niavent",
                                                                       "Nikriz", "Ousak",          "Sabah"};
inline constexpr std::array<std::string_view, 2> kHidjazFamilyScales = {"Hidjaz", "Hidjazkar"};

// Key detection weighs a primary chord 1.0 and a secondary one 0.5.
enum class ChordTier : std::uint8_t { Primary = 0, Secondary = 1 };

// One entry of a scale's chord table: three bytes (tier, family 0..3, root 0..11 semitones
// above the tonic).
struct ModeChord {
  ChordTier tier;
  ChordFamily family;
  std::uint8_t semitones;

  bool operator==(const ModeChord&) const = default;
};

// The entry of kScaleTable with exactly this name; null for any other name.
const Scale* find_scale(std::string_view scale_name);

// Major for "Major", "Huzam" and "Peiraiotikos"; Hidjaz for "Hidjaz" and "Hidjazkar"; Minor
// for every other name, names outside kScaleTable included.
ModeFamily mode_family(std::string_view scale_name);

// Appends "Minor", "Major" or "Hidjaz".
void fmt_mode_family(ModeFamily family, std::string& sink);

// The scale's chord table in stored order, found by exact name; empty for an unknown name.
std::span<const ModeChord> mode_chord_table(std::string_view scale_name);

}  // namespace kivo::theory
