/*
 * Turns two frame-by-pitch maps, activity and onsets, into notes sorted by start time.
 * notes_from_maps merges both into one onset strength map, follows each strong peak forward until
 * the activity fades, then grows notes both ways from the loud cells left over. Both passes read
 * and zero the same working copy of the activity, so energy used by one note is gone for those
 * found later, and the order of the search shapes the result.
 */
#include <algorithm>
#include <cmath>
#include <numeric>

#include "kivo/analysis/note_transcription.hpp"
#include "kivo/analysis/rates.hpp"

namespace kivo::analysis {
namespace {

constexpr float kOnsetThreshold = 0.5f;
constexpr float kActivityThreshold = 0.3f;
constexpr std::size_t kQuietFrames = 11;                    // tolerated inside a note
constexpr std::ptrdiff_t kShortestNote = 11;                // a note needs more frames than this
constexpr std::size_t kFrameHop = 256;                      // samples at the analysis rate
constexpr double kWindowCorrection = 0.010326077097505668;  // seconds per 172 frames

struct Span {
  std::ptrdiff_t start;
  std::ptrdiff_t end;
};

class Maps {
 public:
  // Views the activity and copies its first frames * kNotePitches values, so the caller's buffer
  // must hold that many and outlive this object.
  Maps(std::span<const float> activity, std::size_t frames)
      : activity_(activity), remaining_(activity.begin(), activity.begin() + frames * kNotePitches) {}

  float& remaining(std::size_t frame, std::size_t pitch) { return remaining_[frame * kNotePitches + pitch]; }
  std::vector<float>& remaining() { return remaining_; }

  // Zeroes the remaining energy at a pitch and its two neighbours.
  void clear(std::size_t frame, std::size_t pitch) {
    remaining(frame, pitch) = 0.0f;
    // The cells lie in one flat array, so without the bounds checks pitch 0 would reach into the
    // previous frame's highest pitch.
    if (pitch > 0) remaining(frame, pitch - 1) = 0.0f;
    if (pitch + 1 < kNotePitches) remaining(frame, pitch + 1) = 0.0f;
  }

  // Averages the original activity, because the callers have already zeroed the same cells in the
  // working copy. The span must not be empty, or the mean divides by zero; both callers pass more
  // than kShortestNote frames.
  Note note(Span span, std::size_t pitch, std::size_t frames) const {
    float sum = 0.0f;
    for (auto t = span.start; t < span.end; ++t) sum += activity_[static_cast<std::size_t>(t) * kNotePitches + pitch];
    const auto last = std::min(static_cast<std::size_t>(span.end), frames - 1);
    return Note{note_frame_time(static_cast<std::size_t>(span.start)), note_frame_time(last),
                sum / static_cast<float>(span.end - span.start), static_cast<std::uint8_t>(pitch + 21)};
  }

 private:
  std::span<const float> activity_;
  std::vector<float> remaining_;
};

// Onset strength: the model's onsets, or the activity's own rise scaled to the onsets' peak.
std::vector<float> onset_strength(std::span<const float> activity, std::span<const float> onsets, std::size_t frames) {
  const std::size_t cells = frames * kNotePitches;
  std::vector<float> rise(cells, 0.0f);
  // Frames 0 and 1 keep a rise of zero, since two earlier frames are needed.
  for (std::size_t t = 2; t < frames; ++t) {
    for (std::size_t p = 0; p < kNotePitches; ++p) {
      const float now = activity[t * kNotePitches + p];
      const float one_back = now - activity[(t - 1) * kNotePitches + p];
      const float two_back = now - activity[(t - 2) * kNotePitches + p];
      // A cell must exceed both earlier frames to count: activity 0.2, 0.5, 0.6 gives min(0.1,
      // 0.4) = 0.1.
      rise[t * kNotePitches + p] = std::max(0.0f, std::min(one_back, two_back));
    }
  }
  float onset_peak = onsets[0];
  float rise_peak = rise[0];
  for (std::size_t i = 1; i < cells; ++i) {
    if (onsets[i] > onset_peak) onset_peak = onsets[i];
    if (rise[i] > rise_peak) rise_peak = rise[i];
  }
  // Peaks of 0.9 for onsets and 0.6 for rise give a factor of 1.5, so a rise of 0.4 counts as 0.6.
  // Activity that never rises gives 0 instead of a division by zero.
  const float factor = rise_peak > 0.0f && std::isfinite(onset_peak) ? onset_peak / rise_peak : 0.0f;
  std::vector<float> strength(cells);
  for (std::size_t i = 0; i < cells; ++i) strength[i] = std::max(onsets[i], factor * rise[i]);
  return strength;
}

}  // namespace

// The correction grows in steps, one per whole block of frames: none for frames 0 to 171, one for
// 172 to 343.
double note_frame_time(std::size_t frame) {
  return frame_to_seconds(static_cast<double>(frame), kFrameHop, kAnalysisRate) -
         static_cast<double>(frame / kNoteModelFrames) * kWindowCorrection;
}

std::vector<Note> notes_from_maps(std::span<const float> activity, std::span<const float> onsets, std::size_t frames) {
  frames = std::min({frames, activity.size() / kNotePitches, onsets.size() / kNotePitches});
  // Also keeps the unsigned frames - 2 below from wrapping round.
  if (frames <= 1) return {};
  const auto strength = onset_strength(activity, onsets, frames);
  auto at = [&](std::size_t t, std::size_t p) { return strength[t * kNotePitches + p]; };
  Maps maps(activity, frames);
  const auto last_frame = static_cast<std::ptrdiff_t>(frames) - 1;
  std::vector<Note> notes;

  // Notes from onset peaks, latest frame first, highest pitch first.
  for (std::size_t s = frames - 2; s >= 1; --s) {
    for (std::size_t p = kNotePitches; p-- > 0;) {
      const float value = at(s, p);
      // Both comparisons are strict, so two equal neighbouring frames form no peak. The loop
      // leaves out the first and last frame, so s - 1 and s + 1 exist.
      if (!(value >= kOnsetThreshold && value > at(s - 1, p) && value > at(s + 1, p))) continue;
      auto i = static_cast<std::ptrdiff_t>(s) + 1;
      std::size_t quiet = 0;
      while (i < last_frame && quiet < kQuietFrames) {
        quiet = maps.remaining(static_cast<std::size_t>(i), p) < kActivityThreshold ? quiet + 1 : 0;
        ++i;
      }
      // Cuts off the trailing quiet frames. A peak at 100 that stays loud through 119 stops with i
      // = 131 and quiet = 11, giving the span 100 to 120, end excluded.
      const Span span{static_cast<std::ptrdiff_t>(s), i - static_cast<std::ptrdiff_t>(quiet)};
      // Rejected before anything is cleared, so the energy stays available to the second pass.
      if (span.end - span.start <= kShortestNote) continue;
      for (auto t = span.start; t < span.end; ++t) maps.clear(static_cast<std::size_t>(t), p);
      notes.push_back(maps.note(span, p, frames));
    }
  }

  // Notes from the energy left, strongest cell first (frame-major on ties). Cells only ever
  // drop to zero, so one sorted list of the loud cells gives the same order as searching
  // the whole map for its maximum each time.
  auto& remaining = maps.remaining();
  std::vector<std::uint32_t> loud;
  for (std::size_t i = 0; i < remaining.size(); ++i)
    if (remaining[i] > kActivityThreshold) loud.push_back(static_cast<std::uint32_t>(i));
  std::stable_sort(loud.begin(), loud.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return remaining[a] > remaining[b]; });
  for (std::uint32_t cell : loud) {
    // An earlier note may have zeroed this cell since the list was sorted.
    if (!(remaining[cell] > kActivityThreshold)) continue;
    const auto centre = static_cast<std::ptrdiff_t>(cell / kNotePitches);
    const std::size_t p = cell % kNotePitches;
    remaining[cell] = 0.0f;

    auto walk = [&](std::ptrdiff_t step) {
      std::ptrdiff_t i = centre + step;
      std::ptrdiff_t visited = centre;
      std::size_t quiet = 0;
      while ((step > 0 ? i < last_frame : i > 0) && quiet < kQuietFrames) {
        const float value = maps.remaining(static_cast<std::size_t>(i), p);
        // Must come after the read above, or each frame would count as quiet.
        maps.clear(static_cast<std::size_t>(i), p);
        quiet = value < kActivityThreshold ? quiet + 1 : 0;
        visited = i;
        i += step;
      }
      if (visited == centre) return centre;
      const auto quiet_frames = static_cast<std::ptrdiff_t>(quiet);
      // Steps back over the quiet tail to the last loud frame: visited 31 with 11 quiet frames
      // gives 20.
      return step > 0 ? visited - quiet_frames : visited + quiet_frames;
    };
    const std::ptrdiff_t end = walk(1);
    const std::ptrdiff_t start = walk(-1);
    // Unlike in the first pass, the cells of a note that is too short are already zeroed here and
    // cannot start another.
    if (end - start > kShortestNote) notes.push_back(maps.note({start, end}, p, frames));
  }

  std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.start < b.start; });
  return notes;
}

}  // namespace kivo::analysis
