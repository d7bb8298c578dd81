#pragma once
// Audio generated for the analysis tests: click tracks and sine tones at 22050 Hz.

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <numbers>
#include <vector>

#include "kivo/theory/pitch.hpp"

namespace kivo::analysis::fixtures {

inline constexpr double kRate = 22050.0;

// Adds a 20 ms Hann-enveloped sine burst starting at `time` seconds.
inline void add_burst(std::vector<double>& audio, double time, double frequency, double amplitude) {
  const auto start = static_cast<std::size_t>(std::lround(time * kRate));
  const std::size_t length = static_cast<std::size_t>(0.02 * kRate);
  for (std::size_t i = 0; i < length && start + i < audio.size(); ++i) {
    const double envelope = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / length);
    audio[start + i] += amplitude * envelope * std::sin(2.0 * std::numbers::pi * frequency * i / kRate);
  }
}

// Clicks of 1 kHz at every beat from `first` seconds until `last` (exclusive), with an
// 8 kHz burst on every `bar`-th beat (the downbeats). Returns the click times.
struct ClickTrack {
  std::vector<double> audio;
  std::vector<double> beats;
};
inline ClickTrack click_track(double seconds, double bpm, unsigned bar, double first = 0.5, double last = 1e9) {
  ClickTrack track{std::vector<double>(static_cast<std::size_t>(seconds * kRate), 0.0), {}};
  const double period = 60.0 / bpm;
  unsigned index = 0;
  for (double t = first; t < std::min(last, seconds - 0.05); t = first + period * ++index) {
    add_burst(track.audio, t, 1000.0, 0.5);
    if (index % bar == 0) add_burst(track.audio, t, 8000.0, 0.5);
    track.beats.push_back(t);
  }
  return track;
}

// A sine of `amplitude` at MIDI pitch `midi` from `start` to `end` seconds, added in.
inline void add_tone(std::vector<double>& audio, int midi, double start, double end, double amplitude) {
  const double frequency = theory::midi_to_hz(midi);
  const auto from = static_cast<std::size_t>(start * kRate);
  const auto to = std::min(audio.size(), static_cast<std::size_t>(end * kRate));
  for (std::size_t i = from; i < to; ++i)
    audio[i] += amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / kRate);
}

// Sines of amplitude 0.2 at the given MIDI pitches, summed, as 32-bit floats (the form the key
// step reads).
inline std::vector<float> tones(std::initializer_list<int> midi_pitches, std::size_t samples) {
  std::vector<float> audio(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    double value = 0;
    for (const int pitch : midi_pitches) {
      const double hz = theory::midi_to_hz(pitch);
      value += 0.2 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / kRate);
    }
    audio[i] = static_cast<float>(value);
  }
  return audio;
}

}  // namespace kivo::analysis::fixtures
