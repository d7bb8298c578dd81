#pragma once
// Runs of equal class over a frame sequence, shared by the chord recognisers.

#include <cstddef>
#include <span>
#include <vector>

namespace kivo::analysis {

struct ClassRun {
  std::size_t first = 0;  // first frame
  std::size_t end = 0;    // frame after the last
  std::size_t cls = 0;
};

// Maximal runs of equal class, in order; none for an empty sequence.
template <typename Class>
std::vector<ClassRun> class_runs(std::span<const Class> classes) {
  std::vector<ClassRun> runs;
  for (std::size_t t = 0; t < classes.size(); ++t) {
    const auto cls = static_cast<std::size_t>(classes[t]);
    if (runs.empty() || runs.back().cls != cls) {
      runs.push_back({t, t + 1, cls});
    } else {
      runs.back().end = t + 1;
    }
  }
  return runs;
}

// Index of the first largest value by `>` (ties keep the lower index); 0 for an empty span.
template <typename T>
std::size_t first_argmax(std::span<const T> values) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < values.size(); ++i) {
    if (values[i] > values[best]) best = i;
  }
  return best;
}

}  // namespace kivo::analysis
