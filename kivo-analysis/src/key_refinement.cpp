// Clean-up once a key is known: chords simplified in the key, and the choice between the
// Hidjaz modes and the harmonic modes that share their notes.

#include <array>
#include <utility>

#include "key_internals.hpp"
#include "kivo/analysis/key_detection.hpp"

namespace kivo::analysis {

namespace {

using theory::ChordFamily;

// Entries of other families match nothing, so diminished sevenths keep their label.
bool entry_matches(ChordFamily entry, ChordFamily chord) {
  if (entry == ChordFamily::Minor) return chord == ChordFamily::Minor;
  if (entry == ChordFamily::Major) return chord == ChordFamily::Major || chord == ChordFamily::Dominant;
  return false;
}

// A mode and the mode on the tonic five semitones higher with the same notes.
struct RelatedModes {
  std::string_view first;
  std::string_view second;
};

constexpr std::array<RelatedModes, 2> kRelatedModes = {{{"Hidjaz", "Harmonic Minor"}, {"Hidjazkar", "Niavent"}}};

}  // namespace

std::vector<ChordEvent> simplify_chords_in_key(std::span<const ChordEvent> chords, std::uint8_t tonic,
                                               std::string_view mode) {
  tonic %= 12;
  const auto table = theory::mode_chord_table(mode);
  // Counted over the whole list beforehand, so that a root heard again later is not taken for a
  // passing chord.
  std::array<std::size_t, 12> root_count{};
  for (const auto& chord : chords) {
    if (const auto root = key::chord_root(chord)) ++root_count[*root];
  }

  std::vector<ChordEvent> refined;
  refined.reserve(chords.size());
  for (const auto& chord : chords) {
    const auto root = key::chord_root(chord);
    if (!root) {
      refined.push_back(chord);
      continue;
    }
    const int interval = (*root - tonic + 12) % 12;
    bool in_table = false;
    for (const auto& entry : table) in_table = in_table || entry.semitones == interval;
    // A short opening chord is kept, because there is no earlier chord to extend and
    // refined.back() needs one. With an empty table each root counts as outside the mode.
    if (!in_table && key::duration(chord) < 0.5 && root_count[*root] == 1 && !refined.empty()) {
      // A short passing chord outside the mode: the chord before it lasts through it.
      refined.back().end = chord.end;
      continue;
    }
    ChordEvent out = chord;
    // Strips the seventh where the mode has a plain chord on that degree: over tonic C, G7 becomes
    // G with a Major entry at 7, and Am7 becomes Am with a Minor entry at 9. Augmented and
    // suspended chords keep their label, since a bare triad name would change their notes.
    if (key::has_seventh(chord.chord) && !table.empty()) {
      const ChordFamily family = theory::chord_family(chord.chord);
      for (const auto& entry : table) {
        if (entry.semitones != interval || !entry_matches(entry.family, family)) continue;
        const std::string quality = key::quality_text(chord.chord);
        if (!quality.starts_with("aug") && !quality.starts_with("sus")) {
          out.chord = key::note_name(*root);
          if (family == ChordFamily::Minor) out.chord += 'm';
        }
        break;
      }
    }
    refined.push_back(std::move(out));
  }
  return refined;
}

// Expects the results sorted best first. D Hidjaz whose last long chord is Gm becomes G Harmonic
// Minor; G Harmonic Minor that closes on D or D7 becomes D Hidjaz.
void correct_related_mode(KeyAnalysis& analysis, std::span<const ChordEvent> chords) {
  if (analysis.results.empty()) return;
  const KeyCandidate& best = analysis.results.front();
  const std::uint8_t tonic = best.root_pc;

  // The deciding chord's root is the tonic of the other mode.
  std::uint8_t new_tonic = 0;
  bool wanted_minor = false;
  std::string_view new_mode;
  for (const auto& pair : kRelatedModes) {
    if (best.scale == pair.first) {
      new_tonic = key::pc_add(tonic, 5);
      wanted_minor = true;
      new_mode = pair.second;
    } else if (best.scale == pair.second) {
      // Going up 7 undoes the step of 5 above, as 5 + 7 = 12.
      new_tonic = key::pc_add(tonic, 7);
      wanted_minor = false;
      new_mode = pair.first;
    }
  }
  if (new_mode.empty()) return;

  // Only the last long major, minor or dominant chord decides.
  const ChordEvent* deciding = nullptr;
  // Searches backwards past chords that are too short, have no root or belong to another family.
  // The first that qualifies settles the matter, even if its root is not the wanted one.
  for (auto it = chords.rbegin(); it != chords.rend(); ++it) {
    const ChordFamily family = theory::chord_family(it->chord);
    if (!theory::is_no_chord(it->chord) && key::duration(*it) >= 1.0 && key::chord_root(*it) &&
        (family == ChordFamily::Major || family == ChordFamily::Minor || family == ChordFamily::Dominant)) {
      deciding = &*it;
      break;
    }
  }
  if (deciding == nullptr || *key::chord_root(*deciding) != new_tonic) return;
  const ChordFamily family = theory::chord_family(deciding->chord);
  if (wanted_minor ? family != ChordFamily::Minor : family == ChordFamily::Minor) return;

  if (const auto found = find_key_candidate(analysis.results, new_tonic, new_mode); found && *found > 0) {
    std::swap(analysis.results[0], analysis.results[*found]);
  } else if (!found) {
    // The partner is not in the list, so the top entry takes over its name and keeps its own
    // scores and confidence.
    KeyCandidate& top = analysis.results.front();
    top.root = key::note_name(new_tonic);
    top.root_pc = new_tonic;
    top.scale = new_mode;
    top.family = key::family_name(theory::mode_family(new_mode));
  }
  analysis.primary = key_label(analysis.results.front());
}

}  // namespace kivo::analysis
