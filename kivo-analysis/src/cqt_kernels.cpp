/*
 * Halves the sample rate of a signal through a filter, and multiplies overlapping signal windows
 * by a kernel matrix. Each entry point picks an AVX2 or a portable inner kernel for the whole call
 * and feeds it rearranged copies of the input: even and odd phases for the filter, 12-column
 * panels for the matrix. The work is cut into cache-sized blocks without changing the order in
 * which any one sum is built. Padding added for the fixed vector widths is dropped before results
 * reach the caller.
 */
#include "cqt_kernels.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cassert>
#include <vector>

namespace kivo::analysis::cqt_kernels {

namespace {

// The processor is asked once, on the first call; later calls read the stored answer.
bool has_avx2_fma() {
  static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return supported;
}

bool use_vector_kernels(Isa isa) { return isa == Isa::Best && has_avx2_fma(); }

// ---- decimation -----------------------------------------------------------------------------

constexpr std::size_t kDecimateBlock = 16;    // outputs per step of the vector kernel
// A multiple of kDecimateBlock, so only the last chunk can end in a partial block.
constexpr std::size_t kDecimateChunk = 4096;  // outputs per pass, so the phases stay in cache

// The two phases of the zero-padded signal for outputs first .. first + count - 1:
// even[i] = padded[2 (first + i)], odd[i] = padded[2 (first + i) + 1], with
// padded[x] = samples[x - centre] (0 outside); long enough for `count` rounded up to a block.
void split_phases(std::span<const double> samples, std::size_t centre, std::size_t taps, std::size_t first,
                  std::size_t count, std::vector<double>& even, std::vector<double>& odd) {
  // Rounds up to whole blocks, as the vector kernel reads 16 outputs' worth of input even for a
  // partial block. With count 100 and 5 taps, rounded is 112 and length 115, while the highest
  // index read is 111 + 2 = 113.
  const std::size_t rounded = (count + kDecimateBlock - 1) / kDecimateBlock * kDecimateBlock;
  const std::size_t length = rounded + taps / 2 + 1;
  even.resize(length);
  odd.resize(length);
  const auto n = static_cast<std::ptrdiff_t>(samples.size());
  // Signed, because the first outputs reach before the signal. With first 0 and centre 2, start is
  // -2: even[0] and odd[0] are zero and even[1] is samples[0].
  const std::ptrdiff_t start = 2 * static_cast<std::ptrdiff_t>(first) - static_cast<std::ptrdiff_t>(centre);
  for (std::size_t i = 0; i < length; ++i) {
    const std::ptrdiff_t x = start + 2 * static_cast<std::ptrdiff_t>(i);
    even[i] = x >= 0 && x < n ? samples[static_cast<std::size_t>(x)] : 0.0;
    odd[i] = x + 1 >= 0 && x + 1 < n ? samples[static_cast<std::size_t>(x + 1)] : 0.0;
  }
}

void decimate_portable(const double* even, const double* odd, std::span<const double> taps, double gain,
                       std::span<double> out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    double sum = 0.0;
    // Tap j of output i needs padded[2i + j], counted from the chunk's start. For i = 3 and j = 5
    // that is element 11, found at odd[3 + 2].
    for (std::size_t j = 0; j < taps.size(); ++j) sum += taps[j] * (j % 2 == 0 ? even : odd)[i + j / 2];
    out[i] = gain * sum;
  }
}

// Computes 16 neighbouring outputs at once, four in each accumulator, adding the taps in the same
// order as the portable kernel. The target attribute lets the compiler emit AVX2 and FMA here
// whatever the build flags, so it may run only after has_avx2_fma has returned true.
[[gnu::target("avx2,fma")]] void decimate_avx2(const double* even, const double* odd, std::span<const double> taps,
                                               double gain, std::span<double> out) {
  double block[kDecimateBlock];
  for (std::size_t i = 0; i < out.size(); i += kDecimateBlock) {
    __m256d acc0 = _mm256_setzero_pd(), acc1 = acc0, acc2 = acc0, acc3 = acc0;
    for (std::size_t j = 0; j < taps.size(); ++j) {
      const double* s = (j % 2 == 0 ? even : odd) + i + j / 2;
      const __m256d h = _mm256_broadcast_sd(&taps[j]);
      acc0 = _mm256_fmadd_pd(h, _mm256_loadu_pd(s), acc0);
      acc1 = _mm256_fmadd_pd(h, _mm256_loadu_pd(s + 4), acc1);
      acc2 = _mm256_fmadd_pd(h, _mm256_loadu_pd(s + 8), acc2);
      acc3 = _mm256_fmadd_pd(h, _mm256_loadu_pd(s + 12), acc3);
    }
    const __m256d g = _mm256_set1_pd(gain);
    _mm256_storeu_pd(block, _mm256_mul_pd(g, acc0));
    _mm256_storeu_pd(block + 4, _mm256_mul_pd(g, acc1));
    _mm256_storeu_pd(block + 8, _mm256_mul_pd(g, acc2));
    _mm256_storeu_pd(block + 12, _mm256_mul_pd(g, acc3));
    // The block goes through a local buffer because the last one may be partial: for 100 outputs,
    // i = 96 computes 16 values and copies 4.
    const std::size_t count = std::min(kDecimateBlock, out.size() - i);
    std::copy_n(block, count, out.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// ---- window product -------------------------------------------------------------------------

constexpr std::size_t kTileRows = 4;
constexpr std::size_t kPanel = 12;        // kernel columns per panel (three 4-wide vectors)
// Bounds the part of a panel that is reused across all row tiles before moving on: 256 rows of 12
// doubles are 24 KiB.
constexpr std::size_t kDepthBlock = 256;  // kernel rows kept hot in cache at a time

// The kernel rearranged panel by panel: packed[(p * depth + k) * kPanel + c] = kernel column
// p * kPanel + c of row k, zero past the last column.
std::vector<double> pack_panels(std::span<const double> kernel, std::size_t depth, std::size_t columns,
                                std::size_t panels) {
  // The zero fill gives the unused columns of the last panel a harmless value: 30 columns take 3
  // panels, and the last 6 of the 36 columns stay zero. Within a panel the rows lie one after
  // another, so a tile kernel reads memory in sequence.
  std::vector<double> packed(panels * depth * kPanel, 0.0);
  for (std::size_t p = 0; p < panels; ++p) {
    for (std::size_t k = 0; k < depth; ++k) {
      for (std::size_t c = 0; c < kPanel && p * kPanel + c < columns; ++c) {
        packed[(p * depth + k) * kPanel + c] = kernel[k * columns + p * kPanel + c];
      }
    }
  }
  return packed;
}

// Adds sum_{k < count} a_r[k] * panel[k][c] to the 4 x 12 tile at `c` (row stride ldc).
void tile_portable(const double* a, std::size_t hop, const double* panel, std::size_t count, double* c,
                   std::size_t ldc) {
  double acc[kTileRows][kPanel];
  // Starts from the values already in the tile, so a sum split over several depth blocks continues
  // where the previous block stopped.
  for (std::size_t r = 0; r < kTileRows; ++r) std::copy_n(c + r * ldc, kPanel, acc[r]);
  for (std::size_t k = 0; k < count; ++k) {
    const double* b = panel + k * kPanel;
    for (std::size_t r = 0; r < kTileRows; ++r) {
      const double x = a[r * hop + k];
      for (std::size_t j = 0; j < kPanel; ++j) acc[r][j] += x * b[j];
    }
  }
  for (std::size_t r = 0; r < kTileRows; ++r) std::copy_n(acc[r], kPanel, c + r * ldc);
}

// Same contract as tile_portable. The 12 running sums (rRV is row R, vector V), three kernel
// vectors and one broadcast sample use exactly the 16 vector registers of AVX2, so widening the
// tile would force values out to memory.
[[gnu::target("avx2,fma")]] void tile_avx2(const double* a, std::size_t hop, const double* panel, std::size_t count,
                                           double* c, std::size_t ldc) {
  const double* a0 = a;
  const double* a1 = a + hop;
  const double* a2 = a + 2 * hop;
  const double* a3 = a + 3 * hop;
  double* c0 = c;
  double* c1 = c + ldc;
  double* c2 = c + 2 * ldc;
  double* c3 = c + 3 * ldc;
  __m256d r00 = _mm256_loadu_pd(c0), r01 = _mm256_loadu_pd(c0 + 4), r02 = _mm256_loadu_pd(c0 + 8);
  __m256d r10 = _mm256_loadu_pd(c1), r11 = _mm256_loadu_pd(c1 + 4), r12 = _mm256_loadu_pd(c1 + 8);
  __m256d r20 = _mm256_loadu_pd(c2), r21 = _mm256_loadu_pd(c2 + 4), r22 = _mm256_loadu_pd(c2 + 8);
  __m256d r30 = _mm256_loadu_pd(c3), r31 = _mm256_loadu_pd(c3 + 4), r32 = _mm256_loadu_pd(c3 + 8);
  for (std::size_t k = 0; k < count; ++k) {
    const double* b = panel + k * kPanel;
    const __m256d b0 = _mm256_loadu_pd(b), b1 = _mm256_loadu_pd(b + 4), b2 = _mm256_loadu_pd(b + 8);
    __m256d x = _mm256_broadcast_sd(a0 + k);
    r00 = _mm256_fmadd_pd(x, b0, r00);
    r01 = _mm256_fmadd_pd(x, b1, r01);
    r02 = _mm256_fmadd_pd(x, b2, r02);
    x = _mm256_broadcast_sd(a1 + k);
    r10 = _mm256_fmadd_pd(x, b0, r10);
    r11 = _mm256_fmadd_pd(x, b1, r11);
    r12 = _mm256_fmadd_pd(x, b2, r12);
    x = _mm256_broadcast_sd(a2 + k);
    r20 = _mm256_fmadd_pd(x, b0, r20);
    r21 = _mm256_fmadd_pd(x, b1, r21);
    r22 = _mm256_fmadd_pd(x, b2, r22);
    x = _mm256_broadcast_sd(a3 + k);
    r30 = _mm256_fmadd_pd(x, b0, r30);
    r31 = _mm256_fmadd_pd(x, b1, r31);
    r32 = _mm256_fmadd_pd(x, b2, r32);
  }
  _mm256_storeu_pd(c0, r00), _mm256_storeu_pd(c0 + 4, r01), _mm256_storeu_pd(c0 + 8, r02);
  _mm256_storeu_pd(c1, r10), _mm256_storeu_pd(c1 + 4, r11), _mm256_storeu_pd(c1 + 8, r12);
  _mm256_storeu_pd(c2, r20), _mm256_storeu_pd(c2 + 4, r21), _mm256_storeu_pd(c2 + 8, r22);
  _mm256_storeu_pd(c3, r30), _mm256_storeu_pd(c3 + 4, r31), _mm256_storeu_pd(c3 + 8, r32);
}

}  // namespace

void decimate_by_two(std::span<const double> samples, std::span<const double> taps, double gain, std::span<double> out,
                     Isa isa) {
  const bool vector = use_vector_kernels(isa);
  std::vector<double> even, odd;
  for (std::size_t first = 0; first < out.size(); first += kDecimateChunk) {
    const std::size_t count = std::min(kDecimateChunk, out.size() - first);
    // Phases are built afresh for each chunk and reach past its end by half the filter, so no
    // state passes between chunks. The buffers are reused, and the first chunk is the largest, so
    // they do not grow later.
    split_phases(samples, taps.size() / 2, taps.size(), first, count, even, odd);
    const std::span<double> chunk = out.subspan(first, count);
    if (vector) {
      decimate_avx2(even.data(), odd.data(), taps, gain, chunk);
    } else {
      decimate_portable(even.data(), odd.data(), taps, gain, chunk);
    }
  }
}

void window_product(std::span<const double> signal, std::size_t hop, std::size_t rows, std::span<const double> kernel,
                    std::size_t depth, std::size_t columns, std::span<double> out, Isa isa) {
  // The rows == 0 test comes first because rows - 1 would wrap around. Asserts vanish when NDEBUG
  // is defined, so callers must keep these sizes themselves.
  assert(rows == 0 || signal.size() >= (rows - 1) * hop + depth);
  assert(kernel.size() >= depth * columns && out.size() >= rows * columns);
  if (rows == 0 || columns == 0) return;
  const std::size_t panels = (columns + kPanel - 1) / kPanel;
  const std::size_t ldc = panels * kPanel;
  const std::vector<double> packed = pack_panels(kernel, depth, columns, panels);
  // Whole tiles only: 10 rows give 8 tiled rows and leave 2 for the loop at the end.
  const std::size_t tiled_rows = rows / kTileRows * kTileRows;
  std::vector<double> tiles(tiled_rows * ldc, 0.0);
  auto* tile = use_vector_kernels(isa) ? &tile_avx2 : &tile_portable;

  // The depth loop is outermost so that each block of packed kernel rows serves every tile while
  // still in cache. A depth of 600 runs as 256, 256 and 88; k still rises for each output, which
  // keeps the summation order.
  for (std::size_t k0 = 0; k0 < depth; k0 += kDepthBlock) {
    const std::size_t count = std::min(kDepthBlock, depth - k0);
    for (std::size_t t = 0; t < tiled_rows; t += kTileRows) {
      for (std::size_t p = 0; p < panels; ++p) {
        tile(signal.data() + t * hop + k0, hop, packed.data() + (p * depth + k0) * kPanel, count,
             tiles.data() + t * ldc + p * kPanel, ldc);
      }
    }
  }
  // Copies only the real columns, leaving the padding of the last panel behind.
  for (std::size_t t = 0; t < tiled_rows; ++t) {
    std::copy_n(tiles.begin() + static_cast<std::ptrdiff_t>(t * ldc), columns,
                out.begin() + static_cast<std::ptrdiff_t>(t * columns));
  }
  // The last rows, fewer than a tile.
  for (std::size_t t = tiled_rows; t < rows; ++t) {
    double* row = out.data() + t * columns;
    // These rows add straight into the output, so its old contents must be cleared first. They use
    // the unpacked kernel and this plain loop whichever tile kernel was chosen.
    std::fill_n(row, columns, 0.0);
    for (std::size_t k = 0; k < depth; ++k) {
      const double x = signal[t * hop + k];
      for (std::size_t j = 0; j < columns; ++j) row[j] += x * kernel[k * columns + j];
    }
  }
}

}  // namespace kivo::analysis::cqt_kernels
