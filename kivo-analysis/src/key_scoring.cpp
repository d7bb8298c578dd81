// Scores and orderings that both key paths share: chord fit, tonic share, relatives,
// ordering, confidences and the label.

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "key_internals.hpp"
#include "kivo/analysis/key_detection.hpp"

namespace kivo::analysis {

namespace key {

std::string quality_text(std::string_view label) {
  const auto split = theory::split_note_name(label);
  if (!split) return {};
  std::string quality(split->second);
  // std::tolower needs a value in the unsigned char range; a negative char from non-ASCII text
  // would be undefined behaviour.
  for (char& c : quality) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return quality;
}

bool has_seventh(std::string_view label) { return quality_text(label).find('7') != std::string::npos; }

std::uint16_t scale_pitch_set(std::uint8_t tonic, const theory::Scale& scale) {
  std::uint16_t set = 0;
  // Wraps round the octave: tonic 2 with degree 11 sets bit 1. Equal sets therefore mean equal
  // notes, whatever the tonic.
  for (const std::uint8_t degree : scale.degrees) set |= static_cast<std::uint16_t>(1u << pc_add(tonic, degree));
  return set;
}

std::string family_name(theory::ModeFamily family) {
  std::string text;
  theory::fmt_mode_family(family, text);
  return text;
}

std::span<const std::string_view> family_scales(theory::ModeFamily family) {
  switch (family) {
    case theory::ModeFamily::Major: return theory::kMajorFamilyScales;
    case theory::ModeFamily::Minor: return theory::kMinorFamilyScales;
    case theory::ModeFamily::Hidjaz: return theory::kHidjazFamilyScales;
  }
  // Reached just for a value outside the enumerators; the empty span then yields no candidates.
  return {};
}

}  // namespace key

// Time-weighted share of chords that fit the mode: 4 s on primary entries, 2 s on others and 2 s
// without a match give (4 + 1) / 8 = 0.625. Chords without a root or of family Other count neither
// way.
double mode_chord_fit(std::span<const ChordEvent> chords, std::uint8_t tonic, std::string_view mode) {
  tonic %= 12;
  const auto table = theory::mode_chord_table(mode);
  if (table.empty() || chords.empty()) return 0.0;
  double fit = 0.0;
  double total = 0.0;
  for (const auto& chord : chords) {
    const auto root = key::chord_root(chord);
    const auto family = theory::chord_family(chord.chord);
    if (!root || family == theory::ChordFamily::Other) continue;
    const double d = key::duration(chord);
    const int interval = (*root - tonic + 12) % 12;
    for (const auto& entry : table) {
      // The families must be equal here, so a Dominant chord does not count for a Major entry,
      // unlike in simplify_chords_in_key.
      if (entry.semitones == interval && entry.family == family) {
        fit += d * (entry.tier == theory::ChordTier::Primary ? 1.0 : 0.5);
        break;
      }
    }
    total += d;
  }
  return total > 0.0 ? fit / total : 0.0;
}

double tonic_root_share(std::span<const ChordEvent> chords, std::uint8_t tonic) {
  tonic %= 12;
  double on_tonic = 0.0;
  double total = 0.0;
  for (const auto& chord : chords) {
    const auto root = key::chord_root(chord);
    // Chords without a root stay out of the total as well, so the result is a share of rooted
    // time.
    if (!root) continue;
    const double d = key::duration(chord);
    if (*root == tonic) on_tonic += d;
    total += d;
  }
  return total > 0.0 ? on_tonic / total : 0.0;
}

std::vector<RelativeKey> related_keys(std::uint8_t tonic, std::string_view mode) {
  tonic %= 12;
  const theory::Scale* own = theory::find_scale(mode);
  if (own == nullptr) return {};
  const std::uint16_t wanted = key::scale_pitch_set(tonic, *own);
  std::vector<RelativeKey> relatives;
  for (const auto& scale : theory::kScaleTable) {
    for (std::uint8_t t = 0; t < 12; ++t) {
      // Comparing addresses relies on find_scale returning a pointer into kScaleTable; otherwise
      // the key would list itself.
      if (&scale == own && t == tonic) continue;
      if (key::scale_pitch_set(t, scale) == wanted) {
        relatives.push_back({std::string(key::note_name(t)), std::string(scale.name)});
      }
    }
  }
  return relatives;
}

// Keeps the front of the list, so the caller has to sort first.
std::vector<KeyCandidate> take_key_candidates(std::vector<KeyCandidate> list, std::size_t n) {
  if (list.size() > n) list.resize(n);
  return list;
}

void sort_key_candidates(std::vector<KeyCandidate>& list) {
  // Straight insertion: a candidate passes another only on a strictly greater score, so equal
  // scores keep their order and a NaN score neither passes nor is passed.
  for (std::size_t i = 1; i < list.size(); ++i) {
    std::size_t j = i;
    while (j > 0 && list[i].score > list[j - 1].score) --j;
    // The rotation lifts entry i to place j and shifts those between down by one: 3, 5, 4 becomes
    // 5, 3, 4 and then 5, 4, 3.
    if (j != i)
      std::rotate(list.begin() + static_cast<std::ptrdiff_t>(j), list.begin() + static_cast<std::ptrdiff_t>(i),
                  list.begin() + static_cast<std::ptrdiff_t>(i) + 1);
  }
}

// Needs a sorted list, as the first score is the 100 percent mark. If that score is zero, negative
// or NaN, the confidences stay untouched.
void assign_key_confidences(std::vector<KeyCandidate>& list) {
  if (list.empty()) return;
  const double top = list.front().score;
  if (!(top > 0.0)) return;
  // Rounds to one decimal: 0.8 against a top of 0.9 is 88.89, which becomes 889 and then 88.9.
  for (auto& candidate : list) candidate.confidence = std::round(candidate.score * 100.0 / top * 10.0) / 10.0;
}

std::optional<std::size_t> find_key_candidate(std::span<const KeyCandidate> list, std::uint8_t tonic,
                                              std::string_view mode) {
  tonic %= 12;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].root_pc == tonic && list[i].scale == mode) return i;
  }
  return std::nullopt;
}

// A confidence of 62.5 is shown as 62%, one of 63.5 as 64%.
std::string key_label(const KeyCandidate& candidate) {
  // nearbyint rounds an exact half to the even neighbour (the default rounding mode).
  return fmt::format("{} ({}) \u2014 {:.0f}%", candidate.root, candidate.scale, std::nearbyint(candidate.confidence));
}

}  // namespace kivo::analysis
