#pragma once
// The derived sizes of one constant-Q transform: filter quality, early downsampling and the
// rate, hop and FFT size of every octave.

#include <cstddef>
#include <vector>

#include "kivo/analysis/librosa_cqt.hpp"

namespace kivo::analysis {

struct CqtOctavePlan {
  double sample_rate = 0.0;        // Hz
  std::size_t hop = 0;             // samples at sample_rate
  std::size_t longest_filter = 0;  // samples
  std::size_t fft_size = 0;        // the smallest power of two not below longest_filter
};

struct CqtPlan {
  double q = 0.0;
  unsigned early_steps = 0;
  double early_rate = 0.0;  // Hz after the early steps
  std::size_t early_hop = 0;
  std::vector<CqtOctavePlan> octaves;  // lowest first
};

// Expects a configuration that cqt accepts.
CqtPlan plan_cqt(const CqtConfig& config);

// Centre frequency (Hz) of bin k.
double cqt_bin_frequency(const CqtConfig& config, std::size_t k);

// Filter length (samples) of a bin of centre frequency `frequency` at `sample_rate`.
std::size_t cqt_filter_length(double q, double sample_rate, double frequency);

}  // namespace kivo::analysis
