// The file import job on generated songs with the stand-in models. The worker runs on the test's
// thread; cancels are made from an event or a log line at a chosen stage.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "job_fixtures.hpp"
#include "kivo/app/app_state.hpp"
#include "kivo/app/commands.hpp"
#include "kivo/app/import_job.hpp"
#include "kivo/app/job_events.hpp"
#include "kivo/core/song_claims.hpp"
#include "kivo/log/capture.hpp"
#include "kivo/shell/app_handle.hpp"

namespace kivo::app {
namespace {

using testing::EventRecorder;
using testing::JobLibrary;
using Outline = std::vector<std::string>;

// Each entry is an event name, with the stage added for progress events. The cancel cases below
// copy the first four entries, up to "separating", so a stage added or moved before that point
// changes their expected outlines as well.
const Outline kSuccess = {"import://progress hashing",    "import://progress decoding", "import://progress preparing",
                          "import://progress separating", "import://progress done",     "import://done"};

TEST(ImportFileJob, SucceedsWithTheStagesInOrderAndAReadySongTitledAfterTheFile) {
  JobLibrary library;
  const auto file = library.song_file("take.final.flac");
  EventRecorder recorder;
  run_import_file_job(library.import_job(recorder, 4), file);

  EXPECT_EQ(recorder.outline(), kSuccess);
  const auto events = recorder.events();
  // The whole payload is compared, so an extra member would fail too. The percent equals the
  // double 0.02, which a 0.02f merely widened to double would not.
  EXPECT_EQ(events[0].payload,
            (nlohmann::json{{"job_id", 4}, {"stage", "hashing"}, {"percent", 0.02}, {"message", "Hashing file"}}));
  // Index 3 is "separating" in kSuccess.
  EXPECT_EQ(events[3].payload["percent"], 0.25);
  const auto songs = library.songs();
  ASSERT_EQ(songs.size(), 1u);
  EXPECT_EQ(events.back().payload, (nlohmann::json{{"job_id", 4}, {"song_id", songs[0].id}}));
  EXPECT_EQ(songs[0].status, "ready");
  // Only ".flac" is cut off; the earlier dot stays part of the title.
  EXPECT_EQ(songs[0].title, "take.final");
  EXPECT_EQ(songs[0].source_path, file.string());
  for (const char* name : {"original.flac", "vocals.flac", "instrumental.flac", "metadata.json.gz"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(library.song_folder(file) / name)) << name;
  }
}

TEST(ImportFileJob, ACancelAtAnyStageOfAFirstImportLeavesNoRowAndNoFolder) {
  // Each case sets one of event_stage and log_message and leaves the other null. Both callbacks
  // test for null first, because a string must not be compared with a null pointer.
  struct Case {
    const char* name;
    const char* event_stage;  // cancel when this progress event is sent
    const char* log_message;  // or when this line is logged
    Outline outline;
  };
  const Case cases[] = {
      {"hashing", "hashing", nullptr, {"import://progress hashing", "import://cancelled"}},
      {"decoding",
       "decoding",
       nullptr,
       {"import://progress hashing", "import://progress decoding", "import://cancelled"}},
      {"preparing",
       "preparing",
       nullptr,
       {"import://progress hashing", "import://progress decoding", "import://progress preparing",
        "import://cancelled"}},
      {"separating", "separating", nullptr, Outline(kSuccess.begin(), kSuccess.begin() + 4)},
      // Inside the pipeline: the import itself ends cancelled.
      {"pipeline", nullptr, "pipeline: detecting key", Outline(kSuccess.begin(), kSuccess.begin() + 4)},
      // After the pipeline's last check: the import finishes, then the job rolls back.
      {"after the import", nullptr, "pipeline: computing beat-chroma matrix",
       Outline(kSuccess.begin(), kSuccess.begin() + 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new library for each case, so that the checks for no row and no folder can't be affected
    // by the case before.
    JobLibrary library;
    const auto file = library.song_file();
    EventRecorder recorder;
    const auto job = library.import_job(recorder);
    recorder.on_event([&](const testing::SentEvent& event) {
      if (c.event_stage != nullptr && event.payload.value("stage", "") == c.event_stage) job_cancel(*job.handle);
    });
    // This sets only the flag, where job_cancel would also take a recorded child process and end
    // its group. The job has to notice the flag by itself at a later check.
    log::ScopedCapture capture([&](const log::Record& record) {
      if (c.log_message != nullptr && record.message == c.log_message) job.handle->cancel.store(true);
    });
    run_import_file_job(job, file);

    auto expected = c.outline;
    // The first three cases spell out their last event; those cut from kSuccess end at
    // "separating" and get it here.
    if (expected.back() != "import://cancelled") expected.push_back("import://cancelled");
    EXPECT_EQ(recorder.outline(), expected);
    EXPECT_TRUE(library.songs().empty());
    EXPECT_FALSE(std::filesystem::exists(library.song_folder(file)));
  }
}

// Three runs over one library: a first import, a full repeat, and a repeat that is cancelled. Each
// has its own recorder and job id, so their events don't mix.
TEST(ImportFileJob, ReimportOfAReadySongIsDoneWithItsIdAndACancelRemovesNothing) {
  JobLibrary library;
  const auto file = library.song_file();
  EventRecorder first;
  run_import_file_job(library.import_job(first, 1), file);
  const auto songs = library.songs();
  ASSERT_EQ(songs.size(), 1u);

  EventRecorder again;
  run_import_file_job(library.import_job(again, 2), file);
  // A song that is already ready still goes through every stage. The repeat reports the id of the
  // existing row instead of making a second one.
  EXPECT_EQ(again.outline(), kSuccess);
  EXPECT_EQ(again.events().back().payload["song_id"], songs[0].id);

  EventRecorder cancelled;
  const auto job = library.import_job(cancelled, 3);
  cancelled.on_event([&](const testing::SentEvent& event) {
    // At this stage a first import would be rolled back to nothing. Here the song was there before
    // the job, so the rollback must leave it.
    if (event.payload.value("stage", "") == "separating") job_cancel(*job.handle);
  });
  run_import_file_job(job, file);
  EXPECT_EQ(cancelled.outline().back(), "import://cancelled");
  // The snapshot dates from before the second import, so this covers both later runs: neither may
  // change anything songs() returns.
  EXPECT_EQ(library.songs(), songs);  // the row and its analysis as they were
  EXPECT_TRUE(std::filesystem::is_regular_file(library.song_folder(file) / "vocals.flac"));
}

TEST(ImportFileJob, ACancelledImportOfAnEarlierFailedRowPutsItsStatusBack) {
  JobLibrary library;
  const auto file = library.song_file();
  // The row must carry the hash of the very file that is imported. With another hash the import
  // would not meet this row, and the library would end up with two songs.
  const auto hash = *core::sha256_file(file);
  {
    auto db = library.open();
    const auto id = db::find_or_insert_song(
        db, {.hash = hash, .title = "Old", .source_type = "local", .duration_seconds = 1.0, .imported_at = "1"});
    ASSERT_TRUE(id);
    // Status and error text are both set, as the rollback has to restore the two together.
    ASSERT_TRUE(db::set_song_status(db, *id, "error", "decode failed earlier"));
  }
  EventRecorder recorder;
  const auto job = library.import_job(recorder);
  log::ScopedCapture capture([&](const log::Record& record) {
    // The cancel comes inside the pipeline, later than the "separating" event after which the row
    // is marked, so there is a changed status to put back.
    if (record.message == "pipeline: detecting key") job.handle->cancel.store(true);
  });
  run_import_file_job(job, file);

  EXPECT_EQ(recorder.outline().back(), "import://cancelled");
  const auto songs = library.songs();
  ASSERT_EQ(songs.size(), 1u);  // the row existed before the job: it stays
  // The title is still the old row's and not one made from the file name.
  EXPECT_EQ(songs[0].title, "Old");
  EXPECT_EQ(songs[0].status, "error");
  EXPECT_EQ(songs[0].error_message, "decode failed earlier");
}

// Between an import's claim on the hash and its "separating" status, only the failed row's status
// keeps a delete apart from the import (the delete guards the song id, the import its hash): the
// delete takes the failed row, and the import stores the song afresh under a new id.
TEST(ImportFileJob, ADeleteBetweenTheClaimAndTheSeparatingStatusTakesTheFailedRowAndTheImportStoresItAfresh) {
  JobLibrary library;
  const auto file = library.song_file();
  // Kept outside the block, which ends the test's own use of the database before the job runs.
  std::int64_t failed_id = 0;
  {
    auto db = library.open();
    const auto id = db::find_or_insert_song(db, {.hash = *core::sha256_file(file),
                                                 .title = "Old",
                                                 .source_type = "local",
                                                 .duration_seconds = 1.0,
                                                 .imported_at = "1"});
    ASSERT_TRUE(id);
    ASSERT_TRUE(db::set_song_status(db, *id, "error", "decode failed earlier"));
    failed_id = *id;
  }
  // The command works on the same data folder as the job, so it sees the failed row.
  AppState state{.data_dir = library.data_dir};
  const auto commands = program_commands();
  // This handle discards what it is sent. Events from the delete therefore can't appear in the
  // recorder's outline, which must still equal kSuccess.
  shell::AppHandle app([](const std::string&, const nlohmann::json&) {}, "/opt/kivo");
  // The outer optional tells whether the command ran at all, the reply inside whether it
  // succeeded.
  std::optional<CommandReply> deleted;
  EventRecorder recorder;
  const auto job = library.import_job(recorder);
  // The job sends "separating" once it holds the claim, before the row is marked.
  recorder.on_event([&](const testing::SentEvent& event) {
    if (event.payload.value("stage", "") != "separating") return;
    const nlohmann::json args = {{"songId", failed_id}};
    // The command runs inside the event callback, so it has finished before the import goes on to
    // mark the row.
    deleted = commands.find("delete_song")->body(CommandCall{"delete_song", args, state, app});
  });
  run_import_file_job(job, file);

  ASSERT_TRUE(deleted.has_value());
  EXPECT_TRUE(deleted->has_value()) << deleted->error();
  EXPECT_EQ(recorder.outline(), kSuccess);
  const auto songs = library.songs();
  ASSERT_EQ(songs.size(), 1u);
  // A new id shows that the song was stored again and the deleted row was not brought back.
  EXPECT_NE(songs[0].id, failed_id);
  EXPECT_EQ(songs[0].status, "ready");
  // The done event must name the new row; the failed id no longer leads to a song.
  EXPECT_EQ(recorder.events().back().payload["song_id"], songs[0].id);
  for (const char* name : {"original.flac", "vocals.flac", "instrumental.flac", "metadata.json.gz"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(library.song_folder(file) / name)) << name;
  }
}

TEST(ImportFileJob, TwoImportsOfOneFileAtOnceFinishOneAndRefuseTheOtherWithoutRemovingAnything) {
  JobLibrary library;
  const auto file = library.song_file();
  EventRecorder first;
  EventRecorder second;
  const auto first_job = library.import_job(first, 1);
  const auto second_job = library.import_job(second, 2);
  // The second import runs while the first holds the song (it has noted what it would roll
  // back and is about to write); the second is also cancelled as soon as it is refused.
  first.on_event([&](const testing::SentEvent& event) {
    // The second import runs from start to end inside the first one's callback, on the same
    // thread, so the overlap is the same on every run. It must be refused at once: if it waited
    // for the first to let go, the test would hang.
    if (event.payload.value("stage", "") == "separating") run_import_file_job(second_job, file);
  });
  second.on_event([&](const testing::SentEvent& event) {
    if (event.name == "import://error") job_cancel(*second_job.handle);
  });
  run_import_file_job(first_job, file);

  EXPECT_EQ(first.outline(), kSuccess);
  ASSERT_FALSE(second.events().empty());
  EXPECT_EQ(second.events().back().name, "import://error");
  EXPECT_EQ(second.events().back().payload["message"], core::kSongAlreadyProcessing);
  // The refused job had no part in this song, so neither its failure nor its cancel may roll back
  // the first job's row or files.
  const auto songs = library.songs();
  ASSERT_EQ(songs.size(), 1u);
  EXPECT_EQ(songs[0].status, "ready");
  EXPECT_TRUE(std::filesystem::is_regular_file(library.song_folder(file) / "instrumental.flac"));
}

TEST(ImportFileJob, StepFailuresAreSentAsErrors) {
  JobLibrary library;
  const auto missing = library.folder / "gone.flac";
  const auto not_audio = library.folder / "notes.txt";
  { std::ofstream(not_audio) << "not audio"; }

  struct Case {
    const char* name;
    std::filesystem::path path;
    const char* starts_with;
  };
  // The prefix shows which step failed. The missing file can't be read for its hash; the text file
  // hashes well and fails only when decoded.
  for (const Case& c : {Case{"hash", missing, "hash failed: "}, Case{"decode", not_audio, "audio decode failed: "}}) {
    SCOPED_TRACE(c.name);
    EventRecorder recorder;
    run_import_file_job(library.import_job(recorder), c.path);
    const auto events = recorder.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().name, "import://error");
    // Only the start is compared, since the rest of the text depends on the cause.
    EXPECT_TRUE(events.back().payload["message"].get<std::string>().starts_with(c.starts_with))
        << events.back().payload;
  }

  // No models folder: an error after "preparing", with the models folder's text.
  EventRecorder recorder;
  auto job = library.import_job(recorder);
  // The variable and the data folder both point to places that were never created, in contrast to
  // the fixture's working setup. The song itself is valid, so hashing and decoding don't fail
  // first.
  job.models_dir_variable = std::make_shared<ModelsDirVariable>((library.folder / "no-models").string());
  job.data_dir = core::DataDir{library.folder / "elsewhere"};
  run_import_file_job(job, library.song_file());
  EXPECT_EQ(recorder.events().back().name, "import://error");
}

TEST(ImportTitle, IsTheNameWithoutItsLastExtension) {
  struct Case {
    const char* path;
    const char* title;
  };
  // ".mp3" is a name with a leading dot and no extension, so it stays whole. The dot in the folder
  // "a.b" doesn't count. A name whose bytes are not valid UTF-8 gives "Unknown".
  for (const Case c :
       {Case{"/music/song.final.mp3", "song.final"}, Case{"/music/.mp3", ".mp3"}, Case{"/music/plain", "plain"},
        Case{"/music/a.b/c.wav", "c"}, Case{"/music/\xff\xfe.wav", "Unknown"}}) {
    EXPECT_EQ(import_title(c.path), c.title) << c.path;
  }
  // The invalid byte becomes U+FFFD, which is EF BF BD in UTF-8, and the text around it is kept.
  // Valid UTF-8, as in the next check, passes unchanged.
  EXPECT_EQ(lossy_path_text("/music/\xff.wav"), "/music/\xef\xbf\xbd.wav");
  EXPECT_EQ(lossy_path_text("/music/é.wav"), "/music/é.wav");
}

}  // namespace
}  // namespace kivo::app
