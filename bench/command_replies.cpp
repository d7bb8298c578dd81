// The replies the page waits for when it shows the library and selects a song, over a library of
// 10,000 analysed songs (a user with a large collection): list_songs and get_song_analysis as the
// command table runs them, each with the JSON text the bridge sends (its size is reported).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "bench_folder.hpp"
#include "bench_library.hpp"
#include "kivo/app/app_state.hpp"
#include "kivo/app/commands.hpp"
#include "kivo/db/database.hpp"
#include "kivo/db/song_list.hpp"
#include "kivo/shell/app_handle.hpp"

namespace {

constexpr std::int64_t kSongCount = 10'000;
constexpr const char* kLabels[] = {"C", "Am", "F", "G7", "Dm7", "Ebmaj7", "F#m7b5", "N"};

// The stored document of a four-minute song at 120 BPM: 480 beats, 120 chords, and the other
// members a real document carries (~14 KB).
std::string analysis_json(std::int64_t id) {
  std::string beats, chords;
  for (int i = 0; i < 480; ++i) beats += fmt::format("{}{}", i == 0 ? "" : ",", 0.5 * i + 0.011 * (id % 7));
  for (int i = 0; i < 120; ++i) {
    chords += fmt::format("{}{{\"start\":{},\"end\":{},\"chord\":\"{}\"}}", i == 0 ? "" : ",", 2.0 * i, 2.0 * i + 2.0,
                          kLabels[(i + id) % 8]);
  }
  return fmt::format(
      "{{\"bpm\":120.0,\"beat_times\":[{}],\"downbeat_times\":[],\"chords\":[{}],"
      "\"key\":{{\"results\":[],\"primary\":\"C major\",\"secondary\":null,\"relatives\":[]}},"
      "\"stage_timings\":[{{\"stage\":\"beats\",\"seconds\":1.5}}]}}",
      beats, chords);
}

struct BenchLibrary {
  BenchLibrary();
  BenchFolder folder{"command-replies"};
  kivo::core::DataDir data_dir{folder.path / "Kivo"};
};

BenchLibrary::BenchLibrary() {
  fill_bench_library(data_dir.library_db(), kSongCount, [](std::int64_t id) {
    return BenchSong{.title = fmt::format("Artist {} - A song with a longer title, take {}", id % 300, id),
                     .imported_at = std::to_string(1'700'000'000 + id / 3),  // three songs a second
                     .bpm = 120.0 + static_cast<double>(id % 40) / 3.0,
                     .analysis_json = analysis_json(id),
                     .original_chords_json = "[{\"start\":0.0,\"end\":2.0,\"chord\":\"C\"}]"};
  });
}

// Runs one command of the program's table as the dispatcher does, and the bridge's JSON text of
// its reply.
class Commands {
 public:
  Commands() : state_(kivo::app::AppState{.data_dir = library().data_dir}) {}

  const kivo::core::DataDir& data_dir() const { return state_.data_dir; }

  std::size_t reply_bytes(std::string_view name, const nlohmann::json& args) {
    const auto* command = table_.find(name);
    auto reply = command->body(kivo::app::CommandCall{name, args, state_, app_});
    if (!reply) return 0;
    return kivo::shell::Responder::ok_envelope(std::move(*reply))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
        .size();
  }

 private:
  static const BenchLibrary& library() {
    static const BenchLibrary built;
    return built;
  }

  kivo::app::AppState state_;
  kivo::app::CommandTable table_ = kivo::app::program_commands();
  kivo::shell::AppHandle app_{[](const std::string&, const nlohmann::json&) {}, "/opt/kivo"};
};

void list_songs(benchmark::State& state) {
  Commands commands;
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = commands.reply_bytes("list_songs", nlohmann::json::object());
    if (bytes == 0) state.SkipWithError("list_songs failed");
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
  state.counters["songs"] = static_cast<double>(kSongCount);
}
BENCHMARK(list_songs)->Unit(benchmark::kMillisecond);

// The library part of list_songs alone: open, read every song's listed columns, close.
void list_songs_library_read(benchmark::State& state) {
  Commands commands;
  for (auto _ : state) {
    auto db = kivo::db::open_database(commands.data_dir().library_db());
    auto songs = kivo::db::query_song_list(*db);
    if (!songs || songs->size() != kSongCount) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(songs);
  }
}
BENCHMARK(list_songs_library_read)->Unit(benchmark::kMillisecond);

void get_song_analysis(benchmark::State& state) {
  Commands commands;
  std::mt19937_64 random(5);
  std::uniform_int_distribution<std::int64_t> ids(1, kSongCount);
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = commands.reply_bytes("get_song_analysis", nlohmann::json{{"songId", ids(random)}});
    if (bytes == 0) state.SkipWithError("get_song_analysis failed");
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(get_song_analysis)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
