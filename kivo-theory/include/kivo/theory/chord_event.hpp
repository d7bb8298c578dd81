#pragma once
// One chord over a span of time, the record every chord list is made of.

#include <string>

namespace kivo::theory {

// `chord` is a display-form label ("C#m7", "N"); times in seconds. Lists are in time order
// and do not overlap.
struct ChordEvent {
  std::string chord;
  double start = 0.0;
  double end = 0.0;

  bool operator==(const ChordEvent&) const = default;
};

}  // namespace kivo::theory
