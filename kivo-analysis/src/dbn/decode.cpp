/*
 * Turns a beat and a downbeat activation curve into the frame numbers of beats. It builds a state
 * space for each candidate bar length, cuts both curves to the stretch that reaches the threshold,
 * and runs the Viterbi pass of each bar length over the same observations. The path with the best
 * score is then read from start to end for its beats. One bar length that yields no state space
 * fails the whole call.
 */
#include <fmt/format.h>

#include "dbn/model.hpp"
#include "kivo/analysis/dbn/decode.hpp"

namespace kivo::analysis {

DbnConfig dbn_config_default() { return DbnConfig{}; }

std::expected<std::vector<std::size_t>, std::string> decode_dbn(std::span<const double> beat,
                                                                std::span<const double> downbeat,
                                                                const DbnConfig& config) {
  if (beat.size() != downbeat.size()) {
    return std::unexpected(
        fmt::format("beat decoder: {} beat and {} downbeat activations", beat.size(), downbeat.size()));
  }
  if (config.beats_per_bar.empty()) return std::unexpected(std::string("beat decoder: no bar pattern to try"));
  std::vector<dbn::StateSpace> spaces;
  for (unsigned beats : config.beats_per_bar) {
    auto space = dbn::make_state_space(beats, config);
    if (!space) return std::unexpected(space.error());
    spaces.push_back(std::move(*space));
  }

  // Decode only where the curves show any beat at all: silence gets no beats.
  std::size_t first = beat.size();
  std::size_t last = 0;
  for (std::size_t t = 0; t < beat.size(); ++t) {
    if (beat[t] >= config.threshold || downbeat[t] >= config.threshold) {
      // The value beat.size() doubles as the mark for "nothing found yet", so first is set once
      // while last keeps moving.
      if (first == beat.size()) first = t;
      last = t;
    }
  }
  if (first == beat.size()) return std::vector<std::size_t>{};
  // Path and observations count from first: with first 100 and last 399, span is 300 and path
  // frame 5 is song frame 105.
  const std::size_t span = last - first + 1;
  const auto observations =
      dbn::make_observations(beat.subspan(first, span), downbeat.subspan(first, span), config.observation_lambda);

  const dbn::StateSpace* chosen_space = nullptr;
  dbn::PatternPath chosen;
  for (const auto& space : spaces) {
    auto path = dbn::viterbi(space, dbn::make_transitions(space, config.transition_lambda), observations);
    // The comparison is strict, so on equal scores the bar length listed earlier in the
    // configuration wins.
    if (chosen_space == nullptr || path.score > chosen.score) {
      chosen = std::move(path);
      chosen_space = &space;
    }
  }

  // Each run of frames at a beat state gives one beat, at its strongest activation.
  std::vector<std::size_t> beats;
  std::size_t t = 0;
  while (t < span) {
    if (chosen_space->classify(chosen.states[t]) == dbn::ObservationClass::NoBeat) {
      ++t;
      continue;
    }
    std::size_t best = t;
    // A tie keeps the earliest frame of the run.
    for (; t < span && chosen_space->classify(chosen.states[t]) != dbn::ObservationClass::NoBeat; ++t)
      if (observations.strength[t] > observations.strength[best]) best = t;
    beats.push_back(first + best);
  }
  return beats;
}

}  // namespace kivo::analysis
