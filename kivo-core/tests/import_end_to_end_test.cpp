// A generated song through the real job road with the stand-in models: written as a file,
// hashed, decoded, imported; then the row, its analysis and the five cache files are compared.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kivo/core/audio_decode.hpp"
#include "kivo/core/cache_files.hpp"
#include "kivo/core/file_hash.hpp"
#include "kivo/core/flac_writer.hpp"
#include "kivo/core/import.hpp"
#include "kivo/core/pipeline.hpp"
#include "kivo/core/resample.hpp"
#include "kivo/db/songs.hpp"
#include "kivo/testing/generated_song.hpp"
#include "kivo/testing/paths.hpp"
#include "run_command.hpp"

namespace kivo::core {
namespace {

constexpr std::uint32_t kRate = 44100;

TEST(ImportSongEndToEnd, GeneratedSongBecomesAReadySongWhoseRowAndFilesAgree) {
  kivo::testing::TempDir data;
  const auto cache_root = data / "cache";
  const auto source = data / "song.flac";
  const auto generated = kivo::testing::generated_song(4);
  ASSERT_TRUE(write_flac_stereo16(source, generated.left, generated.right, kRate));

  const auto hash = sha256_file(source);
  ASSERT_TRUE(hash) << hash.error();
  const auto audio = load_audio_44k(source);
  ASSERT_TRUE(audio) << audio.error().display_text();
  auto db = db::open_database(data / "library.db");
  ASSERT_TRUE(db);
  auto pipeline = pipeline_new({ModelPaths::in_dir(kivo::testing::standin_models_dir()), cache_root,
                                SeparationBackend::Spleeter, ChordBackend::Crema});
  CancelFlag cancel{false};

  const auto song = import_song(*db, pipeline, *hash, "song", source.string(), *audio, cache_root, cancel);
  ASSERT_TRUE(song) << song.error().text();
  EXPECT_EQ(song->status, db::song_status::kReady);
  EXPECT_EQ(song->duration_seconds, static_cast<double>(generated.left.size()) / kRate);
  ASSERT_TRUE(song->analysis_json);
  const auto document = nlohmann::json::parse(*song->analysis_json);

  // Beats: the clicks, and the tempo the row and the document share.
  const auto beats = document["beat_times"].get<std::vector<double>>();
  ASSERT_EQ(beats.size(), generated.beats.size());
  for (std::size_t i = 0; i < beats.size(); ++i) EXPECT_NEAR(beats[i], generated.beats[i], 0.03) << i;
  EXPECT_NEAR(document["bpm"].get<double>(), 120.0, 1.0);
  EXPECT_EQ(song->bpm, document["bpm"].get<double>());

  // Chords: the column holds the document's chord list, which names every bar's triad.
  ASSERT_TRUE(song->original_chords_json);
  EXPECT_EQ(nlohmann::json::parse(*song->original_chords_json), document["chords"]);
  std::vector<std::string> labels;
  for (const auto& chord : document["chords"]) {
    if (chord["chord"] != "N") labels.push_back(chord["chord"].get<std::string>());
  }
  EXPECT_EQ(labels, generated.chords) << document["chords"].dump();

  // Key: C major, and the columns are the document's first candidate.
  const auto& key = document["key"];
  EXPECT_EQ(song->key_primary, key["primary"].get<std::string>());
  ASSERT_FALSE(key["results"].empty());
  EXPECT_EQ(key["results"][0]["root"], "C");
  EXPECT_EQ(key["results"][0]["scale"], "Major");
  EXPECT_EQ(song->key_root_pc, key["results"][0]["root_pc"].get<int>());
  EXPECT_EQ(song->key_scale, key["results"][0]["scale"].get<std::string>());
  EXPECT_EQ(song->key_confidence, key["results"][0]["confidence"].get<double>());

  // The five files: the original sample for sample length, stems of whole 1024-frame blocks,
  // the compressed document, and one chroma row per beat.
  const auto dir = cache_root / *hash;
  const auto original = load_audio_f64(dir / "original.flac");
  ASSERT_TRUE(original) << original.error();
  EXPECT_EQ(original->left.size(), audio->left.size());
  for (const char* stem : {"vocals.flac", "instrumental.flac"}) {
    const auto decoded = load_audio_f64(dir / stem);
    ASSERT_TRUE(decoded) << stem << ": " << decoded.error();
    EXPECT_EQ(decoded->sample_rate, kRate);
    EXPECT_EQ(decoded->left.size(), audio->left.size() / 1024 * 1024) << stem;
  }
  EXPECT_EQ(test::command_output("gzip -dc < " + test::shell_quoted(dir / "metadata.json.gz")), *song->analysis_json);
  const auto chroma = read_beat_chroma(dir);
  ASSERT_TRUE(chroma && *chroma);
  EXPECT_EQ((*chroma)->size(), beats.size());

  // The same file again takes the short cut: the same record, no change.
  const auto again = import_song(*db, pipeline, *hash, "another", std::nullopt, *audio, cache_root, cancel);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(*again, *song);
}

TEST(ImportSongEndToEnd, MissingChordModelLeavesTheSongInErrorWithThePipelinesText) {
  kivo::testing::TempDir data;
  const auto cache_root = data / "cache";
  const auto generated = kivo::testing::generated_song(1);
  const StereoAudio<double> audio{generated.left, generated.right, kRate};
  const std::string hash(64, 'e');
  auto db = db::open_database(data / "library.db");
  ASSERT_TRUE(db);
  auto paths = ModelPaths::in_dir(kivo::testing::standin_models_dir());
  paths.crema = data / "missing" / "crema_chord.onnx";
  auto pipeline = pipeline_new({paths, cache_root, SeparationBackend::Spleeter, ChordBackend::Crema});
  CancelFlag cancel{false};

  const auto song = import_song(*db, pipeline, hash, "song", std::nullopt, audio, cache_root, cancel);
  ASSERT_FALSE(song);
  EXPECT_FALSE(song.error().is_cancelled());
  EXPECT_NE(song.error().text().find("crema_chord.onnx"), std::string::npos) << song.error().text();
  const auto row = db::find_song_by_hash(*db, hash);
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->status, db::song_status::kError);
  EXPECT_EQ((*row)->error_message, song.error().text());
  EXPECT_TRUE(std::filesystem::exists(cache_root / hash / "original.flac"));
  EXPECT_FALSE(std::filesystem::exists(cache_root / hash / "vocals.flac"));
}

}  // namespace
}  // namespace kivo::core
