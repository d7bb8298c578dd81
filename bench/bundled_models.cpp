// The model step of a start with the archive built beside the program: the first start
// (hash, unpack, check, marker) and every later one (hash and check only), against Debian's
// tar and zstd unpacking the same archive.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_folder.hpp"
#include "kivo/app/bundled_archive.hpp"

namespace {

// Times one archive being installed by the program's own code and unpacked by an external tar. The
// benchmarks work in separate temporary folders, and what differs between the two install cases is
// whether the models folder is cleared before the timed call. Throughput is given in bytes of the
// packed archive, so the three rates compare directly.
const std::filesystem::path kResourceDir = KIVO_BUNDLED_ARCHIVE_DIR;

std::int64_t archive_bytes() {
  return static_cast<std::int64_t>(std::filesystem::file_size(kResourceDir / "models.dat"));
}

void install(benchmark::State& state, const kivo::core::DataDir& data) {
  const auto installed = kivo::app::install_bundled_models(kResourceDir, data, kivo::app::kBundledModelsDigest);
  // Two failures are told apart: an error carries its own text, while a successful result holding
  // false is reported as a missing archive.
  if (!installed || !*installed) state.SkipWithError(installed ? "no archive" : installed.error().c_str());
}

void first_start(benchmark::State& state) {
  const BenchFolder folder("models-first");
  const kivo::core::DataDir data{folder.path};
  for (auto _ : state) {
    state.PauseTiming();
    // Without this, iterations after the first would find the models in place and measure a later
    // start.
    std::filesystem::remove_all(data.models());
    state.ResumeTiming();
    install(state, data);
  }
  state.SetBytesProcessed(state.iterations() * archive_bytes());
}
BENCHMARK(first_start)->Unit(benchmark::kMillisecond)->UseRealTime();

void later_start(benchmark::State& state) {
  const BenchFolder folder("models-later");
  const kivo::core::DataDir data{folder.path};
  // This untimed install puts the models in place, so the loop starts from an installed state.
  install(state, data);
  for (auto _ : state) install(state, data);
  state.SetBytesProcessed(state.iterations() * archive_bytes());
}
BENCHMARK(later_start)->Unit(benchmark::kMillisecond)->UseRealTime();

void tar_zstd_unpack(benchmark::State& state) {
  const BenchFolder folder("models-tar");
  const auto command =
      "tar --zstd -xf '" + (kResourceDir / "models.dat").string() + "' -C '" + folder.path.string() + "'";
  for (auto _ : state) {
    state.PauseTiming();
    // This call removes files and empty folders but throws on a folder with content, so the
    // archive must unpack flat.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path)) std::filesystem::remove(entry.path());
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError("tar --zstd failed");
  }
  state.SetBytesProcessed(state.iterations() * archive_bytes());
}
// The unpacking happens in a child process, whose work this process's CPU time would miss, hence
// wall time.
BENCHMARK(tar_zstd_unpack)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
