// Session slots filled through ONNX Runtime from model files on disk.

#include <gtest/gtest.h>

#include <filesystem>

#include "kivo/analysis/model_session.hpp"
#include "kivo/core/pipeline.hpp"
#include "kivo/core/pipeline_analyses.hpp"
#include "kivo/testing/paths.hpp"
#include "pipeline_fakes.hpp"

namespace kivo::core {
namespace {

namespace fs = std::filesystem;

// A models folder where each of the seven names holds a small valid model.
struct ModelsFolder {
  ModelsFolder() {
    // The member dir is declared below but is already constructed here, as members are initialised
    // before the constructor body runs.
    const auto paths = ModelPaths::in_dir(dir.path());
    for (const auto* file : {&paths.beat, &paths.crema, &paths.btc, &paths.demucs, &paths.spleeter_vocals,
                             &paths.spleeter_accompaniment, &paths.notes}) {
      // This overload throws if the copy fails or the target exists, so a broken setup ends the
      // test here and not later as a puzzling load error.
      fs::copy_file(kivo::testing::standin_model("smoke.onnx"), *file);
    }
  }
  ModelPaths paths() const { return ModelPaths::in_dir(dir.path()); }

  kivo::testing::TempDir dir;
};

// Real sessions, scripted analyses.
Pipeline disk_pipeline(test::FakeAnalyses& fakes, const ModelPaths& paths, SeparationBackend separation,
                       ChordBackend chords) {
  // The stems have as many frames as the 4096-frame channels that full_run passes in. The last two
  // are the instrumental pair.
  fakes.stems = analysis::Stems{std::vector<double>(4096, 0.1), std::vector<double>(4096, 0.1),
                                std::vector<double>(4096, 0.2), std::vector<double>(4096, 0.2)};
  auto analyses = fakes.analyses();
  // Replaces only the opener, so load errors come from the real runtime while the analyses still
  // give scripted answers and never need a meaningful model.
  analyses.open_session = analysis::open_model_session;
  return pipeline_with_analyses(PipelineConfig{paths, "/cache", separation, chords}, std::move(analyses));
}

// Runs the same constant signal on both channels with a new cancel flag that is never set, so a
// failure cannot be a cancellation.
std::expected<std::pair<PipelineResult, analysis::Stems>, PipelineError> full_run(Pipeline& pipeline) {
  const std::vector<double> channel(4096, 0.25);
  NullProgressSink sink;
  CancelFlag cancel{false};
  return run_full_pipeline(pipeline, channel, channel, 44100, sink, cancel);
}

TEST(PipelineModels, MissingModelFailsWithTheRuntimesErrorAndIsRetriedOnceRestored) {
  ModelsFolder folder;
  const auto paths = folder.paths();
  // Moved aside rather than deleted, so the same file can be put back for the second run.
  fs::rename(paths.notes, folder.dir / "kept.onnx");
  test::FakeAnalyses fakes;
  auto pipeline = disk_pipeline(fakes, paths, SeparationBackend::Demucs, ChordBackend::Crema);

  auto failed = full_run(pipeline);
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().is_cancelled());
  EXPECT_TRUE(failed.error().is_model_load());
  EXPECT_NE(failed.error().text().find("basic_pitch_nmp.onnx"), std::string::npos) << failed.error().text();
  // The sessions opened before the failure stay loaded; only the notes slot is empty.
  EXPECT_EQ(loaded_sessions(pipeline), (LoadedSessions{.beat = true, .crema = true, .demucs = true}));

  fs::rename(folder.dir / "kept.onnx", paths.notes);
  // Uses the same pipeline, so success shows that the earlier failure was not remembered.
  ASSERT_TRUE(full_run(pipeline));
  EXPECT_EQ(loaded_sessions(pipeline), (LoadedSessions{.beat = true, .crema = true, .demucs = true, .notes = true}));
}

TEST(PipelineModels, UnloadableAccompanimentLeavesTheMaskPairEmpty) {
  ModelsFolder folder;
  const auto paths = folder.paths();
  // Cut to 10 bytes, the file still exists but no longer holds a whole model, so this covers a
  // load failure other than a missing file.
  fs::resize_file(paths.spleeter_accompaniment, 10);
  test::FakeAnalyses fakes;
  auto pipeline = disk_pipeline(fakes, paths, SeparationBackend::Spleeter, ChordBackend::Crema);
  auto failed = full_run(pipeline);
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().text().empty());
  // The vocals model is intact, yet its slot is not reported as loaded, because the two mask
  // models count as one. The beat and chord slots are empty too, as the separator is opened first.
  EXPECT_EQ(loaded_sessions(pipeline), LoadedSessions{});
}

TEST(PipelineModels, EachChordBackEndNeedsOnlyItsOwnModel) {
  for (const auto chords : {ChordBackend::Crema, ChordBackend::Btc}) {
    ModelsFolder folder;
    const auto paths = folder.paths();
    // Removes the model of the chord back end that is not configured, so the run would fail if the
    // pipeline tried to open both.
    fs::remove(chords == ChordBackend::Crema ? paths.btc : paths.crema);
    test::FakeAnalyses fakes;
    auto pipeline = disk_pipeline(fakes, paths, SeparationBackend::Demucs, chords);
    auto run = full_run(pipeline);
    ASSERT_TRUE(run) << run.error().text();
    const auto loaded = loaded_sessions(pipeline);
    EXPECT_EQ(loaded.crema, chords == ChordBackend::Crema);
    EXPECT_EQ(loaded.btc, chords == ChordBackend::Btc);
    EXPECT_FALSE(loaded.spleeter);
  }
}

}  // namespace
}  // namespace kivo::core
