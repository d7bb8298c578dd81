#pragma once
// Audio fixtures for the chord recognisers: sine triads and silence, made at test time.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "kivo/analysis/types.hpp"
#include "kivo/theory/pitch.hpp"

namespace kivo::analysis::fixtures {

struct ChordSpan {
  std::string label;            // display label, "N" for silence
  std::vector<int> midi_notes;  // none for silence
  double seconds = 0.0;
};

// C, Am (both in octave 3), silence, G7, F#m.
inline std::vector<ChordSpan> triad_sequence() {
  return {{"C", {48, 52, 55}, 3.0},
          {"Am", {57, 60, 64}, 3.0},
          {"N", {}, 2.0},
          {"G7", {55, 59, 62, 65}, 3.0},
          {"F#m", {54, 57, 61}, 2.0}};
}

// Equal-tempered sines of amplitude 0.2 per note, spans back to back.
inline std::vector<double> render(const std::vector<ChordSpan>& spans, double sample_rate) {
  std::vector<double> samples;
  for (const auto& span : spans) {
    const auto n = static_cast<std::size_t>(std::lround(span.seconds * sample_rate));
    const std::size_t offset = samples.size();
    samples.resize(offset + n, 0.0);
    for (const int note : span.midi_notes) {
      const double hz = theory::midi_to_hz(note);
      for (std::size_t i = 0; i < n; ++i) {
        samples[offset + i] +=
            0.2 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(offset + i) / sample_rate);
      }
    }
  }
  return samples;
}

// The expected events: each span from its start to its end in seconds.
inline std::vector<ChordEvent> expected_events(const std::vector<ChordSpan>& spans) {
  std::vector<ChordEvent> events;
  double start = 0.0;
  for (const auto& span : spans) {
    events.push_back({span.label, start, start + span.seconds});
    start += span.seconds;
  }
  return events;
}

// The events that last at least `min_seconds`, neighbours of equal label joined: frames that
// straddle a change or a chunk edge (a mix of two chords, or half silence) drop out.
inline std::vector<ChordEvent> lasting(const std::vector<ChordEvent>& events, double min_seconds) {
  std::vector<ChordEvent> kept;
  for (const auto& event : events) {
    if (event.end - event.start < min_seconds) continue;
    if (!kept.empty() && kept.back().chord == event.chord) {
      kept.back().end = event.end;
    } else {
      kept.push_back(event);
    }
  }
  return kept;
}

// The recogniser found every expected chord, each change within `tolerance` seconds.
inline void expect_chords_near(const std::vector<ChordEvent>& found, const std::vector<ChordEvent>& expected,
                               double tolerance) {
  ASSERT_EQ(found.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(found[i].chord, expected[i].chord) << i;
    EXPECT_NEAR(found[i].start, expected[i].start, tolerance) << i;
    EXPECT_NEAR(found[i].end, expected[i].end, tolerance) << i;
  }
}

}  // namespace kivo::analysis::fixtures
