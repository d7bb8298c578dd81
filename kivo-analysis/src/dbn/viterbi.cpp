/*
 * Finds the most likely state sequence by dynamic programming in the log domain. A forward pass
 * keeps two rows of scores, the last frame and the current one, and records which interval each
 * beat was entered from. The backward pass starts at the best final state and follows those
 * records at first states, stepping down by one state elsewhere. The public function picks the
 * pointer width by the number of intervals.
 */
#include <cmath>
#include <limits>

#include "dbn/model.hpp"

namespace kivo::analysis::dbn {
namespace {

// Every state other than a first state has one predecessor (the state before it, with
// probability 1), so only the first states need back-pointers: per frame and beat, the
// index of the interval the bar came from. Every density and transition is finite, so
// every state always has a finite best predecessor.
template <typename Pointer>
PatternPath run(const StateSpace& space, const Transitions& transitions, const Observations& observations) {
  const std::size_t n = space.states();
  const std::size_t frames = observations.frames();
  const std::size_t intervals = space.intervals();
  const unsigned beats = space.beats;
  PatternPath path;
  if (frames == 0 || n == 0) return path;

  // classify scans the offsets, so its results are looked up once here rather than inside the
  // frame loop.
  std::vector<ObservationClass> classes(n);
  for (std::size_t s = 0; s < n; ++s) classes[s] = space.classify(s);
  std::vector<std::size_t> beat_states(intervals);
  std::vector<std::size_t> last_state_in_beat(intervals);
  for (std::size_t j = 0; j < intervals; ++j) {
    beat_states[j] = space.beat_states(j);
    last_state_in_beat[j] = space.offsets[j] + static_cast<std::size_t>(space.interval(j)) - 1;
  }

  std::vector<double> previous(n);
  std::vector<double> next(n);
  const double uniform = std::log(static_cast<double>(n));
  // The path may start at any position in the bar with equal probability 1/n.
  for (std::size_t s = 0; s < n; ++s) previous[s] = observations.at(0, classes[s]) - uniform;

  const std::size_t per_frame = beats * intervals;
  // Frame 0 has no predecessor, so row t - 1 belongs to frame t. With 4 beats and 82 intervals a
  // row has 328 entries.
  std::vector<Pointer> pointers((frames - 1) * per_frame);
  for (std::size_t t = 1; t < frames; ++t) {
    const double none = observations.at(t, ObservationClass::NoBeat);
    const double* from = previous.data();
    double* to = next.data();
    // Moves each state on by one as if it were away from the beat. This has to run first: the
    // loops below overwrite the first states, including state 0 which is left out here, and the
    // other beat states.
    for (std::size_t s = 1; s < n; ++s) to[s] = from[s - 1] + none;

    Pointer* frame_pointers = pointers.data() + (t - 1) * per_frame;
    for (unsigned b = 0; b < beats; ++b) {
      const double at_beat = observations.at(t, b == 0 ? ObservationClass::Downbeat : ObservationClass::Beat);
      // Adding beats before subtracting 1 keeps the unsigned value from wrapping. Beat 0 of 4 is
      // entered from beat 3, and a bar of one beat is entered from itself.
      const std::size_t source_beat_start = static_cast<std::size_t>((b + beats - 1) % beats) * space.states_per_beat;
      for (std::size_t j = 0; j < intervals; ++j) {
        const std::size_t first = space.first_state(b, j);
        for (std::size_t k = 1; k < beat_states[j]; ++k) to[first + k] = from[first + k - 1] + at_beat;
        double best = -std::numeric_limits<double>::infinity();
        std::uint32_t best_from = 0;
        for (const auto& source : transitions.incoming[j]) {
          // A beat can be left only from the last state of its interval, so the tempo changes
          // nowhere else.
          const double candidate = from[source_beat_start + last_state_in_beat[source.from]] + source.log_probability;
          // On a tie the shortest source interval wins, as sources come in ascending order.
          if (candidate > best) {
            best = candidate;
            best_from = source.from;
          }
        }
        to[first] = best + at_beat;
        frame_pointers[b * intervals + j] = static_cast<Pointer>(best_from);
      }
    }
    previous.swap(next);
  }

  std::size_t end = 0;
  for (std::size_t s = 1; s < n; ++s)
    if (previous[s] > previous[end]) end = s;
  path.score = previous[end];

  // A value of -1 marks a state that is not the first of an interval, so its predecessor is simply
  // the state before it.
  std::vector<std::int32_t> interval_of_first(n, -1);
  for (unsigned b = 0; b < beats; ++b)
    for (std::size_t j = 0; j < intervals; ++j)
      interval_of_first[space.first_state(b, j)] = static_cast<std::int32_t>(j);

  path.states.resize(frames);
  std::size_t state = end;
  path.states[frames - 1] = static_cast<std::uint32_t>(state);
  for (std::size_t t = frames - 1; t > 0; --t) {
    const std::int32_t j = interval_of_first[state];
    if (j < 0) {
      --state;
    } else {
      const std::size_t b = state / space.states_per_beat;
      // Reads the entry written for frame t, using the same beat and interval layout as the
      // forward pass.
      const std::size_t source = pointers[(t - 1) * per_frame + b * intervals + static_cast<std::size_t>(j)];
      const std::size_t source_beat = (b + beats - 1) % beats;
      state = source_beat * space.states_per_beat + last_state_in_beat[source];
    }
    path.states[t - 1] = static_cast<std::uint32_t>(state);
  }
  return path;
}

}  // namespace

PatternPath viterbi(const StateSpace& space, const Transitions& transitions, const Observations& observations) {
  // Indices run from 0, so 256 intervals still fit in one byte.
  if (space.intervals() <= std::numeric_limits<std::uint8_t>::max() + 1u)
    return run<std::uint8_t>(space, transitions, observations);
  return run<std::uint16_t>(space, transitions, observations);
}

}  // namespace kivo::analysis::dbn
