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
#include "kivo/app/app_state.hpp"
#include "kivo/app/commands.hpp"
#include "kivo/db/database.hpp"
#include "kivo/db/songs.hpp"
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
  auto db = kivo::db::open_database(data_dir.library_db());
  if (!db) std::abort();
  {
    auto connection = db->lock();
    if (!connection.execute_batch("BEGIN")) std::abort();
    for (std::int64_t id = 1; id <= kSongCount; ++id) {
      const std::string hash = fmt::format("{:064x}", id);
      const std::string title = fmt::format("Artist {} - A song with a longer title, take {}", id % 300, id);
      const std::string imported_at = std::to_string(1'700'000'000 + id / 3);  // three songs a second
      const kivo::db::Value song[] = {hash, title, "local", nullptr, nullptr, 240.0, imported_at};
      if (!connection.execute("INSERT INTO songs (hash, title, source_type, source_path, source_url, "
                              "duration_seconds, imported_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                              song)) {
        std::abort();
      }
    }
    if (!connection.execute_batch("COMMIT")) std::abort();
  }
  for (std::int64_t id = 1; id <= kSongCount; ++id) {
    kivo::db::AnalysisUpdate update;
    update.key_primary = "C major";
    update.key_root_pc = 0;
    update.key_scale = "major";
    update.key_confidence = 81.5;
    update.bpm = 120.0 + static_cast<double>(id % 40) / 3.0;
    update.analyzed_at = "1700000100";
    update.analysis_json = analysis_json(id);
    update.original_chords_json = "[{\"start\":0.0,\"end\":2.0,\"chord\":\"C\"}]";
    if (!kivo::db::upsert_analysis(*db, id, update)) std::abort();
  }
}

// Runs one command of the program's table as the dispatcher does, and the bridge's JSON text of
// its reply.
class Commands {
 public:
  Commands() : state_(kivo::app::AppState{.data_dir = library().data_dir}) {}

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
