// Imports songs the way the file import job does (hash, decode to 44,100 Hz, import_song with
// the spleeter separation and the CREMA chords, or the BTC chords as a reprocess may ask) with
// the models of one folder, and writes what the analysis found for each song as JSON: the
// tempo, the beat times, the chords as stored (aligned to the beats) and the key's best
// candidate.
//
//   kivo_song_import [--btc] MODELS_DIR OUT_DIR AUDIO...    writes OUT_DIR/<audio stem>.json
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "../bench_folder.hpp"
#include "kivo/core/file_hash.hpp"
#include "kivo/core/import.hpp"
#include "kivo/core/pipeline.hpp"
#include "kivo/core/resample.hpp"
#include "kivo/db/database.hpp"

namespace {

namespace fs = std::filesystem;
namespace core = kivo::core;

std::optional<std::string> import_one(const fs::path& models, core::ChordBackend chords, const fs::path& audio_path,
                                      const fs::path& data, nlohmann::json& out) {
  const auto hash = core::sha256_file(audio_path);
  if (!hash) return fmt::format("hashing failed");
  const auto audio = core::load_audio_44k(audio_path);
  if (!audio) return fmt::format("decoding failed");
  auto db = kivo::db::open_database(data / "library.db");
  if (!db) return fmt::format("library failed");
  const auto cache_root = data / "cache";
  auto pipeline =
      core::pipeline_new({core::ModelPaths::in_dir(models), cache_root, core::SeparationBackend::Spleeter, chords});
  std::optional<core::PipelineResult> analysis;
  const core::PipelineRun run = [&](std::span<const double> left, std::span<const double> right, std::uint32_t rate,
                                    core::ProgressSink& progress, const core::CancelFlag& cancel) {
    auto result = core::run_full_pipeline(pipeline, left, right, rate, progress, cancel);
    if (result) analysis = result->first;
    return result;
  };
  const core::CancelFlag cancel{false};
  const auto song = core::import_song_with_run(*db, run, *hash, audio_path.stem().string(), audio_path.string(), *audio,
                                               cache_root, cancel);
  if (!song) return song.error().text();
  if (!analysis) return std::string("no analysis");

  out["bpm"] = analysis->bpm;
  out["beats"] = analysis->beat_times;
  out["chords"] = nlohmann::json::array();
  for (const auto& chord : analysis->chords)
    out["chords"].push_back({{"start", chord.start}, {"end", chord.end}, {"chord", chord.chord}});
  out["key"] = analysis->key.results.empty() ? nlohmann::json(nullptr)
                                             : nlohmann::json{{"tonic", analysis->key.results[0].root},
                                                              {"scale", analysis->key.results[0].scale}};
  out["key_label"] = analysis->key.primary;
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  const bool btc = argc > 1 && std::string_view(argv[1]) == "--btc";
  const int first = btc ? 2 : 1;
  if (argc < first + 3) {
    std::fputs("usage: kivo_song_import [--btc] MODELS_DIR OUT_DIR AUDIO...\n", stderr);
    return 2;
  }
  const fs::path models = argv[first];
  const fs::path out_dir = argv[first + 1];
  const auto chords = btc ? core::ChordBackend::Btc : core::ChordBackend::Crema;
  fs::create_directories(out_dir);
  int failures = 0;
  for (int i = first + 2; i < argc; ++i) {
    const fs::path audio = argv[i];
    const BenchFolder data{fmt::format("song-import-{}", i)};
    nlohmann::json result;
    if (const auto error = import_one(models, chords, audio, data.path, result)) {
      std::fprintf(stderr, "%s: %s\n", audio.c_str(), error->c_str());
      ++failures;
      continue;
    }
    std::ofstream(out_dir / (audio.stem().string() + ".json")) << result.dump();
  }
  return failures == 0 ? 0 : 1;
}
