/*
 * Checks the real and complex FFT classes on signals with a known spectrum and by transforming
 * there and back. A forward and inverse pair returns the input times n, so the tests divide by n
 * before comparing. Odd sizes, buffers off the SIMD boundary and use from several threads are
 * covered too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "kivo/analysis/fft.hpp"

namespace kivo::analysis {
namespace {

TEST(RealFft, FindsAToneInItsBinAndRoundTrips) {
  for (std::size_t n : {8u, 1000u, 4096u, 2049u}) {
    RealFft fft(n);
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = std::cos(2 * std::numbers::pi * 3.0 * static_cast<double>(i) / n);
    std::vector<Complex> bins(fft.bins());
    fft.forward(x, bins);
    // Three whole periods of a unit cosine put n/2 into bin 3, for example 4 when n is 8, and
    // nothing into bin 1.
    EXPECT_NEAR(bins[3].real(), n / 2.0, 1e-9 * n) << n;
    EXPECT_NEAR(std::abs(bins[1]), 0.0, 1e-9 * n) << n;
    std::vector<double> back(n);
    fft.inverse(bins, back);
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(back[i] / n, x[i], 1e-12);
    EXPECT_NEAR(bins[3].real(), n / 2.0, 1e-9 * n) << "inverse must keep its input";
  }
}

TEST(RealFft, SimdPlansAgreeOnAnyBuffer) {
  constexpr std::size_t n = 4096;
  const RealFft plain(n);
  const RealFft simd(n, FftAlignment::Simd);
  // One spare element leaves n samples after the shift by offset 1.
  SimdVector<double> aligned(n + 1);
  for (std::size_t i = 0; i <= n; ++i) aligned[i] = std::sin(0.37 * static_cast<double>(i)) + 0.01 * (i % 7);
  // Aligned buffers run the plan in place; one sample off the boundary goes through scratch.
  for (const std::size_t offset : {0u, 1u}) {
    SimdVector<Complex> bins(n / 2 + 2);
    simd.forward({aligned.data() + offset, n}, {bins.data() + offset, n / 2 + 1});
    std::vector<Complex> reference(n / 2 + 1);
    plain.forward({aligned.data() + offset, n}, reference);
    for (std::size_t k = 0; k <= n / 2; ++k) ASSERT_LT(std::abs(bins[k + offset] - reference[k]), 1e-9) << k;
    SimdVector<double> back(n + 1);
    simd.inverse({bins.data() + offset, n / 2 + 1}, {back.data() + offset, n});
    for (std::size_t i = 0; i < n; ++i) ASSERT_NEAR(back[i + offset] / n, aligned[i + offset], 1e-12) << i;
  }
}

TEST(ComplexFft, InverseUndoesForwardOnManyThreads) {
  constexpr std::size_t n = 384;
  std::vector<std::thread> threads;
  // Starting at 1.0 makes a thread that never stores its result fail the check below.
  std::vector<double> errors(4, 1.0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      ComplexFft fft(n);
      std::vector<Complex> x(n), spectrum(n), back(n);
      for (std::size_t i = 0; i < n; ++i) x[i] = {std::sin(0.1 * i * (t + 1)), std::cos(0.3 * i)};
      fft.forward(x, spectrum);
      fft.inverse(spectrum, back);
      double worst = 0;
      for (std::size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(back[i] / double(n) - x[i]));
      // Each thread writes only its own element, and the vector is read after the joins, so no
      // lock is needed.
      errors[t] = worst;
    });
  }
  for (auto& thread : threads) thread.join();
  for (double e : errors) EXPECT_LT(e, 1e-12);
}

}  // namespace
}  // namespace kivo::analysis
