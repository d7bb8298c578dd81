#pragma once
// The two inner loops of the constant-Q transform, with a 256-bit FMA version chosen at run
// time when the processor has AVX2 and FMA, and a portable version otherwise. Both sum in the
// same order; they differ only in rounding (fused multiply-adds).

#include <cstddef>
#include <span>

namespace kivo::analysis::cqt_kernels {

enum class Isa { Best, Portable };

// out[i] = gain * sum_j taps[j] * s[2i + j - taps.size() / 2] for i < out.size(), samples
// outside `samples` counting as 0; the sum runs over j in order.
void decimate_by_two(std::span<const double> samples, std::span<const double> taps, double gain, std::span<double> out,
                     Isa isa = Isa::Best);

// Product of a matrix of overlapping windows with a kernel matrix:
// out[t * columns + j] = sum_{k < depth} signal[t * hop + k] * kernel[k * columns + j]
// for t < rows, summed over k in order. `signal` holds at least (rows - 1) * hop + depth values.
void window_product(std::span<const double> signal, std::size_t hop, std::size_t rows, std::span<const double> kernel,
                    std::size_t depth, std::size_t columns, std::span<double> out, Isa isa = Isa::Best);

}  // namespace kivo::analysis::cqt_kernels
