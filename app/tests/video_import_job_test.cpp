// The video import job with a stand-in yt-dlp and the stand-in models. The worker runs on the
// test's thread; cancels are made from an event it sends or once a yt-dlp run is recorded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fake_yt_dlp.hpp"
#include "job_fixtures.hpp"
#include "jobs/video_import_job.hpp"
#include "kivo/app/job_events.hpp"

namespace kivo::app {
namespace {

namespace fs = std::filesystem;
using testing::EventRecorder;
using testing::JobLibrary;
using Outline = std::vector<std::string>;

// Downloading appears three times: once when the step starts and once for each of the two progress
// lines that downloads_song prints.
const Outline kVideoSuccess = {
    "import://progress resolving",   "import://progress downloading", "import://progress downloading",
    "import://progress downloading", "import://progress converting",  "import://progress preparing",
    "import://progress separating",  "import://progress done",        "import://done"};

// A library with the stand-in models, a stand-in yt-dlp on a search path of its own, and a
// temporary root for the job's download folder.
struct VideoLibrary : JobLibrary {
  // These members build on each other in declaration order: fake needs path_dir, and the
  // constructor body needs song for the download script.
  fs::path path_dir = folder / "path";
  fs::path fake = path_dir / "yt-dlp";
  fs::path temp_root = folder / "tmp";
  fs::path song = song_file("generated.flac");

  explicit VideoLibrary(FakeYtDlp script = {}) {
    fs::create_directories(path_dir);
    fs::create_directories(temp_root);
    // A script whose download part is still the default gets the working download, so a test that
    // changes only the metadata part need not supply one.
    if (script.download == FakeYtDlp{}.download) script.download = downloads_song();
    write_fake_yt_dlp(fake, script);
  }

  // A download that reports progress and writes the generated song as the video's audio.
  std::string downloads_song() const {
    // The song's path is put in single quotes so that the shell takes it as one word, while
    // $folder is left for the script to expand when it runs.
    return "echo '[download]  42.0% of 3.1MiB'\n"
           "cp '" +
           song.string() +
           "' \"$folder/abc123.flac\"\n"
           "echo '[download] 100% of 3.1MiB'\n";
  }

  // Built anew on each call, so a test can alter its copy without touching the library.
  VideoImportSettings settings() const { return {{std::nullopt, path_dir.string()}, temp_root}; }

  // The root itself must still exist, as is_empty throws for a missing path. True therefore means
  // that the job removed its own download folder and nothing more.
  bool temp_root_empty() const { return fs::is_empty(temp_root); }
};

// The error sent by the job, or "" when it sent none.
std::string sent_error(const EventRecorder& recorder) {
  for (const auto& event : recorder.events()) {
    if (event.name == "import://error") return event.payload["message"];
  }
  return "";
}

TEST(ImportYoutubeJob, ImportsTheDownloadTitledAfterTheVideoAtItsWatchPage) {
  VideoLibrary library;
  EventRecorder recorder;
  run_import_youtube_job(library.import_job(recorder, 7), "https://youtu.be/abc123", library.settings());

  EXPECT_EQ(recorder.outline(), kVideoSuccess);
  const auto events = recorder.events();
  EXPECT_EQ(events[0].payload,
            (nlohmann::json{
                {"job_id", 7}, {"stage", "resolving"}, {"percent", 0.05}, {"message", "Resolving YouTube URL..."}}));
  std::vector<nlohmann::json> percents;
  // The final "done" event has no percent; the null put in its place keeps the indexes in step
  // with the events.
  for (const auto& event : events) percents.push_back(event.payload.value("percent", nlohmann::json()));
  EXPECT_EQ(percents[1], 0.1);
  // The download step covers 0.1 to 0.7 of the whole job, so 42% gives 0.1 + 0.42 * 0.6 = 0.352.
  EXPECT_EQ(percents[2], 0.352);
  // 100% gives 0.1 + 0.6 in single precision, which is printed as 0.70000005. The text is compared
  // so that the exact number sent is pinned; the converting step that follows sends a plain 0.7.
  EXPECT_EQ(percents[3].dump(), "0.70000005");
  EXPECT_EQ(percents[4], 0.7);
  EXPECT_EQ(percents[5], 0.75);
  EXPECT_EQ(percents[6], 0.8);
  EXPECT_EQ(events[4].payload["message"], "Decoding audio...");

  const auto songs = library.songs();
  ASSERT_EQ(songs.size(), 1u);
  EXPECT_EQ(events.back().payload, (nlohmann::json{{"job_id", 7}, {"song_id", songs[0].id}}));
  EXPECT_EQ(songs[0].status, "ready");
  EXPECT_EQ(songs[0].title, "Fake Title");
  // The job was given the short youtu.be link, but the song records the full watch page.
  EXPECT_EQ(songs[0].source_path, "https://www.youtube.com/watch?v=abc123");
  // The file is stored as "original" with the download's extension, not under the name the
  // download had.
  EXPECT_TRUE(fs::is_regular_file(library.song_folder(library.song) / "original.flac"));
  EXPECT_TRUE(library.temp_root_empty());
}

TEST(ImportYoutubeJob, AnyOtherLinkGoesToYtDlpUnchanged) {
  VideoLibrary library;
  EventRecorder recorder;
  // The leading dash makes the link look like an option, which is what the "--" checked below
  // guards against.
  const std::string link = "-https://vimeo.com/123?x=1#y";
  run_import_youtube_job(library.import_job(recorder), link, library.settings());
  EXPECT_EQ(recorder.outline(), kVideoSuccess);
  EXPECT_EQ(recorder.events()[0].payload["message"], "Resolving YouTube URL...");
  for (const auto& call : recorded_calls(library.fake)) {
    if (call[0] == "--version") continue;
    // The size is unsigned, so a shorter call would make the subtractions below wrap round to a
    // huge index; the assertion stops the test first.
    ASSERT_GE(call.size(), 3u);
    // Everything after "--" is an operand and not an option, so the link has to follow it
    // directly.
    EXPECT_EQ(call[call.size() - 3], "--");
    EXPECT_EQ(call[call.size() - 2], link);
  }
}

TEST(ImportYoutubeJob, StepFailuresAreSentAsErrorsAndLeaveNothingBehind) {
  struct Case {
    std::string name;
    FakeYtDlp script;
    std::string error;
    Outline outline;
  };
  // A failed probe ends the job before the download step is announced. A download that fails
  // without printing progress has sent only that step's opening event.
  const Outline probe_failed = {"import://progress resolving", "import://error"};
  const Outline download_failed = {"import://progress resolving", "import://progress downloading", "import://error"};
  // When yt-dlp writes to standard error, that text becomes the message; otherwise the exit code
  // is named, as in "exit Some(3)". The 10% line in one case adds a second downloading event. An
  // empty outline marks the case whose message comes from the decoder and is matched by its
  // beginning only.
  const std::vector<Case> kCases = {
      {"probe with error text", FakeYtDlp::with_metadata("echo 'ERROR: [youtube] abc: Private video' >&2; exit 3"),
       "yt-dlp probe failed: ERROR: [youtube] abc: Private video", probe_failed},
      {"probe without error text", FakeYtDlp::with_metadata("exit 3"), "yt-dlp probe failed (exit Some(3))",
       probe_failed},
      {"no id", FakeYtDlp::with_metadata("echo '   '"), "yt-dlp did not return a video id", probe_failed},
      {"download with error text",
       FakeYtDlp::with_download("echo '[download] 10%'; echo 'ERROR: 403' >&2; exit 1"),
       "yt-dlp download failed: ERROR: 403",
       {"import://progress resolving", "import://progress downloading", "import://progress downloading",
        "import://error"}},
      {"download without error text", FakeYtDlp::with_download("exit 1"), "yt-dlp download failed (exit Some(1))",
       download_failed},
      {"nothing downloaded", FakeYtDlp::with_download("exit 0"), "yt-dlp finished but no output file found",
       download_failed},
      {"not audio", FakeYtDlp::with_download("echo 'no audio here' > \"$folder/abc123.webm\""), "", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    VideoLibrary library(c.script);
    EventRecorder recorder;
    run_import_youtube_job(library.import_job(recorder), "https://youtu.be/abc123", library.settings());
    if (c.outline.empty()) {
      // The decoder's own text, after "converting".
      EXPECT_EQ(recorder.outline().back(), "import://error");
      EXPECT_TRUE(sent_error(recorder).starts_with("audio decode failed")) << sent_error(recorder);
    } else {
      EXPECT_EQ(recorder.outline(), c.outline);
      EXPECT_EQ(sent_error(recorder), c.error);
    }
    // Whatever step failed, no song row may remain and the download folder must be gone.
    EXPECT_TRUE(library.songs().empty());
    EXPECT_TRUE(library.temp_root_empty());
  }
}

TEST(ImportYoutubeJob, NoYtDlpAndNoTempFolderAreErrors) {
  {
    VideoLibrary library;
    fs::remove(library.fake);
    EventRecorder recorder;
    run_import_youtube_job(library.import_job(recorder), "https://youtu.be/abc123", library.settings());
    EXPECT_EQ(recorder.outline(), (Outline{"import://progress resolving", "import://error"}));
    EXPECT_EQ(sent_error(recorder),
              "yt-dlp not found. Install the yt-dlp binary or a Python with the yt_dlp module on PATH.");
  }
  {
    VideoLibrary library;
    auto settings = library.settings();
    // Creating a folder beneath a regular file fails with the system's "Not a directory", which
    // the job passes on behind its own prefix.
    settings.temp_root = library.song;  // a file where the folder should be
    EventRecorder recorder;
    run_import_youtube_job(library.import_job(recorder), "https://youtu.be/abc123", settings);
    EXPECT_EQ(sent_error(recorder), "create temp dir: Not a directory");
  }
}

TEST(ImportYoutubeJob, ACancelAtTheFirstDownloadProgressEndsYtDlpWithItsGroupAndRemovesTheDownload) {
  // The script starts a long sleep of its own and waits for it, so stopping the script alone would
  // leave that sleep running. Its pid goes two levels above the download folder
  // (folder/tmp/<download> to folder), where it outlives the clean-up. The .part file gives the
  // clean-up something to remove.
  FakeYtDlp script;
  script.download =
      "sleep 1000 &\n"
      "echo $! > \"$folder/../../grandchild.pid\"\n"
      "printf 'partial' > \"$folder/abc123.m4a.part\"\n"
      "echo '[download]   1.0% of 3.1MiB'\n"
      "wait\n";
  VideoLibrary library(script);
  EventRecorder recorder;
  const auto job = library.import_job(recorder);
  recorder.on_event([&](const testing::SentEvent& event) {
    // The step's opening event has percent 0.1 and is skipped; the script's 1.0% line gives about
    // 0.106 and triggers the cancel. By then the sleep has started and its pid is written, since
    // the script does both before printing that line.
    if (event.payload.value("stage", "") == "downloading" && event.payload["percent"] != 0.1) {
      job_cancel(*job.handle);
    }
  });
  run_import_youtube_job(job, "https://youtu.be/abc123", library.settings());

  EXPECT_EQ(recorder.outline(), (Outline{"import://progress resolving", "import://progress downloading",
                                         "import://progress downloading", "import://cancelled"}));
  std::ifstream pid_file(library.folder / "grandchild.pid");
  pid_t grandchild = 0;
  // Asserted because the check below would otherwise be made on pid 0, which names no single
  // process.
  ASSERT_TRUE(pid_file >> grandchild);
  EXPECT_TRUE(process_ends(grandchild));
  EXPECT_TRUE(library.temp_root_empty());
  EXPECT_TRUE(library.songs().empty());
}

TEST(ImportYoutubeJob, ACancelWhileTheMetadataRunsEndsIt) {
  FakeYtDlp script;
  // exec replaces the shell with the sleep, so the run stays alive as one process until it is
  // cancelled.
  script.metadata = "exec sleep 1000";
  VideoLibrary library(script);
  EventRecorder recorder;
  const auto job = library.import_job(recorder);
  // Cancels as soon as the metadata run is in the job's slot.
  std::thread canceller([&] {
    while (true) {
      {
        // The slot is read under its mutex because the job fills it from the other thread. The
        // lock ends with the inner block, so it is not held while yielding, when the job may need
        // it.
        std::lock_guard lock(job.handle->child_mutex);
        if (job.handle->child) break;
      }
      std::this_thread::yield();
    }
    job_cancel(*job.handle);
  });
  run_import_youtube_job(job, "https://youtu.be/abc123", library.settings());
  // The thread refers to locals of this test and must finish before they go; destroying a thread
  // that was not joined would also terminate the program.
  canceller.join();
  EXPECT_EQ(recorder.outline(), (Outline{"import://progress resolving", "import://cancelled"}));
}

}  // namespace
}  // namespace kivo::app
