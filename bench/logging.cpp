// Cost of a log event on the caller's thread: filtered out, and formatted into the file queue.
#include <benchmark/benchmark.h>

#include <chrono>

#include "kivo/log/format.hpp"
#include "kivo/log/log.hpp"

namespace {

void filtered_event(benchmark::State& state) {
  for (auto _ : state) kivo::log::debug("kivo_core::pipeline", "skipped", {kivo::log::field("n", 1)});
}
BENCHMARK(filtered_event);

void format_line(benchmark::State& state) {
  const kivo::log::Record record{std::chrono::system_clock::now(),
                                 kivo::log::Level::Info,
                                 "kivo_core::pipeline",
                                 "stage done",
                                 {kivo::log::field("stage", "beats"), kivo::log::field("elapsed_ms", 1234)}};
  for (auto _ : state) benchmark::DoNotOptimize(kivo::log::format_line(record, false));
}
BENCHMARK(format_line);

}  // namespace

BENCHMARK_MAIN();
