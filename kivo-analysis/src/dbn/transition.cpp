/*
 * Lays out the states of a bar and the tempo changes between its beats. make_state_space turns the
 * tempo range into frame intervals and gives each interval as many states as it has frames;
 * make_transitions then weighs a change from each interval to each other one. The state methods
 * map a state number back to its beat, interval and position.
 */
#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "dbn/model.hpp"

namespace kivo::analysis::dbn {

std::size_t StateSpace::beat_states(std::size_t j) const {
  const int s = interval(j);
  // Interval 40 with lambda 16 gives 3 states, as 0, 16 and 32 lie below 40 and 48 does not.
  std::size_t k = 0;
  while (static_cast<double>(k) * observation_lambda < s) ++k;
  return k;
}

ObservationClass StateSpace::classify(std::size_t state) const {
  const std::size_t beat = state / states_per_beat;
  const std::size_t within = state % states_per_beat;
  // Finds the last interval whose offset does not exceed the position inside the beat; offsets
  // ascend, so the scan can stop at the first larger one.
  std::size_t j = 0;
  while (j + 1 < offsets.size() && offsets[j + 1] <= within) ++j;
  const std::size_t k = within - offsets[j];
  // This must stay the exact opposite of the test in beat_states, because the Viterbi pass uses
  // both for the same states.
  if (static_cast<double>(k) * observation_lambda >= interval(j)) return ObservationClass::NoBeat;
  return beat == 0 ? ObservationClass::Downbeat : ObservationClass::Beat;
}

std::expected<StateSpace, std::string> make_state_space(unsigned beats_per_bar, const DbnConfig& config) {
  if (beats_per_bar == 0) return std::unexpected(std::string("bar pattern with no beats"));
  // The negated comparisons also reject NaN. A lambda of 1 or less would make the divisor in
  // make_observations zero or negative.
  if (!(config.fps > 0) || !(config.min_bpm > 0) || !(config.max_bpm >= config.min_bpm) ||
      !(config.observation_lambda > 1) || !(config.transition_lambda >= 0)) {
    return std::unexpected(fmt::format("unusable beat decoder configuration: fps {}, tempo {} to {} BPM, lambdas {}/{}",
                                       config.fps, config.min_bpm, config.max_bpm, config.transition_lambda,
                                       config.observation_lambda));
  }
  // The fastest tempo gives the shortest interval: 100 fps and 200 BPM make 30 frames per beat.
  const double lo = std::round(60.0 * config.fps / config.max_bpm);
  const double hi = std::round(60.0 * config.fps / config.min_bpm);
  // Back-pointers store interval indices in at most 16 bits.
  if (lo < 1 || hi - lo + 1 > std::numeric_limits<std::uint16_t>::max() || hi > 1e6) {
    return std::unexpected(fmt::format("beat decoder tempo range gives intervals {} to {} frames", lo, hi));
  }
  StateSpace space;
  space.beats = beats_per_bar;
  space.min_interval = static_cast<int>(lo);
  space.max_interval = static_cast<int>(hi);
  space.observation_lambda = config.observation_lambda;
  for (int s = space.min_interval; s <= space.max_interval; ++s) {
    // The offset is stored before the total grows: intervals 28 and 29 get offsets 0 and 28 and a
    // total of 57.
    space.offsets.push_back(space.states_per_beat);
    space.states_per_beat += static_cast<std::size_t>(s);
  }
  return space;
}

double tempo_change_weight(int from, int to, double transition_lambda) {
  // The change is relative to the source interval, so going from 50 to 55 weighs exp(-0.1 *
  // lambda), but going back weighs slightly more.
  const double ratio = static_cast<double>(to) / static_cast<double>(from);
  const double weight = std::exp(-transition_lambda * std::abs(ratio - 1.0));
  return weight <= std::numeric_limits<double>::epsilon() ? 0.0 : weight;
}

Transitions make_transitions(const StateSpace& space, double transition_lambda) {
  const std::size_t n = space.intervals();
  Transitions transitions;
  transitions.incoming.resize(n);
  for (std::size_t from = 0; from < n; ++from) {
    double sum = 0.0;
    // Normalises over the targets of one source. Staying at the same interval weighs 1, so the sum
    // is at least 1 and each target keeps at least itself as a source.
    for (std::size_t to = 0; to < n; ++to)
      sum += tempo_change_weight(space.interval(from), space.interval(to), transition_lambda);
    for (std::size_t to = 0; to < n; ++to) {
      const double weight = tempo_change_weight(space.interval(from), space.interval(to), transition_lambda);
      if (weight > 0) transitions.incoming[to].push_back({static_cast<std::uint32_t>(from), std::log(weight / sum)});
    }
  }
  return transitions;
}

}  // namespace kivo::analysis::dbn
