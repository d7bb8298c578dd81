// separate_spleeter on 4 minutes of stereo audio with the band-split stand-in models.
// Goal: peak memory under 1.2 GB.
#include "kivo/analysis/spleeter_inference.hpp"
#include "separation_fixture.hpp"

namespace {

using namespace separation_bench;

void separate_spleeter_4min(benchmark::State& state) {
  auto vocals = open(state, "spleeter_vocals.onnx");
  auto accompaniment = open(state, "spleeter_accompaniment.onnx");
  if (!vocals || !accompaniment) return;
  measure(state, [&](const StereoSong& s) { return separate_spleeter(s.left, s.right, *vocals, *accompaniment); });
}
BENCHMARK(separate_spleeter_4min)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
