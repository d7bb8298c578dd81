// The reprocess job on a song imported from a generated file with the stand-in models. The
// worker runs on the test's thread; cancels are made from an event at a chosen stage.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "job_fixtures.hpp"
#include "jobs/reprocess_job.hpp"
#include "kivo/app/commands.hpp"
#include "kivo/core/cache_files.hpp"
#include "kivo/core/flac_writer.hpp"

namespace kivo::app {
namespace {

using testing::EventRecorder;
using Outline = std::vector<std::string>;

// Reads the raw bytes, so that two states of a file can be compared exactly. A file that cannot be
// opened reads as empty.
std::string stem_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Each test starts from one song brought in by a real import, with its cache folder filled. The
// member song_ keeps the row as the import left it and serves as the baseline, while song_now()
// reads the row as it is at that moment.
class Reprocess : public ::testing::Test {
 protected:
  void SetUp() override {
    // The import reports to its own recorder, so recorder_ holds nothing but what the reprocess
    // job sends.
    EventRecorder imported;
    run_import_file_job(library_.import_job(imported), library_.song_file());
    const auto songs = library_.songs();
    ASSERT_EQ(songs.size(), 1u);
    song_ = songs[0];
    folder_ = library_.data_dir.cache_root() / song_.hash;
  }

  // Each job gets a new handle, so a cancel cannot leak into the next one, and the id 7 that the
  // payload checks expect. The song row and the models variable are read at this call: a test that
  // changes the status or the models has to do so before it.
  ReprocessJob job(ReprocessScope scope, std::optional<std::string> chord_backend = std::nullopt) {
    return ReprocessJob{.app = recorder_.shared_app(),
                        .id = 7,
                        .handle = std::make_shared<JobHandle>(),
                        .data_dir = library_.data_dir,
                        .models_dir_variable = library_.models,
                        .beat_chroma = beat_chroma_,
                        .scope = scope,
                        .backend = std::nullopt,
                        .chord_backend = std::move(chord_backend),
                        .song = library_.songs().at(0)};
  }

  db::SongRecord song_now() const { return library_.songs().at(0); }

  void set_status(std::string_view status, std::optional<std::string_view> message) {
    // A failed ASSERT here leaves this helper only, not the test that called it.
    auto db = library_.open();
    ASSERT_TRUE(db::set_song_status(db, song_.id, status, message));
  }

  testing::JobLibrary library_;
  db::SongRecord song_;
  std::filesystem::path folder_;
  EventRecorder recorder_;
  std::shared_ptr<BeatChromaCache> beat_chroma_ = std::make_shared<BeatChromaCache>();
};

// Follows a full run: the job's own decoding stage, the pipeline's stages, then the end.
// Afterwards the files must be new, and both the song row and the in-memory cache must reflect the
// finished run.
TEST_F(Reprocess, StemsScopeSendsTheJobsAndThePipelinesStagesThenDoneAndReplacesTheStems) {
  // An entry is put in the cache first, so that the last check can see the job drop it.
  beat_chroma_->insert(song_.id, {{}});
  // Marks the old stems, so the test can tell them from new ones.
  { std::ofstream(folder_ / "vocals.flac", std::ios::app) << "old"; }
  reprocess_worker(job(ReprocessScope::Stems));

  // "done" comes twice as progress: first from the pipeline ("Complete"), then from the job
  // ("Reprocess complete"). The event that ends the job follows both.
  EXPECT_EQ(
      recorder_.outline(),
      (Outline{"reprocess://progress decoding", "reprocess://progress separating", "reprocess://progress beats",
               "reprocess://progress chords", "reprocess://progress key", "reprocess://progress chroma_similarity",
               "reprocess://progress done", "reprocess://progress done", "reprocess://done"}));
  const auto events = recorder_.events();
  // Decoding uses no model, so its engine is null and not an empty text.
  EXPECT_EQ(events[0].payload, (nlohmann::json{{"job_id", 7},
                                               {"song_id", song_.id},
                                               {"stage", "decoding"},
                                               {"engine", nullptr},
                                               {"percent", 0.02},
                                               {"message", "Decoding cached original.flac"},
                                               {"scope", "stems"}}));
  // The job names no back end, so the default separator and, below, the default chord model show
  // up as engines.
  EXPECT_EQ(events[1].payload["engine"], "spleeter");
  EXPECT_EQ(events[1].payload["message"], "Separating stems \u00b7 spleeter");
  EXPECT_EQ(events[2].payload["engine"], "beat_this+crema");
  EXPECT_EQ(events[5].payload["message"], "chroma_similarity \u00b7 librosa_cqt");
  EXPECT_EQ(events[6].payload["message"], "Complete");
  EXPECT_EQ(events[7].payload["message"], "Reprocess complete");
  EXPECT_EQ(events[7].payload["engine"], nullptr);
  EXPECT_EQ(events[8].payload, (nlohmann::json{{"job_id", 7}, {"song_id", song_.id}}));

  const auto song = song_now();
  EXPECT_EQ(song.status, "ready");
  EXPECT_EQ(song.error_message, std::nullopt);
  // The appended mark is gone, so the file was replaced and not kept. The stems.new folder must
  // not outlast the job.
  EXPECT_FALSE(stem_bytes(folder_ / "vocals.flac").ends_with("old"));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "stems.new"));
  EXPECT_TRUE(std::filesystem::is_regular_file(folder_ / "beat_chroma.bin"));
  EXPECT_FALSE(beat_chroma_->contains(song_.id));  // the search reads the new grid from now on
}

// The analysis scope loads the stems from the cache, so a missing separator model must not stop
// it. The test also follows what the user set on the song through the run.
TEST_F(Reprocess, AnalysisScopeRunsOnTheCachedStemsEvenWithoutTheSeparatorsModels) {
  const auto models = library_.folder / "models";
  std::filesystem::copy(kivo::testing::standin_models_dir(), models);
  std::filesystem::remove(models / "spleeter_vocals.onnx");
  library_.models = std::make_shared<ModelsDirVariable>(models.string());
  const auto stems_before = stem_bytes(folder_ / "vocals.flac");
  // Count-in and transposition stay.
  {
    auto db = library_.open();
    db::AnalysisUpdate edits;
    edits.user_chords_json = "[]";
    edits.count_in_bars = 2;
    edits.pitch_semitones = -3;
    ASSERT_TRUE(db::upsert_analysis(db, song_.id, edits));
  }

  reprocess_worker(job(ReprocessScope::Analysis));

  // Compared with the stems scope, loading_stems takes the place of separating; the other stages
  // are the same.
  EXPECT_EQ(
      recorder_.outline(),
      (Outline{"reprocess://progress decoding", "reprocess://progress loading_stems", "reprocess://progress beats",
               "reprocess://progress chords", "reprocess://progress key", "reprocess://progress chroma_similarity",
               "reprocess://progress done", "reprocess://progress done", "reprocess://done"}));
  EXPECT_EQ(recorder_.events()[1].payload["message"], "Loading cached stems");
  EXPECT_EQ(recorder_.events()[1].payload["percent"], 0.05);
  const auto song = song_now();
  EXPECT_EQ(song.status, "ready");
  // Only the chord names are compared, not the other fields of each chord. A row without chords
  // counts as an empty list.
  const auto labels = [](const std::optional<std::string>& chords) {
    std::vector<std::string> names;
    for (const auto& chord : nlohmann::json::parse(chords.value_or("[]"))) names.push_back(chord["chord"]);
    return names;
  };
  EXPECT_EQ(labels(song.original_chords_json), labels(song_.original_chords_json));
  // Two empty lists would also be equal, so this makes the comparison above mean something.
  EXPECT_FALSE(labels(song.original_chords_json).empty());
  EXPECT_EQ(song.count_in_bars, 2);
  EXPECT_EQ(song.pitch_semitones, -3);
  EXPECT_EQ(stem_bytes(folder_ / "vocals.flac"), stems_before);
}

TEST_F(Reprocess, ANewEmptyBeatGridRemovesTheOldBeatChromaFile) {
  // The file has to exist before the run, or its absence at the end would prove nothing.
  ASSERT_TRUE(std::filesystem::is_regular_file(folder_ / "beat_chroma.bin"));
  // Silence everywhere, as long as the song: no beats, so no beat-chroma rows.
  const std::vector<double> silence(static_cast<std::size_t>(*song_.duration_seconds * 44100), 0.0);
  // All three files are replaced at full length, since a file shorter than the song is refused
  // before any analysis.
  for (const char* name : {"original.flac", "vocals.flac", "instrumental.flac"}) {
    ASSERT_TRUE(core::write_flac_stereo16(folder_ / name, silence, silence, 44100));
  }
  reprocess_worker(job(ReprocessScope::Analysis));
  EXPECT_EQ(recorder_.events().back().name, "reprocess://done");
  // With no rows to write, a leftover file would still describe the beats of the old grid.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "beat_chroma.bin"));
}

// These failures are found before any work starts. The cases run in order on one folder and
// nothing is restored: the instrumental removed by the second is still gone in the third, which
// fails on the missing original instead.
TEST_F(Reprocess, FailuresTakeTheErrorRoadWithTheSongMarkedError) {
  struct Case {
    const char* name;
    ReprocessScope scope;
    std::optional<std::string> chord_backend;
    const char* remove;  // a cached file taken away first
    std::string message;
  };
  const auto original = (folder_ / "original.flac").string();
  const Case cases[] = {
      {"chord back end", ReprocessScope::Analysis, "BTC", nullptr,
       "unknown chord backend 'BTC' (expected 'crema' or 'btc')"},
      {"stems missing", ReprocessScope::Analysis, std::nullopt, "instrumental.flac",
       "cannot reprocess analysis-only: cached stems missing. Use 'stems' scope instead."},
      // A song left "error" stays "error", now with this message.
      {"original missing", ReprocessScope::Stems, std::nullopt, "original.flac",
       "cannot reprocess: cached original.flac missing at " + original +
           ". Re-import this song to regenerate the cache."},
  };
  // The song starts with an older error, so each case has to replace the message and not merely
  // keep the status.
  set_status("error", "an earlier failure");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.remove != nullptr) std::filesystem::remove(folder_ / c.remove);
    EventRecorder recorder;
    auto failing = job(c.scope, c.chord_backend);
    // A recorder for each case replaces the shared one, so the count below covers this run alone.
    failing.app = recorder.shared_app();
    reprocess_worker(failing);
    // A single event: the error comes before even the first progress message.
    ASSERT_EQ(recorder.events().size(), 1u);
    EXPECT_EQ(recorder.events()[0].name, "reprocess://error");
    EXPECT_EQ(recorder.events()[0].payload,
              (nlohmann::json{{"job_id", 7}, {"song_id", song_.id}, {"message", c.message}}));
    EXPECT_EQ(song_now().status, "error");
    EXPECT_EQ(song_now().error_message, c.message);
  }
}

// A cached file shorter than the song is never analysed as the song: the job stops with a clear
// error before it writes anything.
TEST_F(Reprocess, AFileShorterThanTheSongStopsItWithAClearError) {
  struct Case {
    const char* name;
    ReprocessScope scope;
    const char* file;
    std::string message;
  };
  // The messages print seconds with one decimal: 44,100 samples at 44,100 Hz read as "1.0 s".
  const auto duration = fmt::format("{:.1f}", *song_.duration_seconds);
  const Case cases[] = {
      {"a stem", ReprocessScope::Analysis, "vocals.flac",
       "load stems: stem damaged: vocals.flac holds 1.0 s of the song's " + duration + " s, reprocess the stems"},
      {"the original", ReprocessScope::Stems, "original.flac",
       "load original: original.flac holds 1.0 s of the song's " + duration + " s; re-import this song"},
  };
  const std::vector<double> one_second(44100, 0.1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The good bytes are read before the short file overwrites them, so they can be put back at
    // the end of the round.
    const auto kept = stem_bytes(folder_ / c.file);
    ASSERT_TRUE(core::write_flac_stereo16(folder_ / c.file, one_second, one_second, 44100));
    const auto metadata = stem_bytes(folder_ / "metadata.json.gz");
    EventRecorder recorder;
    auto damaged = job(c.scope);
    damaged.app = recorder.shared_app();
    reprocess_worker(damaged);
    // Only the last event is checked here, so progress sent before the error is allowed.
    EXPECT_EQ(recorder.events().back().name, "reprocess://error");
    EXPECT_EQ(recorder.events().back().payload["message"], c.message);
    EXPECT_EQ(song_now().status, "error");
    EXPECT_EQ(song_now().error_message, c.message);
    // Unchanged metadata and no stems.new folder show that the job stopped before it wrote
    // results.
    EXPECT_EQ(stem_bytes(folder_ / "metadata.json.gz"), metadata);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "stems.new"));
    // Restores the file and the status, because the next case must fail on its own file and not on
    // this one.
    std::ofstream(folder_ / c.file, std::ios::binary) << kept;
    set_status("ready", std::nullopt);
  }
}

// A model that fails to load says nothing about the song: its status, files and row stay as they
// were, and the page hears of the failure.
TEST_F(Reprocess, AModelThatWillNotLoadLeavesTheSongAsItWas) {
  const auto models = library_.folder / "models";
  std::filesystem::copy(kivo::testing::standin_models_dir(), models);
  // The file is present, so the search for models accepts it; the failure comes only when it is
  // loaded as a model.
  std::ofstream(models / "crema_chord.onnx", std::ios::binary | std::ios::trunc) << std::string(200000, 'x');
  library_.models = std::make_shared<ModelsDirVariable>(models.string());
  const auto vocals = stem_bytes(folder_ / "vocals.flac");
  const auto metadata = stem_bytes(folder_ / "metadata.json.gz");
  // Two earlier states times two scopes make four runs on one song. Nothing is restored between
  // them, because each run has to leave everything as it found it.
  for (const auto& [status, message] :
       {std::pair<std::string, std::optional<std::string>>{"ready", std::nullopt}, {"error", "an earlier failure"}}) {
    SCOPED_TRACE(status);
    set_status(status, message);
    for (const auto scope : {ReprocessScope::Analysis, ReprocessScope::Stems}) {
      EventRecorder recorder;
      auto failing = job(scope);
      failing.app = recorder.shared_app();
      reprocess_worker(failing);
      EXPECT_EQ(recorder.events().back().name, "reprocess://error");
      // Only the start of the message is pinned, the part that tells which step failed.
      EXPECT_TRUE(recorder.events().back().payload["message"].get<std::string>().starts_with("analysis: "));
      EXPECT_EQ(song_now().status, status);
      EXPECT_EQ(song_now().error_message, message);
      // Compared with the row from the import: the old analysis must survive a run that could not
      // make a new one.
      EXPECT_EQ(song_now().analysis_json, song_.analysis_json);
      EXPECT_EQ(stem_bytes(folder_ / "vocals.flac"), vocals);
      EXPECT_EQ(stem_bytes(folder_ / "metadata.json.gz"), metadata);
      EXPECT_FALSE(std::filesystem::exists(folder_ / "stems.new"));
    }
  }
}

// A cancel may come at any of five moments, from before the start to the pipeline's last stage.
// Each time the song must get back its earlier status and message, with the old files still in
// place.
TEST_F(Reprocess, ACancelPutsTheSongBackAsItWasWithItsOldStems) {
  struct Case {
    const char* name;
    const char* at_stage;  // none: cancelled before the worker starts
    ReprocessScope scope;
    const char* status_before;
    std::optional<std::string> message_before;
  };
  // In the "done" case the pipeline has finished and only the job's own ending is left, so a
  // cancel must still be honoured after the analysis and before the new stems replace the old.
  const Case cases[] = {
      {"before the start", nullptr, ReprocessScope::Stems, "ready", std::nullopt},
      {"at decoding", "decoding", ReprocessScope::Analysis, "ready", std::nullopt},
      {"in the pipeline", "beats", ReprocessScope::Stems, "ready", std::nullopt},
      {"after separation", "chords", ReprocessScope::Stems, "error", "an earlier failure"},
      {"at the pipeline's end", "done", ReprocessScope::Stems, "ready", std::nullopt},
  };
  // Read once for all cases: if one run changed a file, its own checks below would show it.
  const auto vocals = stem_bytes(folder_ / "vocals.flac");
  const auto metadata = stem_bytes(folder_ / "metadata.json.gz");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The status goes in before job() reads the row, so the job carries the state that should come
    // back.
    set_status(c.status_before, c.message_before);
    EventRecorder recorder;
    auto cancelled = job(c.scope);
    cancelled.app = recorder.shared_app();
    if (c.at_stage == nullptr) job_cancel(*cancelled.handle);
    // The recorder calls this as the event is sent, on the worker's own thread, which places the
    // cancel exactly at the chosen stage. The captured job and case both outlive the worker's run.
    recorder.on_event([&](const testing::SentEvent& event) {
      // The closing event carries no stage; the fallback text keeps the lookup from throwing
      // there.
      if (c.at_stage != nullptr && event.payload.value("stage", "") == c.at_stage) job_cancel(*cancelled.handle);
    });
    reprocess_worker(cancelled);

    const auto events = recorder.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().name, "reprocess://cancelled");
    EXPECT_EQ(events.back().payload, (nlohmann::json{{"job_id", 7}, {"song_id", song_.id}}));
    // A cancel is not a failure, so the page must not hear of an error at any point.
    for (const auto& event : events) EXPECT_NE(event.name, "reprocess://error");
    // The fourth case was in error before, so it goes back to that error with its old message and
    // does not become ready.
    EXPECT_EQ(song_now().status, c.status_before);
    EXPECT_EQ(song_now().error_message, c.message_before);
    EXPECT_EQ(stem_bytes(folder_ / "vocals.flac"), vocals);
    EXPECT_EQ(stem_bytes(folder_ / "metadata.json.gz"), metadata);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "stems.new"));
  }
}

// The command checks its request before it starts a job. The order of the checks shows in the
// cases, because the song counts as active throughout: a bad scope is still reported as a bad
// scope.
TEST_F(Reprocess, CommandRefusalsChangeNothingAndTakeNoId) {
  auto state =
      std::make_shared<AppState>(AppState{.data_dir = library_.data_dir, .models_dir_variable = library_.models});
  const auto table = program_commands();
  const auto call = [&](const nlohmann::json& args) {
    return table.find("reprocess_song")->body(CommandCall{"reprocess_song", args, *state, recorder_.app()});
  };
  // Marks the song as busy, which the third case below has to run into.
  const auto held = active_songs_insert(state->active_songs, song_.id);
  struct Case {
    nlohmann::json args;
    std::string error;
  };
  const Case cases[] = {
      {{{"songId", song_.id}, {"scope", "Stems"}}, "invalid scope 'Stems' (expected 'analysis' or 'stems')"},
      {{{"songId", 999}, {"scope", "stems"}}, "song 999 not found"},
      {{{"songId", song_.id}, {"scope", "analysis"}},
       "song " + std::to_string(song_.id) + " already has an active job"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.args).error(), c.error) << c.args;

  set_status("analyzing", std::nullopt);
  // The song is still in the active set, yet the answer speaks of its status: the stored status is
  // checked first.
  EXPECT_EQ(call({{"songId", song_.id}, {"scope", "stems"}}).error(),
            "song is already being processed (status = 'analyzing')");
  // The first id is still free, so none of the refused calls used one up. This check takes it.
  EXPECT_EQ(next_job_id(*state->jobs), 1);
  EXPECT_TRUE(recorder_.events().empty());
}

}  // namespace
}  // namespace kivo::app
