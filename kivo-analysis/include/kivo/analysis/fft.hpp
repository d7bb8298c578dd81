#pragma once
// FFTW transforms planned once per length and shared by every thread. Transforms are
// unnormalised: inverse(forward(x)) == n * x.

#include <complex>
#include <cstddef>
#include <new>
#include <span>
#include <vector>

namespace kivo::analysis {

using Complex = std::complex<double>;

struct FftPlans;

// Buffers on a 64-byte boundary, as the vector-instruction plans want them.
inline constexpr std::size_t kSimdAlignment = 64;
template <class T>
struct SimdAllocator {
  using value_type = T;
  SimdAllocator() = default;
  template <class U>
  SimdAllocator(const SimdAllocator<U>&) {}
  T* allocate(std::size_t n) {
    return static_cast<T*>(::operator new (n * sizeof(T), std::align_val_t{kSimdAlignment}));
  }
  void deallocate(T* p, std::size_t) { ::operator delete (p, std::align_val_t{kSimdAlignment}); }
  bool operator==(const SimdAllocator&) const = default;
};
template <class T>
using SimdVector = std::vector<T, SimdAllocator<T>>;

// Any: plans that accept buffers at any address. Simd: plans that use vector instructions
// (two to three times faster); buffers off a 64-byte boundary still work but are copied
// through aligned scratch. The two kinds may differ in the last bits, so one caller should
// keep to one kind.
enum class FftAlignment { Any, Simd };

// Real-input transform of length n: n samples <-> n / 2 + 1 bins.
class RealFft {
 public:
  explicit RealFft(std::size_t n, FftAlignment alignment = FftAlignment::Any);
  std::size_t size() const { return n_; }
  std::size_t bins() const { return n_ / 2 + 1; }

  // Reads the first n samples of `in`, writes the first n / 2 + 1 bins of `out`.
  void forward(std::span<const double> in, std::span<Complex> out) const;
  // Reads the first n / 2 + 1 bins of `in`, writes the first n samples of `out`; keeps `in`
  // intact (the transform works on a per-thread copy).
  void inverse(std::span<const Complex> in, std::span<double> out) const;

 private:
  std::size_t n_;
  bool simd_;
  const FftPlans* plans_;
};

// Complex transform of any length n.
class ComplexFft {
 public:
  explicit ComplexFft(std::size_t n);
  std::size_t size() const { return n_; }

  // Read and write the first n values; `in` and `out` must not overlap.
  void forward(std::span<const Complex> in, std::span<Complex> out) const;
  void inverse(std::span<const Complex> in, std::span<Complex> out) const;

 private:
  std::size_t n_;
  const FftPlans* plans_;
};

}  // namespace kivo::analysis
