#pragma once
// A generated song at 44,100 Hz stereo: clicks on every beat (1 kHz, with an 8 kHz burst on
// each bar's first beat) over sustained triads that change with every bar, closed by one
// more downbeat where the last triad stops. Header-only, so that benchmarks use it too.

#include <cmath>
#include <cstddef>
#include <numbers>
#include <string>
#include <vector>

#include "kivo/theory/pitch.hpp"

namespace kivo::testing {

struct Triad {
  std::string label;
  int root_midi;  // the triad's lowest tone
  bool minor;
};

struct GeneratedSong {
  std::vector<double> left;
  std::vector<double> right;
  std::vector<double> beats;        // click times, seconds
  std::vector<double> bar_starts;   // where each triad begins, seconds
  std::vector<std::string> chords;  // one per bar
};

// `bars` bars of four beats at `bpm`, the first beat at 0.5 s, the progression repeated.
inline GeneratedSong generated_song(std::size_t bars, double bpm = 120.0) {
  constexpr double kRate = 44100.0;
  const std::vector<Triad> progression = {{"C", 60, false}, {"F", 65, false}, {"G", 67, false}, {"C", 60, false},
                                          {"Am", 57, true}, {"F", 65, false}, {"G", 67, false}, {"C", 60, false}};
  const double period = 60.0 / bpm;
  const double first = 0.5;
  const double end = first + static_cast<double>(bars * 4) * period + 1.0;
  const auto n = static_cast<std::size_t>(end * kRate);
  GeneratedSong song{std::vector<double>(n, 0.0), {}, {}, {}, {}};
  auto add_sine = [&](double frequency, double from, double to, double amplitude, bool hann) {
    const auto a = static_cast<std::size_t>(from * kRate);
    const auto b = std::min(n, static_cast<std::size_t>(to * kRate));
    for (std::size_t i = a; i < b; ++i) {
      const double t = static_cast<double>(i - a);
      const double envelope =
          hann ? 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * t / static_cast<double>(b - a)) : 1.0;
      song.left[i] += amplitude * envelope * std::sin(2.0 * std::numbers::pi * frequency * t / kRate);
    }
  };
  for (std::size_t bar = 0; bar < bars; ++bar) {
    const auto& triad = progression[bar % progression.size()];
    const double start = first + static_cast<double>(bar * 4) * period;
    song.bar_starts.push_back(start);
    song.chords.push_back(triad.label);
    const int third = triad.minor ? 3 : 4;
    for (const int midi : {triad.root_midi, triad.root_midi + third, triad.root_midi + 7}) {
      add_sine(theory::midi_to_hz(midi), start, start + 4 * period, 0.12, false);
    }
    for (int beat = 0; beat < 4; ++beat) {
      const double t = start + beat * period;
      song.beats.push_back(t);
      add_sine(1000.0, t, t + 0.02, 0.5, true);
      if (beat == 0) add_sine(8000.0, t, t + 0.02, 0.5, true);
    }
  }
  // The closing downbeat, where the last triad stops.
  const double last = first + static_cast<double>(bars * 4) * period;
  song.beats.push_back(last);
  add_sine(1000.0, last, last + 0.02, 0.5, true);
  add_sine(8000.0, last, last + 0.02, 0.5, true);
  song.right = song.left;
  return song;
}

}  // namespace kivo::testing
