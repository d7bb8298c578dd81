// The audio check of chord thirds: Goertzel powers at the semitones of octaves 2 to 6 over
// the chord's span decide between the major and the minor third.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "key_internals.hpp"
#include "kivo/analysis/key_detection.hpp"
#include "kivo/theory/pitch.hpp"
#include "saturating_floor.hpp"

namespace kivo::analysis {

namespace {

constexpr std::int64_t kFrame = 2048;
constexpr std::int64_t kHop = 1024;
constexpr int kFirstOctave = 2;
constexpr int kOctaves = 5;
// One lane per distinct DFT bin; the 60 (pitch class, octave) pairs fall on 53 bins, because
// one bin (10.8 Hz) is wider than a semitone in the low octaves. Unused lanes stay silent.
constexpr std::size_t kLanes = 64;

struct GoertzelBank {
  std::array<double, kLanes> coefficient{};
  std::size_t lanes = 0;
  // The lane of each (pitch class, octave); -1 for a frequency above half the sample rate.
  std::array<std::array<int, kOctaves>, 12> lane_of{};
};

GoertzelBank make_bank() {
  GoertzelBank bank;
  std::array<long, kLanes> bin_of_lane{};
  for (int p = 0; p < 12; ++p) {
    for (int o = 0; o < kOctaves; ++o) {
      const int octave = kFirstOctave + o;
      const double frequency = theory::midi_to_hz(p + 12 * (octave + 1));
      bank.lane_of[p][o] = -1;
      if (frequency > kAnalysisRate / 2.0) continue;
      const long bin = std::lround(frequency * static_cast<double>(kFrame) / kAnalysisRate);
      std::size_t lane = 0;
      while (lane < bank.lanes && bin_of_lane[lane] != bin) ++lane;
      if (lane == bank.lanes) {
        bin_of_lane[lane] = bin;
        bank.coefficient[lane] =
            2.0 * std::cos(2.0 * std::numbers::pi * static_cast<double>(bin) / static_cast<double>(kFrame));
        ++bank.lanes;
      }
      bank.lane_of[p][o] = static_cast<int>(lane);
    }
  }
  return bank;
}

const GoertzelBank& goertzel_bank() {
  static const GoertzelBank bank = make_bank();
  return bank;
}

// Pitch-class powers of the segment, largest 1 (all 0 when silent).
std::array<double, 12> segment_chroma(std::span<const float> segment) {
  const GoertzelBank& bank = goertzel_bank();
  std::array<double, 12> chroma{};
  std::array<double, kLanes> power{};
  for (std::int64_t offset = 0; offset + kFrame <= static_cast<std::int64_t>(segment.size()); offset += kHop) {
    std::array<double, kLanes> s1{};
    std::array<double, kLanes> s2{};
    const float* frame = segment.data() + offset;
    for (std::int64_t n = 0; n < kFrame; ++n) {
      const double x = frame[n];
      for (std::size_t lane = 0; lane < kLanes; ++lane) {
        const double s = x + bank.coefficient[lane] * s1[lane] - s2[lane];
        s2[lane] = s1[lane];
        s1[lane] = s;
      }
    }
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
      power[lane] = s1[lane] * s1[lane] + s2[lane] * s2[lane] - bank.coefficient[lane] * s1[lane] * s2[lane];
    }
    for (int p = 0; p < 12; ++p) {
      for (int o = 0; o < kOctaves; ++o) {
        if (bank.lane_of[p][o] >= 0) chroma[p] += power[bank.lane_of[p][o]];
      }
    }
  }
  double largest = 0.0;
  for (const double value : chroma) largest = std::max(largest, value);
  if (largest > 0.0) {
    for (double& value : chroma) value /= largest;
  }
  return chroma;
}

}  // namespace

std::vector<ChordEvent> correct_chord_thirds(std::span<const ChordEvent> chords, std::span<const float> samples) {
  std::vector<ChordEvent> corrected(chords.begin(), chords.end());
  const auto n = static_cast<std::int64_t>(samples.size());
  for (auto& chord : corrected) {
    const theory::ChordFamily family = theory::chord_family(chord.chord);
    const bool major = family == theory::ChordFamily::Major;
    if (!major && family != theory::ChordFamily::Minor) continue;
    const auto root = key::chord_root(chord);
    if (!(key::duration(chord) >= 2.0) || !root) continue;
    // Signed and clamped to the audio: a chord that starts past the audio has first >= last.
    const std::int64_t first = std::clamp<std::int64_t>(saturating_floor(chord.start * kAnalysisRate), 0, n);
    const std::int64_t last = std::clamp<std::int64_t>(saturating_floor(chord.end * kAnalysisRate), 0, n);
    if (last - first < kFrame) continue;

    const auto chroma =
        segment_chroma(samples.subspan(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first)));
    const double ratio = chroma[key::pc_add(*root, 3)] / (chroma[key::pc_add(*root, 4)] + 1e-10);
    if (major && ratio > 2.0) {
      chord.chord = std::string(key::note_name(*root)) + "m";
    } else if (!major && 1.0 / ratio > 2.0) {
      chord.chord = key::note_name(*root);
    }
  }
  return corrected;
}

}  // namespace kivo::analysis
