// Key detection from chords alone, used when note transcription gave no profile: chord-tone
// chroma, the tonic, the mode family and the scores of that family's modes.

#include <algorithm>
#include <vector>

#include "elapsed.hpp"
#include "key_internals.hpp"
#include "kivo/analysis/key_detection.hpp"
#include "kivo/log/log.hpp"

namespace kivo::analysis {

namespace key {

namespace {

// An all-zero array stays as it is; otherwise the largest entry becomes exactly 1.
void normalise_to_max(std::array<double, 12>& values) {
  const double largest = *std::max_element(values.begin(), values.end());
  if (largest > 0.0) {
    for (double& value : values) value /= largest;
  }
}

bool is_major_or_dominant(theory::ChordFamily family) {
  return family == theory::ChordFamily::Major || family == theory::ChordFamily::Dominant;
}

}  // namespace

// A chord adds its whole duration to each of its tones. A Major-family C of 2 s and G of 1 s give
// C 2, E 2, G 3, B 1 and D 1, scaled to G 1, C and E 0.67, B and D 0.33. If no chord has both a
// root and a positive duration, the result is all zeros.
std::array<double, 12> chord_tone_chroma(std::span<const ChordEvent> chords) {
  std::array<double, 12> chroma{};
  if (chords.empty()) {
    chroma.fill(1.0 / 12.0);
    return chroma;
  }
  for (const auto& chord : chords) {
    const double d = duration(chord);
    const auto root = chord_root(chord);
    if (!(d > 0.0) || !root) continue;
    const std::string quality = quality_text(chord.chord);
    const std::string_view q = quality;
    std::vector<int> tones;
    switch (theory::chord_family(chord.chord)) {
      case theory::ChordFamily::Minor: tones = {0, 3, 7}; break;
      case theory::ChordFamily::Dominant: tones = {0, 4, 7}; break;
      case theory::ChordFamily::Diminished: tones = {0, 3, 6}; break;
      case theory::ChordFamily::Other: tones = {0}; break;
      case theory::ChordFamily::Major:
        if (q.size() > 2 && q.starts_with("aug")) {
          tones = {0, 4, 8};
        } else if (q.starts_with("sus")) {
          tones = {0, 5, 7};
        } else {
          tones = {0, 4, 7};
        }
        break;
    }
    // The order matters: "dim7" also contains a '7', so the plain test must come last or a
    // diminished seventh would get 10 instead of 9. Likewise "mmaj7" has to meet the "maj7" test
    // to get 11.
    if (q.find("maj7") != std::string_view::npos) {
      tones.push_back(11);
    } else if (q.find("m7b5") != std::string_view::npos) {
      tones.push_back(10);
    } else if (q.find("dim7") != std::string_view::npos) {
      tones.push_back(9);
    } else if (q.find('7') != std::string_view::npos) {
      tones.push_back(10);
    }
    for (const int tone : tones) chroma[pc_add(*root, tone)] += d;
  }
  normalise_to_max(chroma);
  return chroma;
}

// The four weights total 1, so a root that leads in every measure scores 1.0. Without a positive
// end time there are no tenths to measure, and the chroma alone decides.
std::uint8_t choose_tonic(std::span<const ChordEvent> chords, const std::array<double, 12>& chroma) {
  double last_end = 0.0;
  for (const auto& chord : chords) last_end = std::max(last_end, chord.end);
  if (chords.empty() || !(last_end > 0.0)) {
    // The strongest chord tone; the highest pitch class among equals.
    std::uint8_t tonic = 0;
    // On the flat chroma of an empty chord list each step passes the >= test, so the tonic comes
    // out as 11.
    for (std::uint8_t p = 1; p < 12; ++p) {
      if (chroma[p] >= chroma[tonic]) tonic = p;
    }
    return tonic;
  }
  std::array<double, 12> root_time{};
  std::array<double, 12> last_tenth{};
  std::array<double, 12> first_tenth{};
  for (const auto& chord : chords) {
    const double d = duration(chord);
    const auto root = chord_root(chord);
    if (!root || !(d > 0.0)) continue;
    root_time[*root] += d;
    // Overlap with the last tenth, 0 for a chord that ends earlier. With last_end 100, a chord
    // from 85 to 95 gives 95 - max(85, 90) = 5. For the first tenth, a chord from 5 to 12 gives
    // min(12, 10) - 5 = 5.
    last_tenth[*root] += std::max(0.0, chord.end - std::max(chord.start, 0.9 * last_end));
    first_tenth[*root] += std::max(0.0, std::min(chord.end, 0.1 * last_end) - chord.start);
  }
  normalise_to_max(root_time);
  normalise_to_max(last_tenth);
  normalise_to_max(first_tenth);
  std::uint8_t tonic = 0;
  double best = 0.0;
  for (std::uint8_t p = 0; p < 12; ++p) {
    const double score = 0.45 * root_time[p] + 0.25 * chroma[p] + 0.2 * last_tenth[p] + 0.1 * first_tenth[p];
    if (p == 0 || score > best) {
      tonic = p;
      best = score;
    }
  }
  return tonic;
}

theory::ModeFamily choose_family(std::span<const ChordEvent> chords, const std::array<double, 12>& chroma,
                                 std::uint8_t tonic) {
  using theory::ChordFamily;
  double total = 0.0;
  double major_on_tonic = 0.0;
  double minor_on_tonic = 0.0;
  double flat_second = 0.0;
  double minor_fourth = 0.0;
  double minor_flat_seventh = 0.0;
  for (const auto& chord : chords) {
    const double d = duration(chord);
    if (!(d > 0.0)) continue;
    // Counted before the root and family checks, so chords dropped by those checks still enlarge
    // the divisor of the Hidjaz shares.
    total += d;
    const auto root = chord_root(chord);
    const ChordFamily family = theory::chord_family(chord.chord);
    if (!root || family == ChordFamily::Other) continue;
    const int interval = (*root - tonic + 12) % 12;
    const bool minor = family == ChordFamily::Minor;
    if (interval == 0 && is_major_or_dominant(family)) major_on_tonic += d;
    if (interval == 0 && minor) minor_on_tonic += d;
    if (interval == 1 && !minor) flat_second += d;
    if (interval == 5 && minor) minor_fourth += d;
    if (interval == 10 && minor) minor_flat_seventh += d;
  }
  const double M = major_on_tonic;
  const double m = minor_on_tonic;
  // Major also wins when both kinds are close: M 4.5 and m 5.5 have shares of 0.45 and 0.55, both
  // at least 0.4. The last test mainly serves M = m = 0, no major or minor chord on the tonic,
  // where the chroma's major third must outweigh its minor third; equal thirds give Minor.
  const bool major_like = M > m + 1e-9 || (M + m > 0.0 && m / (M + m) >= 0.4 && M / (M + m) >= 0.4) ||
                          (!(m > M + 1e-9) && chroma[pc_add(tonic, 4)] > chroma[pc_add(tonic, 3)]);
  if (!major_like) return theory::ModeFamily::Minor;
  // Of 60 s, 3 s on the flat second are enough, or 6 s of minor chords on the fourth and flat
  // seventh together. Diminished chords count towards flat_second too.
  const bool hidjaz =
      total > 0.0 && (flat_second / total >= 0.05 || (minor_fourth + minor_flat_seventh) / total >= 0.1);
  return hidjaz ? theory::ModeFamily::Hidjaz : theory::ModeFamily::Major;
}

// Chroma, tonic and family come from the chords as given and stay fixed. The first ranking picks
// the mode in which the chords are simplified; the second ranks the same modes on the simplified
// chords.
KeyResult detect_key_from_chords(std::span<const ChordEvent> chords, std::chrono::steady_clock::time_point started) {
  const auto chroma = chord_tone_chroma(chords);
  const std::uint8_t tonic = choose_tonic(chords, chroma);
  const theory::ModeFamily family = choose_family(chords, chroma, tonic);

  const auto first = key_candidates_in_family(chords, chroma, tonic, family);
  std::vector<ChordEvent> refined = first.empty() ? std::vector<ChordEvent>(chords.begin(), chords.end())
                                                  : simplify_chords_in_key(chords, tonic, first.front().scale);
  KeyAnalysis analysis;
  analysis.results = take_key_candidates(key_candidates_in_family(refined, chroma, tonic, family), 3);
  if (!analysis.results.empty()) {
    analysis.relatives = related_keys(analysis.results[0].root_pc, analysis.results[0].scale);
  }
  analysis.primary = analysis.results.empty() ? "Unknown" : key_label(analysis.results[0]);
  if (analysis.results.size() >= 2) analysis.secondary = key_label(analysis.results[1]);
  // Must follow the assignment of primary, which it may overwrite. The results here share one
  // tonic, so the partner mode on another tonic is not among them and a correction rewrites the
  // top entry.
  correct_related_mode(analysis, refined);

  log::info(kTarget, "analysis: detect_key_refined done",
            {log::field("engine", "refinement"), log::field("tonic", note_name(tonic)),
             log::field("mode", family_name(family)), log::field("primary", analysis.primary),
             log::field("elapsed_ms", elapsed_ms(started))});
  return {std::move(analysis), std::move(refined)};
}

}  // namespace key

// The tonic is the same for the whole list, so the tonic and fifth parts of F raise all scores
// alike. The modes are told apart by chord fit, by the share of chroma inside the scale and by
// their characteristic chords.
std::vector<KeyCandidate> key_candidates_in_family(std::span<const ChordEvent> chords,
                                                   const std::array<double, 12>& chord_tone_chroma, std::uint8_t tonic,
                                                   theory::ModeFamily family) {
  using theory::ChordFamily;
  tonic %= 12;
  const auto& C = chord_tone_chroma;

  double all_time = 0.0;
  for (const auto& chord : chords) all_time += std::max(0.0, key::duration(chord));
  // Time of chords rooted `interval` above the tonic whose family is one of `kinds`.
  const auto time_on = [&](int interval, std::initializer_list<ChordFamily> kinds) {
    double sum = 0.0;
    for (const auto& chord : chords) {
      const auto root = key::chord_root(chord);
      if (!root || *root != key::pc_add(tonic, interval)) continue;
      const ChordFamily chord_kind = theory::chord_family(chord.chord);
      if (std::find(kinds.begin(), kinds.end(), chord_kind) != kinds.end()) sum += std::max(0.0, key::duration(chord));
    }
    return sum;
  };
  const auto major = [&](int interval) { return time_on(interval, {ChordFamily::Major, ChordFamily::Dominant}); };
  const auto minor = [&](int interval) { return time_on(interval, {ChordFamily::Minor}); };
  const auto diminished = [&](int interval) { return time_on(interval, {ChordFamily::Diminished}); };

  std::vector<KeyCandidate> candidates;
  for (const std::string_view mode : key::family_scales(family)) {
    // Each name from family_scales must exist in the scale table, because the pointer is
    // dereferenced directly below.
    const theory::Scale* scale = theory::find_scale(mode);
    const double fit = mode_chord_fit(chords, tonic, mode);
    const std::uint16_t in_set = key::scale_pitch_set(tonic, *scale);
    double in = 0.0;
    for (const std::uint8_t degree : scale->degrees) in += C[key::pc_add(tonic, degree)];
    double out = 0.0;
    for (std::uint8_t p = 0; p < 12; ++p) {
      if ((in_set & (1u << p)) == 0) out += C[p];
    }

    // Time on chords that speak for this mode, minus time on chords that speak against it where
    // the mode has such. Intervals are semitones above the tonic. Modes not listed keep 0.
    double h = 0.0;
    if (mode == "Minor") {
      h = minor(7) - major(7);
    } else if (mode == "Harmonic Minor" || mode == "Major") {
      h = major(7) - minor(7);
    } else if (mode == "Niavent") {
      h = diminished(6) - minor(5);
    } else if (mode == "Nikriz") {
      h = major(10) - minor(5);
    } else if (mode == "Ousak") {
      h = major(1);
    } else if (mode == "Sabah") {
      h = major(4);
    } else if (mode == "Huzam") {
      h = minor(3) + major(3);
    } else if (mode == "Peiraiotikos") {
      h = major(1) + diminished(6);
    } else if (mode == "Hidjaz") {
      h = minor(10) - major(7);
    } else if (mode == "Hidjazkar") {
      h = major(7) - minor(10);
    }
    // Stays between -0.3 and 0.3. In 100 s, 10 s of major chords on the fifth and no minor ones
    // there add 0.03 to Harmonic Minor and take 0.03 from Minor.
    const double characteristic = !chords.empty() && all_time > 0.0 ? 0.3 * h / all_time : 0.0;
    const double F = 0.6 * C[key::pc_add(tonic, 7)] + C[tonic] + in / (in + out + 1e-10);

    KeyCandidate candidate;
    candidate.root = key::note_name(tonic);
    candidate.root_pc = tonic;
    candidate.scale = mode;
    candidate.score = 0.5 * fit + characteristic + 0.2 * F;
    candidate.chroma_score = F;
    candidate.tonal_score = tonic_root_share(chords, tonic);
    candidate.practice_score = fit;
    candidate.family = key::family_name(scale->family);
    candidates.push_back(std::move(candidate));
  }
  sort_key_candidates(candidates);
  assign_key_confidences(candidates);
  return candidates;
}

}  // namespace kivo::analysis
