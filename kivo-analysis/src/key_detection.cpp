// The flow of key detection: drop no-chord events, check chord thirds against the audio, then
// score from the note profile when there is one and from the chords alone otherwise.

#include <chrono>

#include "elapsed.hpp"
#include "key_internals.hpp"
#include "kivo/analysis/key_detection.hpp"
#include "kivo/analysis/rates.hpp"
#include "kivo/log/log.hpp"

namespace kivo::analysis {

namespace {

// Ranks twice: the first pass picks the key in which the chords are simplified, the second ranks
// anew on the result. The candidate list covers each scale on twelve tonics even without chords,
// so first.front() is valid.
KeyResult detect_key_from_notes(std::span<const ChordEvent> chords, const PitchProfile& note_profile,
                                const std::optional<PitchProfile>& bass_profile,
                                std::chrono::steady_clock::time_point started) {
  const auto first = key_candidates_all(note_profile, bass_profile, chords);
  std::vector<ChordEvent> refined = simplify_chords_in_key(chords, first.front().root_pc, first.front().scale);
  const auto top_ten = take_key_candidates(key_candidates_all(note_profile, bass_profile, refined), 10);

  KeyAnalysis analysis;
  if (!top_ten.empty()) analysis.relatives = related_keys(top_ten.front().root_pc, top_ten.front().scale);
  analysis.results = take_key_candidates(top_ten, 3);
  analysis.primary = analysis.results.empty() ? "Unknown" : key_label(analysis.results[0]);
  if (analysis.results.size() >= 2) analysis.secondary = key_label(analysis.results[1]);
  // Runs after primary is set, because it may replace that label. The results can hold several
  // tonics, so the partner key may be found among them and swapped to the front.
  correct_related_mode(analysis, refined);

  log::info(key::kTarget, "analysis: detect_key_refined done",
            {log::field("engine", "refinement"), log::field("path", "note_pc"), log::field("primary", analysis.primary),
             log::field("elapsed_ms", elapsed_ms(started))});
  return {std::move(analysis), std::move(refined)};
}

}  // namespace

// A note profile that is present but all zeros still selects the note path; the bass profile is
// used on that path alone.
KeyResult detect_key_refined(std::span<const ChordEvent> chords, const std::optional<PitchProfile>& note_profile,
                             const std::optional<PitchProfile>& bass_profile, std::span<const float> samples) {
  const auto started = std::chrono::steady_clock::now();
  log::info(key::kTarget, "analysis: detect_key_refined start",
            {log::field("engine", "refinement"), log::field("chord_events", chords.size()),
             log::field("audio_samples", samples.size()), log::field("sr", kAnalysisRate),
             log::field("note_pc", note_profile.has_value())});

  std::vector<ChordEvent> kept;
  kept.reserve(chords.size());
  // Carries the scan from one call to the next.
  std::size_t position = 0;
  while (auto chord = theory::next_chord_skipping_no_chord(chords, position)) kept.push_back(std::move(*chord));
  // The third decides whether a chord counts as major or minor, so it is corrected before any
  // scoring. Without audio the labels stay as given.
  if (!samples.empty()) kept = correct_chord_thirds(kept, samples);

  if (note_profile) return detect_key_from_notes(kept, *note_profile, bass_profile, started);
  return key::detect_key_from_chords(kept, started);
}

}  // namespace kivo::analysis
