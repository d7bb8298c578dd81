#pragma once
// Pitch numbers and frequencies in equal temperament.

#include <cmath>

namespace kivo::theory {

// The frequency in Hz of MIDI pitch `midi` (69 is A4 at 440 Hz, 60 is C4).
inline double midi_to_hz(double midi) { return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0); }

}  // namespace kivo::theory
