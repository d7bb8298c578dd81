#pragma once
// FFTW transforms planned once per length and shared by every thread. Transforms are
// unnormalised: inverse(forward(x)) == n * x.

#include <complex>
#include <cstddef>
#include <span>

namespace kivo::analysis {

using Complex = std::complex<double>;

struct FftPlans;

// Real-input transform of length n: n samples <-> n / 2 + 1 bins.
class RealFft {
 public:
  explicit RealFft(std::size_t n);
  std::size_t size() const { return n_; }
  std::size_t bins() const { return n_ / 2 + 1; }

  void forward(std::span<const double> in, std::span<Complex> out) const;
  // Keeps `in` intact (the transform works on a per-thread copy).
  void inverse(std::span<const Complex> in, std::span<double> out) const;

 private:
  std::size_t n_;
  const FftPlans* plans_;
};

// Complex transform of any length n.
class ComplexFft {
 public:
  explicit ComplexFft(std::size_t n);
  std::size_t size() const { return n_; }

  // `in` and `out` must not overlap.
  void forward(std::span<const Complex> in, std::span<Complex> out) const;
  void inverse(std::span<const Complex> in, std::span<Complex> out) const;

 private:
  std::size_t n_;
  const FftPlans* plans_;
};

}  // namespace kivo::analysis
