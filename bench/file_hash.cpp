// Hashing an imported file (the size of a 4-minute 16-bit stereo WAV) against the public tools
// doing the same job, and writing a song's analysis files.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_folder.hpp"
#include "kivo/core/analysis_document.hpp"
#include "kivo/core/cache_files.hpp"
#include "kivo/core/file_hash.hpp"

namespace {

// Measures two separate jobs: hashing a file of 42,336,000 bytes, in process and through
// command-line tools, and turning an analysis result into JSON text or files. The hash benchmarks
// read the same generated file from one shared fixture, whose folder also receives the written
// analysis files and is removed when the program exits. The analysis side uses a fixed result
// built by four_minute_result before timing starts.
constexpr std::size_t kSongBytes = 240 * 44100 * 4;  // 4 minutes, stereo, 16-bit

// The song-sized file in the benchmark's folder, made once.
struct Fixture {
  // Must stay declared before song, whose initialiser reads folder.path; members are initialised
  // in declaration order.
  BenchFolder folder{"hash"};
  std::filesystem::path song = folder.path / "song.wav";

  Fixture() {
    std::string bytes(kSongBytes, '\0');
    std::uint32_t state = 1;
    for (auto& byte : bytes) {
      state = state * 1664525u + 1013904223u;
      // Takes the top byte because the low bits of such a generator repeat after short periods.
      byte = static_cast<char>(state >> 24);
    }
    // The temporary stream closes at the end of this statement, so the bytes have been handed to
    // the system before anything hashes the file.
    std::ofstream(song, std::ios::binary) << bytes;
  }
};

const Fixture& fixture() {
  // Built on the first call and then shared, so the file is generated once however many benchmarks
  // run.
  static const Fixture instance;
  return instance;
}

void sha256_file(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kivo::core::sha256_file(fixture().song));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSongBytes));
}
BENCHMARK(sha256_file)->Unit(benchmark::kMillisecond)->UseRealTime();

void run_tool(benchmark::State& state, const std::string& tool) {
  const auto command = tool + " '" + fixture().song.string() + "' > /dev/null";
  for (auto _ : state) {
    // The time includes starting a shell and the tool, not just the hashing.
    if (std::system(command.c_str()) != 0) state.SkipWithError("tool failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSongBytes));
}
BENCHMARK_CAPTURE(run_tool, sha256sum, std::string("sha256sum"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(run_tool, openssl_dgst, std::string("openssl dgst -sha256"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The analysis of a 4-minute song at 120 BPM: 480 beats, 120 chords.
kivo::core::PipelineResult four_minute_result() {
  kivo::core::PipelineResult result;
  // The added fraction makes the times print with many digits, unlike plain values such as 0.5.
  for (int i = 0; i < 480; ++i) result.beat_times.push_back(0.5 * i + 0.0123456789);
  for (int i = 0; i < 120; ++i) result.chords.push_back({"C#m7", 2.0 * i + 0.0123456789, 2.0 * i + 2.0123456789});
  result.key.results = {{"A", 9, "Aeolian", 0.81, 0.75, 0.5, 0.25, 87.5, "minor"}};
  result.key.primary = "A Aeolian";
  result.stage_timings = {{"beats", 1.25}, {"chords", 0.84}, {"key", 0.01}};
  // One row for each of the 480 beats, so this count must follow the loop that fills beat_times.
  result.beat_chroma.assign(480, kivo::analysis::BeatChromaRow{0.5, 0.5, 0.5, 0.5});
  return result;
}

void analysis_to_json(benchmark::State& state) {
  const auto result = four_minute_result();
  for (auto _ : state) benchmark::DoNotOptimize(kivo::core::analysis_to_json(result));
}
BENCHMARK(analysis_to_json)->Unit(benchmark::kMicrosecond);

void write_song_analysis_files(benchmark::State& state) {
  const auto result = four_minute_result();
  // The same folder serves all iterations, so later ones write where files already exist.
  const auto dir = fixture().folder.path / "cache";
  for (auto _ : state) {
    // If the metadata write fails, the chroma write is not attempted.
    if (!kivo::core::write_cache_metadata(dir, result) || !kivo::core::write_beat_chroma(dir, result.beat_chroma)) {
      state.SkipWithError("write failed");
    }
  }
}
BENCHMARK(write_song_analysis_files)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
