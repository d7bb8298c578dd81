// The note profiles of a transcription and the 132 key candidates scored against them.

#include <algorithm>
#include <cmath>

#include "key_internals.hpp"
#include "kivo/analysis/key_detection.hpp"

namespace kivo::analysis {

namespace {

// A profile without a counted note stays all zeros instead of dividing by zero.
void normalise_to_sum(PitchProfile& profile) {
  double total = 0.0;
  for (const double value : profile) total += value;
  if (total > 0.0) {
    for (double& value : profile) value /= total;
  }
}

// Template weights on the scale's pitch classes: the tonic 1.5, the fifth 1.2, the rest 1.0.
std::array<double, 12> scale_template(std::uint8_t tonic, const theory::Scale& scale) {
  std::array<double, 12> weights{};
  for (const std::uint8_t degree : scale.degrees) {
    weights[key::pc_add(tonic, degree)] = degree == 0 ? 1.5 : degree == 7 ? 1.2 : 1.0;
  }
  return weights;
}

// Adds half the cosine between profile and template, 0.3 of the share of notes in the scale, and
// 0.2 of the weight on tonic and fifth. For a profile that sums to 1 these parts reach at most
// 0.5, 0.3 and 0.2.
double note_profile_weight(const PitchProfile& profile, std::uint8_t tonic, const theory::Scale& scale) {
  const auto weights = scale_template(tonic, scale);
  double dot = 0.0;
  double profile_squares = 0.0;
  double weight_squares = 0.0;
  for (std::size_t i = 0; i < 12; ++i) {
    dot += profile[i] * weights[i];
    profile_squares += profile[i] * profile[i];
    weight_squares += weights[i] * weights[i];
  }
  // An all-zero profile would give 0 / 0 here; with the guard its weight is 0 for each key.
  const double cosine = profile_squares == 0.0 || weight_squares == 0.0
                            ? 0.0
                            : 0.5 * dot / (std::sqrt(profile_squares) * std::sqrt(weight_squares));
  double in_scale = 0.0;
  for (const std::uint8_t degree : scale.degrees) in_scale += profile[key::pc_add(tonic, degree)];
  double total = 0.0;
  for (const double value : profile) total += value;
  const double share = in_scale / (total + 1e-10);
  return cosine + 0.3 * share + 0.2 * (0.6 * profile[key::pc_add(tonic, 7)] + profile[tonic]);
}

}  // namespace

PitchProfile note_profile_from_notes(std::span<const Note> notes) {
  PitchProfile profile{};
  for (const auto& note : notes) {
    const double length = note.end - note.start;
    // Notes of 0.08 s or less are left out here, while the bass profile below takes any positive
    // length.
    if (length > 0.08 && note.amplitude >= 0.0f) profile[note.midi_pitch % 12] += length;
  }
  normalise_to_sum(profile);
  return profile;
}

PitchProfile bass_profile_from_notes(std::span<const Note> notes) {
  PitchProfile profile{};
  for (const auto& note : notes) {
    const double length = note.end - note.start;
    // MIDI 55 is the G below middle C; higher notes do not count as bass.
    if (note.midi_pitch <= 55 && length > 0.0) profile[note.midi_pitch % 12] += length;
  }
  normalise_to_sum(profile);
  return profile;
}

std::vector<KeyCandidate> key_candidates_all(const PitchProfile& note_profile,
                                             const std::optional<PitchProfile>& bass_profile,
                                             std::span<const ChordEvent> chords) {
  PitchProfile root_time{};
  double root_total = 0.0;
  for (const auto& chord : chords) {
    const auto root = key::chord_root(chord);
    const double d = key::duration(chord);
    if (!root || !(d > 0.0)) continue;
    root_time[*root] += d;
    root_total += d;
  }
  if (root_total > 0.0) {
    for (double& value : root_time) value /= root_total;
  }

  PitchProfile root_weight = root_time;
  // Used for its sign alone: zero means that neither chord roots nor a bass profile carry weight,
  // and the bonus below is skipped.
  double test_value = std::min(root_total, 1.0);
  if (bass_profile) {
    test_value = 0.0;
    for (std::size_t i = 0; i < 12; ++i) {
      root_weight[i] = 0.5 * root_time[i] + 0.5 * (*bass_profile)[i];
      test_value += root_weight[i];
    }
  }

  std::vector<KeyCandidate> candidates;
  candidates.reserve(theory::kScaleTable.size() * 12);
  for (std::size_t m = 0; m < theory::kScaleTable.size(); ++m) {
    const auto& scale = theory::kScaleTable[m];
    const std::string family = key::family_name(scale.family);
    for (std::uint8_t t = 0; t < 12; ++t) {
      const double weight = note_profile_weight(note_profile, t, scale);
      KeyCandidate candidate;
      candidate.root = key::note_name(t);
      candidate.root_pc = t;
      candidate.scale = scale.name;
      // Separates equal weights by table order: row 0 gains 0.001, row 10 about 0.00009, so larger
      // differences in weight stand. The unsigned 11 - m needs a table of at most 12 rows.
      candidate.score = weight + static_cast<double>(11 - m) * 0.001 / 11.0;
      candidate.chroma_score = weight;
      // Reported with the candidate; neither this nor practice_score enters the score on this
      // path.
      candidate.tonal_score = tonic_root_share(chords, t);
      candidate.practice_score = mode_chord_fit(chords, t, scale.name);
      candidate.family = family;
      candidates.push_back(std::move(candidate));
    }
  }
  // Sorting first makes the leading eight entries the best eight, to which the bonus is limited.
  sort_key_candidates(candidates);

  // Keys that share their notes with another key near the top gain from the bass and root weight
  // of their own tonic, which tells the relatives apart.
  if (candidates.size() >= 2 && test_value > 0.0) {
    const std::size_t top = std::min<std::size_t>(8, candidates.size());
    std::array<std::uint16_t, 8> sets{};
    for (std::size_t i = 0; i < top; ++i) {
      sets[i] = key::scale_pitch_set(candidates[i].root_pc, *theory::find_scale(candidates[i].scale));
    }
    for (std::size_t i = 0; i < top; ++i) {
      for (std::size_t j = 0; j < top; ++j) {
        // The break gives the bonus once, however many keys share the set. With root weights of
        // 0.4 on C and 0.1 on A, C Major gains 0.06 and A Minor 0.015.
        if (j != i && sets[j] == sets[i]) {
          candidates[i].score += 0.15 * root_weight[candidates[i].root_pc];
          break;
        }
      }
    }
  }
  // The bonus can change the order, and the confidences need the best score in front.
  sort_key_candidates(candidates);

  assign_key_confidences(candidates);
  return candidates;
}

}  // namespace kivo::analysis
