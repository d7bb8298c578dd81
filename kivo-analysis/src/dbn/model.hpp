#pragma once
// The pieces of the bar-pointer decoder: state space, observation densities, tempo
// transitions and the Viterbi pass over one bar pattern.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "kivo/analysis/dbn/decode.hpp"

namespace kivo::analysis::dbn {

enum class ObservationClass : std::uint8_t { NoBeat = 0, Beat = 1, Downbeat = 2 };

// States of one bar pattern: for each beat, for each interval S ascending, k = 0..S-1.
struct StateSpace {
  unsigned beats = 0;
  int min_interval = 0;  // frames per beat at the fastest tempo
  int max_interval = 0;  // frames per beat at the slowest tempo
  double observation_lambda = 16.0;
  std::vector<std::size_t> offsets;  // first state of each interval inside one beat
  std::size_t states_per_beat = 0;

  std::size_t intervals() const { return offsets.size(); }
  std::size_t states() const { return states_per_beat * beats; }
  int interval(std::size_t j) const { return min_interval + static_cast<int>(j); }
  std::size_t first_state(unsigned beat, std::size_t j) const { return beat * states_per_beat + offsets[j]; }
  // Leading states (k = 0 ..) of an interval that count as at the beat: k * lambda < S.
  std::size_t beat_states(std::size_t j) const;
  ObservationClass classify(std::size_t state) const;
};

// Intervals round(60 fps / max_bpm) .. round(60 fps / min_bpm), half away from zero.
std::expected<StateSpace, std::string> make_state_space(unsigned beats_per_bar, const DbnConfig& config);

// Per frame the log densities of the three classes and the strength max(b, d) used to
// place each beat inside its beat region.
struct Observations {
  std::vector<double> log_density;  // frame-major, three columns (ObservationClass order)
  std::vector<double> strength;
  std::size_t frames() const { return strength.size(); }
  double at(std::size_t t, ObservationClass c) const { return log_density[t * 3 + static_cast<std::size_t>(c)]; }
};

// The probabilities are clamped before any logarithm, so every density is finite.
Observations make_observations(std::span<const double> beat, std::span<const double> downbeat,
                               double observation_lambda);

// Weight of a tempo change from interval `from` to `to` before normalisation; 0 at or below
// machine epsilon.
double tempo_change_weight(int from, int to, double transition_lambda);

// Tempo changes at a beat boundary, by interval index: for every target interval its
// sources in ascending order with their normalised log probabilities.
struct Transitions {
  struct Source {
    std::uint32_t from;
    double log_probability;
  };
  std::vector<std::vector<Source>> incoming;
};

Transitions make_transitions(const StateSpace& space, double transition_lambda);

struct PatternPath {
  std::vector<std::uint32_t> states;  // one state per frame
  double score = 0.0;
};

// Most likely state sequence; back-pointers are kept only for the first states of each
// beat (the other states have a single predecessor), one byte or two per entry.
PatternPath viterbi(const StateSpace& space, const Transitions& transitions, const Observations& observations);

}  // namespace kivo::analysis::dbn
