/*
 * Runs real and complex Fourier transforms through FFTW with plans shared across the process. A
 * constructor looks its plan up by kind and length, and the first request for a pair creates it
 * under a lock; the transforms then run without that lock. Buffers that do not suit a plan, or
 * that FFTW would overwrite, are copied through per-thread scratch space. Inverse results are not
 * scaled: a forward and inverse pass multiplies the samples by the length.
 */
#include "kivo/analysis/fft.hpp"

#include <fftw3.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace kivo::analysis {

// Plans for one length. Planned for unaligned, out-of-place arrays so that they can run on
// any caller buffers through FFTW's new-array interface, which is thread-safe; the Simd real
// plans are made on 64-byte aligned arrays and run only on such arrays.
struct FftPlans {
  fftw_plan forward = nullptr;
  fftw_plan inverse = nullptr;
};

namespace {

// Part of the cache key, since a plan is bound to its transform type and to the alignment it was
// made for.
enum class Kind { Real, RealSimd, Complex };

// These casts rely on Complex being laid out as two consecutive doubles, real part first, as
// fftw_complex is.
fftw_complex* as_fftw(Complex* data) { return reinterpret_cast<fftw_complex*>(data); }
fftw_complex* as_fftw(const Complex* data) { return reinterpret_cast<fftw_complex*>(const_cast<Complex*>(data)); }

bool simd_aligned(const void* data) { return reinterpret_cast<std::uintptr_t>(data) % kSimdAlignment == 0; }

std::mutex g_planner_mutex;  // FFTW's planner is not thread-safe

// The returned pointer stays valid after the lock is released, because inserting into a std::map
// does not move existing entries.
const FftPlans* plans_for(Kind kind, std::size_t n) {
  // Never freed: plans live as long as the process and stay reachable from here.
  static auto* cache = new std::map<std::pair<Kind, std::size_t>, FftPlans>;
  // Held for the lookup as well as the planning, so a second thread asking for the same key waits
  // until both plans are stored.
  std::lock_guard lock(g_planner_mutex);
  auto [it, inserted] = cache->try_emplace({kind, n});
  if (!inserted) return &it->second;

  // Planning only looks at the arrays' sizes and addresses; their contents are never used.
  constexpr unsigned flags = FFTW_ESTIMATE | FFTW_UNALIGNED;
  const int size = static_cast<int>(n);
  FftPlans& plans = it->second;
  if (kind == Kind::RealSimd) {
    SimdVector<double> real(n);
    // The spectrum of n real samples is symmetric, so n / 2 + 1 bins hold it: 8 samples give 5
    // bins.
    SimdVector<Complex> spectrum(n / 2 + 1);
    // Without FFTW_UNALIGNED the plan may use instructions that need aligned data, so running it
    // on a less aligned buffer could crash.
    plans.forward = fftw_plan_dft_r2c_1d(size, real.data(), as_fftw(spectrum.data()), FFTW_ESTIMATE);
    plans.inverse = fftw_plan_dft_c2r_1d(size, as_fftw(spectrum.data()), real.data(), FFTW_ESTIMATE);
  } else if (kind == Kind::Real) {
    std::vector<double> real(n);
    std::vector<Complex> spectrum(n / 2 + 1);
    plans.forward = fftw_plan_dft_r2c_1d(size, real.data(), as_fftw(spectrum.data()), flags);
    plans.inverse = fftw_plan_dft_c2r_1d(size, as_fftw(spectrum.data()), real.data(), flags);
  } else {
    std::vector<Complex> in(n);
    std::vector<Complex> out(n);
    plans.forward = fftw_plan_dft_1d(size, as_fftw(in.data()), as_fftw(out.data()), FFTW_FORWARD, flags);
    plans.inverse = fftw_plan_dft_1d(size, as_fftw(in.data()), as_fftw(out.data()), FFTW_BACKWARD, flags);
  }
  return &it->second;
}

}  // namespace

RealFft::RealFft(std::size_t n, FftAlignment alignment)
    : n_(n), simd_(alignment == FftAlignment::Simd), plans_(plans_for(simd_ ? Kind::RealSimd : Kind::Real, n)) {
  assert(n > 0);
}

void RealFft::forward(std::span<const double> in, std::span<Complex> out) const {
  assert(in.size() >= n_ && out.size() >= bins());
  if (!simd_ || (simd_aligned(in.data()) && simd_aligned(out.data()))) {
    fftw_execute_dft_r2c(plans_->forward, const_cast<double*>(in.data()), as_fftw(out.data()));
    return;
  }
  // One pair of buffers per thread keeps concurrent calls apart, and their capacity is reused by
  // later calls.
  thread_local SimdVector<double> samples;
  thread_local SimdVector<Complex> spectrum;
  // Only the first n_ samples are read, so a longer input is cut off.
  samples.assign(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(n_));
  spectrum.resize(bins());
  fftw_execute_dft_r2c(plans_->forward, samples.data(), as_fftw(spectrum.data()));
  std::copy(spectrum.begin(), spectrum.end(), out.begin());
}

void RealFft::inverse(std::span<const Complex> in, std::span<double> out) const {
  assert(in.size() >= bins() && out.size() >= n_);
  if (!simd_) {
    // FFTW's complex-to-real transform may destroy its input, so it works on a copy and the
    // caller's bins stay intact.
    thread_local std::vector<Complex> scratch;
    scratch.assign(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(bins()));
    fftw_execute_dft_c2r(plans_->inverse, as_fftw(scratch.data()), out.data());
    return;
  }
  // The input is copied even when it is aligned, for the same reason, so only the output's
  // alignment decides the path below.
  thread_local SimdVector<Complex> spectrum;
  spectrum.assign(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(bins()));
  if (simd_aligned(out.data())) {
    fftw_execute_dft_c2r(plans_->inverse, as_fftw(spectrum.data()), out.data());
    return;
  }
  thread_local SimdVector<double> samples;
  samples.resize(n_);
  fftw_execute_dft_c2r(plans_->inverse, as_fftw(spectrum.data()), samples.data());
  std::copy(samples.begin(), samples.end(), out.begin());
}

ComplexFft::ComplexFft(std::size_t n) : n_(n), plans_(plans_for(Kind::Complex, n)) { assert(n > 0); }

void ComplexFft::forward(std::span<const Complex> in, std::span<Complex> out) const {
  assert(in.size() >= n_ && out.size() >= n_);
  // The plan was made for separate arrays, so in and out must not be the same buffer.
  fftw_execute_dft(plans_->forward, as_fftw(in.data()), as_fftw(out.data()));
}

void ComplexFft::inverse(std::span<const Complex> in, std::span<Complex> out) const {
  assert(in.size() >= n_ && out.size() >= n_);
  fftw_execute_dft(plans_->inverse, as_fftw(in.data()), as_fftw(out.data()));
}

}  // namespace kivo::analysis
