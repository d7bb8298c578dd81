// The similar-passage search over a 2,000-beat song for short, medium and very long queries.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "kivo/analysis/similarity_search.hpp"

namespace {

constexpr std::size_t kBeats = 2000;

// Unit rows of pseudo-random non-negative chroma, with the first 64 beats repeated at beat 1,000
// so that the search finds something.
const kivo::analysis::BeatChromaMatrix& matrix() {
  static const kivo::analysis::BeatChromaMatrix rows = [] {
    kivo::analysis::BeatChromaMatrix m(kBeats);
    std::uint32_t state = 12345;
    for (auto& row : m) {
      double squares = 0;
      for (double& v : row) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<double>(state >> 8) / static_cast<double>(1u << 24);
        squares += v * v;
      }
      for (double& v : row) v /= std::sqrt(squares);
    }
    for (std::size_t i = 0; i < 64; ++i) m[1000 + i] = m[i];
    return m;
  }();
  return rows;
}

void search(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(kivo::analysis::search_similar_ranges(matrix(), 0, length, 0.8));
  }
  state.counters["starts"] = static_cast<double>(kBeats - length + 1);
}
BENCHMARK(search)->Arg(4)->Arg(64)->Arg(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Threshold -1 lets every start through the greedy choice: the most candidates to order.
void search_everything(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(kivo::analysis::search_similar_ranges(matrix(), 0, length, -1.0));
  }
}
BENCHMARK(search_everything)->Arg(4)->Arg(64)->Arg(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
