/*
 * Checks the beat decoder layer by layer: the state space built from the tempo range, the
 * transitions between beat lengths, the observation densities, the Viterbi search, and then
 * decode_dbn as a whole. A state is a position inside a beat of a given length in frames, and the
 * length can change only where one beat hands over to the next. The synthetic curves have pulses
 * at known frames, so the beats to expect are known too. The search is also compared with a plain
 * one written out here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "dbn/model.hpp"
#include "kivo/analysis/dbn/decode.hpp"

namespace kivo::analysis {
namespace {

using dbn::ObservationClass;

DbnConfig config_with_range(double min_bpm, double max_bpm) {
  DbnConfig config = dbn_config_default();
  config.min_bpm = min_bpm;
  config.max_bpm = max_bpm;
  return config;
}

// Beat probability 0.9 on every `period`-th frame from `first` (else 0.01); every
// `bar`-th pulse is a downbeat (downbeat 0.9, else 0.01).
struct Curves {
  std::vector<double> beat;
  std::vector<double> downbeat;
};
Curves pulse_train(std::size_t frames, std::size_t period, std::size_t bar, std::size_t first = 0) {
  Curves curves{std::vector<double>(frames, 0.01), std::vector<double>(frames, 0.01)};
  // pulse counts beats rather than frames, so the first pulse is always a downbeat, wherever first
  // puts it. With period 25 and bar 4 the downbeats fall on frames 0, 100, 200 and so on.
  for (std::size_t t = first, pulse = 0; t < frames; t += period, ++pulse) {
    curves.beat[t] = 0.9;
    if (pulse % bar == 0) curves.downbeat[t] = 0.9;
  }
  return curves;
}

std::vector<std::size_t> pulses(std::size_t frames, std::size_t period, std::size_t first = 0) {
  std::vector<std::size_t> frames_at;
  for (std::size_t t = first; t < frames; t += period) frames_at.push_back(t);
  return frames_at;
}

double pattern_score(unsigned beats, const Curves& curves, const DbnConfig& config) {
  const auto space = dbn::make_state_space(beats, config);
  const auto observations = dbn::make_observations(curves.beat, curves.downbeat, config.observation_lambda);
  return dbn::viterbi(*space, dbn::make_transitions(*space, config.transition_lambda), observations).score;
}

// An interval is a beat length in frames. The limits match 3000 / bpm rounded to the nearest
// whole: 3000 / 215 = 13.95 gives 14 and 3000 / 55 = 54.5 gives 55. An interval of n frames has n
// states, so one beat has 14 + 15 + ... + 55 = 1449 and three beats have 4347.
TEST(DbnStateSpace, IntervalsAndStateCountsFollowTheTempoRange) {
  const struct {
    double min_bpm, max_bpm;
    unsigned beats;
    int min_interval, max_interval;
    std::size_t per_beat, states;
  } cases[] = {
      {55, 215, 3, 14, 55, 1449, 4347},
      {55, 215, 4, 14, 55, 1449, 5796},
      {90.94, 158.34, 4, 19, 33, 390, 1560},
  };
  for (const auto& c : cases) {
    const auto space = dbn::make_state_space(c.beats, config_with_range(c.min_bpm, c.max_bpm));
    ASSERT_TRUE(space.has_value());
    EXPECT_EQ(space->min_interval, c.min_interval);
    EXPECT_EQ(space->max_interval, c.max_interval);
    EXPECT_EQ(space->states_per_beat, c.per_beat);
    EXPECT_EQ(space->states(), c.states);
  }
}

TEST(DbnStateSpace, ClassifiesTheLeadingStatesOfEachBeat) {
  const auto space = *dbn::make_state_space(4, dbn_config_default());
  const struct {
    int interval;
    std::size_t at_beat;
  } cases[] = {{14, 1}, {16, 1}, {17, 2}, {32, 2}, {33, 3}, {48, 3}, {49, 4}, {55, 4}};
  // The table follows interval / 16 rounded up: 16 gives 1 state, 17 gives 2 and 33 gives 3. The
  // checks below take the last state of that stretch and the one after it, which pins the edge
  // from both sides.
  for (const auto& c : cases) {
    const std::size_t j = static_cast<std::size_t>(c.interval - space.min_interval);
    EXPECT_EQ(space.beat_states(j), c.at_beat) << c.interval;
    for (unsigned b = 0; b < 4; ++b) {
      const auto first = space.first_state(b, j);
      const auto at_beat = b == 0 ? ObservationClass::Downbeat : ObservationClass::Beat;
      EXPECT_EQ(space.classify(first + c.at_beat - 1), at_beat) << c.interval;
      EXPECT_EQ(space.classify(first + c.at_beat), ObservationClass::NoBeat) << c.interval;
    }
  }
}

TEST(DbnTransitions, TempoChangesFallOffWithTheirRatio) {
  EXPECT_NEAR(dbn::tempo_change_weight(20, 21, 100), std::exp(-5.0), 1e-15);
  // exp(-50) and exp(-100 * 41 / 14) are below machine epsilon: no such transition.
  EXPECT_EQ(dbn::tempo_change_weight(20, 30, 100), 0.0);
  EXPECT_EQ(dbn::tempo_change_weight(14, 55, 100), 0.0);
  // For a longer beat the weight is exp(-lambda * (to / from - 1)), so 20 to 21 gives exp(-5). 20
  // to 27 gives exp(-35), about 6.3e-16, which is just above the machine epsilon of 2.2e-16 and is
  // kept.
  EXPECT_GT(dbn::tempo_change_weight(20, 27, 100), 0.0);

  const auto space = *dbn::make_state_space(3, dbn_config_default());
  const auto transitions = dbn::make_transitions(space, 100);
  // Interval 55 is never entered from 14; every target lists its sources ascending and the
  // probabilities leaving each source sum to one.
  for (const auto& source : transitions.incoming.back()) EXPECT_NE(source.from, 0u);
  std::vector<double> leaving(space.intervals(), 0.0);
  for (const auto& sources : transitions.incoming) {
    for (std::size_t i = 1; i < sources.size(); ++i) EXPECT_LT(sources[i - 1].from, sources[i].from);
    // The lists are kept by target, so the sum for one source has to be gathered across all of
    // them.
    for (const auto& source : sources) leaving[source.from] += std::exp(source.log_probability);
  }
  for (double sum : leaving) EXPECT_NEAR(sum, 1.0, 1e-12);
}

TEST(DbnObservations, StayFiniteForSaturatedOrInvalidActivations) {
  // At index 0 the beat takes all the probability and leaves none for no-beat, whose logarithm
  // would be minus infinity. At 1 the curves add up to more than 1, and 2 and 3 hold a NaN in one
  // curve. One such value would spread through the sums of the search.
  const std::vector<double> beat{1.0, 0.999999, NAN, 0.0, 1.0};
  const std::vector<double> downbeat{0.0, 0.999999, 0.5, NAN, 1.0};
  const auto observations = dbn::make_observations(beat, downbeat, 16);
  for (double value : observations.log_density) EXPECT_TRUE(std::isfinite(value)) << value;
}

// Viterbi with a full table of back-pointers, one per state and frame, over the per-state
// lists of incoming transitions.
dbn::PatternPath literal_viterbi(const dbn::StateSpace& space, const dbn::Transitions& transitions,
                                 const dbn::Observations& obs) {
  const std::size_t n = space.states();
  const std::size_t frames = obs.frames();
  std::vector<std::vector<std::pair<std::size_t, double>>> incoming(n);
  for (unsigned b = 0; b < space.beats; ++b) {
    // Beat 0 follows the last beat of the bar. Adding beats before taking 1 keeps the unsigned
    // value from wrapping: with 3 beats, 0 gives 2.
    const unsigned from_beat = (b + space.beats - 1) % space.beats;
    for (std::size_t j = 0; j < space.intervals(); ++j) {
      const std::size_t first = space.first_state(b, j);
      for (const auto& source : transitions.incoming[j]) {
        // A beat is left from its last state, first + interval - 1, and only there can the tempo
        // change.
        const std::size_t last =
            space.first_state(from_beat, source.from) + static_cast<std::size_t>(space.interval(source.from)) - 1;
        incoming[first].emplace_back(last, source.log_probability);
      }
      // Sorted by source state, because the search below keeps the first of equal scores and the
      // order therefore decides ties.
      std::sort(incoming[first].begin(), incoming[first].end());
      for (int k = 1; k < space.interval(j); ++k)
        incoming[first + static_cast<std::size_t>(k)] = {{first + k - 1, 0.0}};
    }
  }
  std::vector<double> v(n);
  // All states are equally likely at the start, hence 1 / n. At least one frame is needed, as
  // frame 0 is read here.
  for (std::size_t s = 0; s < n; ++s) v[s] = obs.at(0, space.classify(s)) - std::log(static_cast<double>(n));
  std::vector<std::uint32_t> pointers(frames * n, 0);
  for (std::size_t t = 1; t < frames; ++t) {
    std::vector<double> next(n);
    for (std::size_t s = 0; s < n; ++s) {
      double best = -INFINITY;
      for (const auto& [from, log_p] : incoming[s]) {
        if (v[from] + log_p > best) {
          best = v[from] + log_p;
          pointers[t * n + s] = static_cast<std::uint32_t>(from);
        }
      }
      next[s] = best + obs.at(t, space.classify(s));
    }
    v = next;
  }
  dbn::PatternPath path;
  std::size_t state = static_cast<std::size_t>(std::max_element(v.begin(), v.end()) - v.begin());
  path.score = v[state];
  path.states.resize(frames);
  // Testing before decrementing lets the unsigned counter reach frame 0 and then stop.
  for (std::size_t t = frames; t-- > 0;) {
    path.states[t] = static_cast<std::uint32_t>(state);
    state = pointers[t * n + state];
  }
  return path;
}

TEST(DbnViterbi, KeepsOnlyTheBackPointersThePathNeeds) {
  // Noisy curves with drifting pulses, so that the path changes tempo; the compact table
  // must give the same path and score as a full one.
  std::uint32_t seed = 99;
  auto noise = [&] {
    seed = seed * 1664525u + 1013904223u;
    // The top 24 bits over 2^24 give a value from 0 up to but not including 1. The seed is fixed,
    // so each run sees the same curves.
    return static_cast<double>(seed >> 8) / 16777216.0;
  };
  for (unsigned beats : {3u, 4u}) {
    Curves curves{std::vector<double>(700), std::vector<double>(700)};
    double t = 3;
    for (std::size_t pulse = 0; t < 700; ++pulse, t += 20 + 10 * noise()) {
      curves.beat[static_cast<std::size_t>(t)] = 0.5 + 0.5 * noise();
      if (pulse % beats == 0) curves.downbeat[static_cast<std::size_t>(t)] = 0.3 + 0.5 * noise();
    }
    // The background stays below 0.2, and taking the maximum keeps the pulses, which are at least
    // 0.5.
    for (std::size_t i = 0; i < 700; ++i) curves.beat[i] = std::max(curves.beat[i], 0.2 * noise());
    const auto config = config_with_range(80, 180);
    const auto space = *dbn::make_state_space(beats, config);
    const auto transitions = dbn::make_transitions(space, config.transition_lambda);
    const auto observations = dbn::make_observations(curves.beat, curves.downbeat, config.observation_lambda);
    const auto compact = dbn::viterbi(space, transitions, observations);
    const auto full = literal_viterbi(space, transitions, observations);
    EXPECT_EQ(compact.states, full.states) << beats;
    // The doubles are compared exactly, so both searches must add the same terms in the same
    // order.
    EXPECT_EQ(compact.score, full.score) << beats;
  }
}

TEST(DecodeDbn, FindsBeatsOnHandMadeCurves) {
  const auto steady = pulse_train(600, 25, 4);
  auto saturated = steady;
  for (std::size_t t = 200; t < 206; ++t) saturated.beat[t] = 1.0;  // longer than any beat region
  auto with_intro = pulse_train(600, 25, 4, 150);

  const struct {
    const char* name;
    std::vector<double> beat, downbeat;
    std::vector<std::size_t> expected;
  } cases[] = {
      {"downbeat-like single frame", {0.9}, {0.8}, {0}},
      {"quiet single frame", {0.1}, {0.05}, {}},
      {"empty", {}, {}, {}},
      {"digital silence", std::vector<double>(500, 0.0), std::vector<double>(500, 0.0), {}},
      {"steady noise below the threshold", std::vector<double>(500, 0.04), std::vector<double>(500, 0.04), {}},
      {"4/4 pulses every 25 frames", steady.beat, steady.downbeat, pulses(600, 25)},
      {"3/4 pulses every 30 frames", pulse_train(600, 30, 3).beat, pulse_train(600, 30, 3).downbeat, pulses(600, 30)},
      {"silent intro", with_intro.beat, with_intro.downbeat, pulses(600, 25, 150)},
  };
  for (const auto& c : cases) {
    const auto beats = decode_dbn(c.beat, c.downbeat, dbn_config_default());
    ASSERT_TRUE(beats.has_value()) << c.name;
    EXPECT_EQ(*beats, c.expected) << c.name;
  }

  // A saturated stretch longer than a beat region does not derail the rest of the song.
  const auto beats = decode_dbn(saturated.beat, saturated.downbeat, dbn_config_default());
  ASSERT_TRUE(beats.has_value());
  const auto expected = pulses(600, 25);
  std::size_t matched = 0;
  for (std::size_t frame : *beats)
    matched += std::count_if(expected.begin(), expected.end(), [&](std::size_t e) { return frame == e; });
  // 600 frames hold 24 pulses at 25 apart, of which one may be missed; the last, frame 575, must
  // be found.
  EXPECT_GE(matched, expected.size() - 1);
  EXPECT_EQ(beats->back(), expected.back());
}

TEST(DecodeDbn, ChoosesTheBarPatternOfTheDownbeats) {
  const auto config = dbn_config_default();
  const auto waltz = pulse_train(900, 30, 3);
  EXPECT_GT(pattern_score(3, waltz, config), pattern_score(4, waltz, config));
  const auto march = pulse_train(900, 30, 4);
  EXPECT_GT(pattern_score(4, march, config), pattern_score(3, march, config));
}

TEST(DecodeDbn, RefusesMismatchedCurvesAndUnusableRanges) {
  const std::vector<double> three(3, 0.5);
  const std::vector<double> two(2, 0.5);
  // Curves of different lengths, a minimum tempo above the maximum, a minimum of 0, which has no
  // finite beat length, and an empty list of bar lengths are refused, not decoded.
  EXPECT_FALSE(decode_dbn(three, two, dbn_config_default()).has_value());
  EXPECT_FALSE(decode_dbn(three, three, config_with_range(120, 60)).has_value());
  EXPECT_FALSE(decode_dbn(three, three, config_with_range(0, 60)).has_value());
  DbnConfig no_patterns = dbn_config_default();
  no_patterns.beats_per_bar.clear();
  EXPECT_FALSE(decode_dbn(three, three, no_patterns).has_value());
}

}  // namespace
}  // namespace kivo::analysis
