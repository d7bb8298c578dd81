// separate_demucs on 4 minutes of stereo audio with the band-split hybrid stand-in.
// Goal: peak memory under 0.8 GB.
#include "kivo/analysis/demucs_inference.hpp"
#include "separation_fixture.hpp"

namespace {

using namespace separation_bench;

void separate_demucs_4min(benchmark::State& state) {
  auto session = open(state, "demucs_htdemucs.onnx");
  if (!session) return;
  measure(state, [&](const StereoSong& s) { return separate_demucs(s.left, s.right, *session); });
}
BENCHMARK(separate_demucs_4min)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
