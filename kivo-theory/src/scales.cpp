/*
 * Answers questions about a scale from its exact, case-sensitive name by scanning constant tables.
 * mode_family builds on find_scale, which reads kScaleTable, while mode_chord_table searches a
 * separate list defined here. The two are tied only by the spelling of the names, so a new or
 * renamed scale must be changed in both. The returned pointers and spans refer to static data and
 * stay valid for the whole run.
 */
#include "kivo/theory/scales.hpp"

namespace kivo::theory {

namespace {

constexpr auto kPrimary = ChordTier::Primary;
constexpr auto kSecondary = ChordTier::Secondary;
constexpr auto kMaj = ChordFamily::Major;
constexpr auto kMin = ChordFamily::Minor;
constexpr auto kDom = ChordFamily::Dominant;
constexpr auto kDim = ChordFamily::Diminished;

// Roots are relative to the tonic: with tonic A (9), semitones 7 means (9 + 7) mod 12 = 4, an E
// chord. One root may have several rows with different families, as 7 does here with Major and
// Dominant.
constexpr ModeChord kMajorChords[] = {{kPrimary, kMaj, 0},   {kPrimary, kMaj, 5},   {kPrimary, kMaj, 7},
                                      {kPrimary, kDom, 7},   {kSecondary, kMin, 2}, {kSecondary, kMin, 4},
                                      {kSecondary, kMin, 9}, {kSecondary, kDim, 11}};
constexpr ModeChord kMinorChords[] = {{kPrimary, kMin, 0},   {kPrimary, kMin, 5},   {kPrimary, kMaj, 10},
                                      {kSecondary, kMin, 2}, {kSecondary, kMaj, 3}, {kSecondary, kMaj, 8},
                                      {kSecondary, kMin, 7}};
// Unlike plain minor, the chords on 7 are major and dominant and count as primary; in A minor
// these are E and E7.
constexpr ModeChord kHarmonicMinorChords[] = {{kPrimary, kMin, 0},   {kPrimary, kMin, 5},   {kPrimary, kMaj, 7},
                                              {kPrimary, kDom, 7},   {kSecondary, kMaj, 3}, {kSecondary, kMaj, 8},
                                              {kSecondary, kDim, 11}};
constexpr ModeChord kNiaventChords[] = {{kPrimary, kMin, 0},   {kPrimary, kDim, 6},   {kPrimary, kMaj, 7},
                                        {kSecondary, kMaj, 3}, {kSecondary, kMaj, 8}, {kSecondary, kDim, 11}};
constexpr ModeChord kNikrizChords[] = {{kPrimary, kMin, 0},   {kPrimary, kDim, 6},   {kPrimary, kMaj, 10},
                                       {kSecondary, kMin, 2}, {kSecondary, kMaj, 3}, {kSecondary, kMin, 7}};
constexpr ModeChord kOusakChords[] = {{kPrimary, kMin, 0},  {kPrimary, kMaj, 1},   {kPrimary, kMin, 5},
                                      {kPrimary, kMin, 10}, {kSecondary, kMaj, 3}, {kSecondary, kMaj, 8}};
// Root 10 is listed twice, as a primary major chord and a secondary dominant one.
constexpr ModeChord kSabahChords[] = {{kPrimary, kMin, 0},   {kPrimary, kMaj, 3},   {kPrimary, kMaj, 4},
                                      {kPrimary, kMaj, 10},  {kSecondary, kMin, 7}, {kSecondary, kMaj, 8},
                                      {kSecondary, kDim, 2}, {kSecondary, kDom, 10}};
// The major table with the minor chord on 2 replaced by a primary minor chord on the tonic, so
// both tonic chords count fully.
constexpr ModeChord kHuzamChords[] = {{kPrimary, kMaj, 0},   {kPrimary, kMaj, 5},   {kPrimary, kMaj, 7},
                                      {kPrimary, kDom, 7},   {kPrimary, kMin, 0},   {kSecondary, kMin, 4},
                                      {kSecondary, kMin, 9}, {kSecondary, kDim, 11}};
// Differs from kHidjazkarChords in one entry, a diminished chord on 6 instead of a minor one on 5,
// although kScaleTable puts the two scales in different mode families.
constexpr ModeChord kPeiraiotikosChords[] = {{kPrimary, kMaj, 0}, {kPrimary, kMaj, 1},   {kPrimary, kDim, 6},
                                             {kPrimary, kMaj, 7}, {kSecondary, kMin, 4}, {kSecondary, kDim, 11}};
constexpr ModeChord kHidjazChords[] = {{kPrimary, kMaj, 0},  {kPrimary, kMaj, 1},   {kPrimary, kMin, 5},
                                       {kPrimary, kMin, 10}, {kSecondary, kDom, 0}, {kSecondary, kDim, 4}};
constexpr ModeChord kHidjazkarChords[] = {{kPrimary, kMaj, 0}, {kPrimary, kMaj, 1},   {kPrimary, kMin, 5},
                                          {kPrimary, kMaj, 7}, {kSecondary, kMin, 4}, {kSecondary, kDim, 11}};

// The span takes its length from the array, so tables of different sizes fit one list.
struct NamedTable {
  std::string_view name;
  std::span<const ModeChord> chords;
};

// The order differs from kScaleTable, so an index into one must not be used for the other.
constexpr NamedTable kChordTables[] = {
    {"Major", kMajorChords},     {"Minor", kMinorChords},         {"Harmonic Minor", kHarmonicMinorChords},
    {"Niavent", kNiaventChords}, {"Nikriz", kNikrizChords},       {"Ousak", kOusakChords},
    {"Sabah", kSabahChords},     {"Huzam", kHuzamChords},         {"Peiraiotikos", kPeiraiotikosChords},
    {"Hidjaz", kHidjazChords},   {"Hidjazkar", kHidjazkarChords},
};

}  // namespace

const Scale* find_scale(std::string_view scale_name) {
  // Iterating by reference matters: the address returned must be that of the table entry, not of a
  // loop copy.
  for (const auto& scale : kScaleTable) {
    if (scale.name == scale_name) return &scale;
  }
  return nullptr;
}

ModeFamily mode_family(std::string_view scale_name) {
  const Scale* scale = find_scale(scale_name);
  // An unknown name looks the same as a minor scale here; callers that must tell them apart need
  // find_scale.
  return scale != nullptr ? scale->family : ModeFamily::Minor;
}

void fmt_mode_family(ModeFamily family, std::string& sink) {
  // There is no default branch, so a value outside the enum leaves the sink unchanged.
  switch (family) {
    case ModeFamily::Minor: sink += "Minor"; return;
    case ModeFamily::Major: sink += "Major"; return;
    case ModeFamily::Hidjaz: sink += "Hidjaz"; return;
  }
}

std::span<const ModeChord> mode_chord_table(std::string_view scale_name) {
  for (const auto& table : kChordTables) {
    if (table.name == scale_name) return table.chords;
  }
  return {};
}

}  // namespace kivo::theory
