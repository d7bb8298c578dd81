#include "kivo/theory/scales.hpp"

namespace kivo::theory {

namespace {

constexpr auto P = ChordTier::Primary;
constexpr auto S = ChordTier::Secondary;
constexpr auto MAJ = ChordFamily::Major;
constexpr auto MIN = ChordFamily::Minor;
constexpr auto DOM = ChordFamily::Dominant;
constexpr auto DIM = ChordFamily::Diminished;

constexpr ModeChord MAJOR[] = {{P, MAJ, 0}, {P, MAJ, 5}, {P, MAJ, 7}, {P, DOM, 7},
                               {S, MIN, 2}, {S, MIN, 4}, {S, MIN, 9}, {S, DIM, 11}};
constexpr ModeChord MINOR[] = {{P, MIN, 0}, {P, MIN, 5}, {P, MAJ, 10}, {S, MIN, 2},
                               {S, MAJ, 3}, {S, MAJ, 8}, {S, MIN, 7}};
constexpr ModeChord HARMONIC_MINOR[] = {{P, MIN, 0}, {P, MIN, 5}, {P, MAJ, 7}, {P, DOM, 7},
                                        {S, MAJ, 3}, {S, MAJ, 8}, {S, DIM, 11}};
constexpr ModeChord NIAVENT[] = {{P, MIN, 0}, {P, DIM, 6}, {P, MAJ, 7}, {S, MAJ, 3}, {S, MAJ, 8}, {S, DIM, 11}};
constexpr ModeChord NIKRIZ[] = {{P, MIN, 0}, {P, DIM, 6}, {P, MAJ, 10}, {S, MIN, 2}, {S, MAJ, 3}, {S, MIN, 7}};
constexpr ModeChord OUSAK[] = {{P, MIN, 0}, {P, MAJ, 1}, {P, MIN, 5}, {P, MIN, 10}, {S, MAJ, 3}, {S, MAJ, 8}};
constexpr ModeChord SABAH[] = {{P, MIN, 0}, {P, MAJ, 3}, {P, MAJ, 4}, {P, MAJ, 10},
                               {S, MIN, 7}, {S, MAJ, 8}, {S, DIM, 2}, {S, DOM, 10}};
constexpr ModeChord HUZAM[] = {{P, MAJ, 0}, {P, MAJ, 5}, {P, MAJ, 7}, {P, DOM, 7},
                               {P, MIN, 0}, {S, MIN, 4}, {S, MIN, 9}, {S, DIM, 11}};
constexpr ModeChord PEIRAIOTIKOS[] = {{P, MAJ, 0}, {P, MAJ, 1}, {P, DIM, 6}, {P, MAJ, 7}, {S, MIN, 4}, {S, DIM, 11}};
constexpr ModeChord HIDJAZ[] = {{P, MAJ, 0}, {P, MAJ, 1}, {P, MIN, 5}, {P, MIN, 10}, {S, DOM, 0}, {S, DIM, 4}};
constexpr ModeChord HIDJAZKAR[] = {{P, MAJ, 0}, {P, MAJ, 1}, {P, MIN, 5}, {P, MAJ, 7}, {S, MIN, 4}, {S, DIM, 11}};

struct NamedTable {
  std::string_view name;
  std::span<const ModeChord> chords;
};

constexpr NamedTable CHORD_TABLES[] = {
    {"Major", MAJOR},     {"Minor", MINOR},         {"Harmonic Minor", HARMONIC_MINOR},
    {"Niavent", NIAVENT}, {"Nikriz", NIKRIZ},       {"Ousak", OUSAK},
    {"Sabah", SABAH},     {"Huzam", HUZAM},         {"Peiraiotikos", PEIRAIOTIKOS},
    {"Hidjaz", HIDJAZ},   {"Hidjazkar", HIDJAZKAR},
};

}  // namespace

const Scale* find_scale(std::string_view scale_name) {
  for (const auto& scale : SCALE_TABLE) {
    if (scale.name == scale_name) return &scale;
  }
  return nullptr;
}

ModeFamily mode_family(std::string_view scale_name) {
  const Scale* scale = find_scale(scale_name);
  return scale != nullptr ? scale->family : ModeFamily::Minor;
}

void fmt_mode_family(ModeFamily family, std::string& sink) {
  switch (family) {
    case ModeFamily::Minor: sink += "Minor"; return;
    case ModeFamily::Major: sink += "Major"; return;
    case ModeFamily::Hidjaz: sink += "Hidjaz"; return;
  }
}

std::span<const ModeChord> mode_chord_table(std::string_view scale_name) {
  for (const auto& table : CHORD_TABLES) {
    if (table.name == scale_name) return table.chords;
  }
  return {};
}

}  // namespace kivo::theory
