// Listing and reading songs in a library of 10,000 analysed songs, and the open that every
// command and job pays before its first statement.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "bench_folder.hpp"
#include "bench_library.hpp"
#include "kivo/db/database.hpp"
#include "kivo/db/songs.hpp"

namespace {

constexpr std::int64_t kSongCount = 10'000;

// An analysis document of a four-minute song: about 480 beats and 120 chords (~9 KB).
std::string analysis_json(std::int64_t id) {
  // The id shifts every beat by 0 to 6 ms, and three decimals keep that shift visible: for id 8, 8
  // % 7 is 1, so beat 3 is written as 1.501. Neighbouring songs therefore carry different
  // documents.
  std::string beats, chords;
  for (int i = 0; i < 480; ++i) beats += fmt::format("{}{:.3f}", i == 0 ? "" : ",", 0.5 * i + 0.001 * (id % 7));
  // Each chord lasts 2 s, so 120 of them cover the same 240 s as the 480 half-second beats.
  for (int i = 0; i < 120; ++i) {
    chords += fmt::format("{}{{\"chord\":\"{}\",\"start\":{:.2f},\"end\":{:.2f}}}", i == 0 ? "" : ",",
                          i % 2 == 0 ? "C:maj" : "A:min", 2.0 * i, 2.0 * i + 2.0);
  }
  return fmt::format("{{\"beats\":[{}],\"chords\":[{}],\"bpm\":120.0}}", beats, chords);
}

// The library file, built once per run in the benchmark's folder.
struct BenchLibrary {
  BenchLibrary();
  // Must stay declared before `file`: members are initialised in declaration order, and `file` is
  // built from `folder.path`.
  BenchFolder folder{"library"};
  std::filesystem::path file = folder.path / "library.db";
};

BenchLibrary::BenchLibrary() {
  fill_bench_library(file, kSongCount, [](std::int64_t id) {
    return BenchSong{.title = fmt::format("Song number {}", id),
                     .source_path = fmt::format("/music/{}.flac", id),
                     .imported_at = "1700000000",
                     .analysis_json = analysis_json(id),
                     .original_chords_json = "[{\"chord\":\"C:maj\",\"start\":0.0,\"end\":2.0}]"};
  });
}

const std::filesystem::path& library_path() {
  // The first call fills the library and later calls reuse it. Callers ask for the path before
  // their timed loop, so the filling is not measured.
  static const BenchLibrary library;
  return library.file;
}

void list_all_songs(benchmark::State& state) {
  auto db = kivo::db::open_database(library_path());
  for (auto _ : state) {
    auto songs = kivo::db::query_all_songs(*db);
    if (!songs || songs->size() != kSongCount) state.SkipWithError("list failed");
    benchmark::DoNotOptimize(songs);
  }
  state.SetItemsProcessed(state.iterations() * kSongCount);
}
BENCHMARK(list_all_songs)->Unit(benchmark::kMillisecond);

void find_song_by_id(benchmark::State& state) {
  auto db = kivo::db::open_database(library_path());
  // The fixed seed repeats the same sequence of ids on each run, so runs read the same rows.
  std::mt19937_64 random(7);
  std::uniform_int_distribution<std::int64_t> ids(1, kSongCount);
  for (auto _ : state) {
    auto song = kivo::db::find_song_by_id(*db, ids(random));
    // The outer test catches a failed query, the inner one a query that found no song.
    if (!song || !*song) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(song);
  }
}
BENCHMARK(find_song_by_id)->Unit(benchmark::kMicrosecond);

void find_song_by_hash(benchmark::State& state) {
  auto db = kivo::db::open_database(library_path());
  std::mt19937_64 random(11);
  std::uniform_int_distribution<std::int64_t> ids(1, kSongCount);
  for (auto _ : state) {
    // The key is the id as 64 zero-padded hex digits, so id 255 becomes 62 zeros and "ff".
    // Building this string is part of the measured time.
    auto song = kivo::db::find_song_by_hash(*db, fmt::format("{:064x}", ids(random)));
    if (!song || !*song) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(song);
  }
}
BENCHMARK(find_song_by_hash)->Unit(benchmark::kMicrosecond);

// What each command pays: open, check and migrate an up-to-date file, read one song, close.
void open_and_read_one_song(benchmark::State& state) {
  const auto& path = library_path();
  for (auto _ : state) {
    // Declared inside the loop so that the handle is released at the end of each iteration, which
    // puts the closing into the measured time.
    auto db = kivo::db::open_database(path);
    if (!db) state.SkipWithError("open failed");
    auto song = kivo::db::find_song_by_id(*db, 1234);
    benchmark::DoNotOptimize(song);
  }
}
BENCHMARK(open_and_read_one_song)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
