#pragma once
// A library file of many analysed songs for the benchmarks: song i (from 1) has the hash
// "{:064x}" of i, a duration of 240 s, the status "ready", a C major analysis row and what
// `song(i)` gives.

#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "kivo/db/database.hpp"
#include "kivo/db/songs.hpp"

struct BenchSong {
  std::string title;
  std::optional<std::string> source_path;
  std::string imported_at;
  double bpm = 120.0;
  std::string analysis_json;
  std::string original_chords_json;
};

// Creates the library at `file` with `count` songs; aborts on any failure.
inline void fill_bench_library(const std::filesystem::path& file, std::int64_t count,
                               const std::function<BenchSong(std::int64_t id)>& song) {
  auto db = kivo::db::open_database(file);
  if (!db) std::abort();
  {
    auto connection = db->lock();
    if (!connection.execute_batch("BEGIN")) std::abort();
    for (std::int64_t id = 1; id <= count; ++id) {
      const auto made = song(id);
      const std::string hash = fmt::format("{:064x}", id);
      const kivo::db::Value source_path = made.source_path ? kivo::db::Value(*made.source_path) : nullptr;
      const kivo::db::Value row[] = {hash, made.title, "local", source_path, nullptr, 240.0, made.imported_at, "ready"};
      if (!connection.execute("INSERT INTO songs (hash, title, source_type, source_path, source_url, "
                              "duration_seconds, imported_at, status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                              row)) {
        std::abort();
      }
    }
    if (!connection.execute_batch("COMMIT")) std::abort();
  }
  for (std::int64_t id = 1; id <= count; ++id) {
    auto made = song(id);
    kivo::db::AnalysisUpdate update;
    update.key_primary = "C major";
    update.key_root_pc = 0;
    update.key_scale = "major";
    update.key_confidence = 81.5;
    update.bpm = made.bpm;
    update.analyzed_at = "1700000100";
    update.analysis_json = std::move(made.analysis_json);
    update.original_chords_json = std::move(made.original_chords_json);
    if (!kivo::db::upsert_analysis(*db, id, update)) std::abort();
  }
}
