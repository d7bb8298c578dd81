/*
 * Runs the metadata and download steps as real child processes, with a shell script standing in
 * for yt-dlp, and checks arguments, results, error texts and cancelling. A fixture writes the
 * script and an empty download folder; the script's text decides what the child prints, writes or
 * returns. The job passed to each run holds the current child, so the tests also check that its
 * slot is empty afterwards and that a cancel reaches the child through it.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fake_yt_dlp.hpp"
#include "jobs/yt_dlp_run.hpp"
#include "kivo/testing/paths.hpp"

namespace kivo::app {
namespace {

namespace fs = std::filesystem;

// The script lies next to the download folder, not in it, so the files a test finds there come
// from the download alone.
struct Fixture {
  kivo::testing::TempDir dir;
  fs::path fake = dir / "yt-dlp";
  fs::path folder = dir / "download";
  JobHandle job;

  // The fake must be written before any run; the folder starts empty, which the "no output file
  // found" cases depend on.
  explicit Fixture(const FakeYtDlp& script) {
    write_fake_yt_dlp(fake, script);
    fs::create_directory(folder);
  }
  YtDlp yt_dlp() const { return {fake.string(), {}, "path"}; }
};

std::string shortest_float(float value) {
  // 32 characters are ample for the shortest form of any float, so the error code is not looked
  // at.
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

TEST(YtDlpRuns, PassTheLinkAfterTheEndOfOptionsWithUtf8Python) {
  Fixture f({});
  // A link that looks like an option: without the "--" before it, yt-dlp would read it as one and
  // run the command it names.
  const std::string link = "--exec=touch /tmp/pwned";
  const auto metadata = fetch_video_metadata(f.yt_dlp(), link, f.job);
  ASSERT_TRUE(metadata.has_value()) << metadata.error();
  EXPECT_EQ(metadata->id, "abc123");
  EXPECT_EQ(metadata->title, "Fake Title");
  const auto file = download_audio(f.yt_dlp(), link, f.folder, f.job, [](float) {});
  ASSERT_TRUE(file.has_value()) << file.error();

  const std::vector<std::vector<std::string>> expected = {
      {"--print", "id", "--print", "title", "--no-warnings", "--", link, "env=utf-8,1"},
      {"-f", "bestaudio[ext=m4a]/bestaudio", "-o", (f.folder / "%(id)s.%(ext)s").string(), "--no-warnings", "--newline",
       "--", link, "env=utf-8,1"},
  };
  // Compares the whole history of the fake, so an extra, missing or reordered run fails as well as
  // a changed argument.
  EXPECT_EQ(recorded_calls(f.fake), expected);
}

TEST(YtDlpRuns, TheModuleFormPutsItsArgumentsFirst) {
  Fixture f({});
  // This python hands over to the fake downloader, so an id comes back only if the module
  // arguments reach it in the expected place.
  write_fake_python(f.dir / "python3", f.fake);
  const auto metadata = fetch_video_metadata({(f.dir / "python3").string(), {"-m", "yt_dlp"}, "python-module"},
                                             "https://youtu.be/abc123", f.job);
  ASSERT_TRUE(metadata.has_value()) << metadata.error();
  EXPECT_EQ(metadata->id, "abc123");
}

TEST(YtDlpRuns, FailuresCarryYtDlpsErrorTextOrTheExitCode) {
  struct Case {
    std::string name;
    FakeYtDlp script;
    bool download;  // else the metadata run
    std::string error;
  };
  // The error text is the trimmed error stream; ordinary output such as "partial" is not part of
  // it. When that stream is blank or not valid UTF-8 (the bytes \377 and \376 never occur in
  // UTF-8), the exit code is given instead: exit 3 becomes "Some(3)". A process killed by a signal
  // has no exit code, hence "None".
  const std::vector<Case> kCases = {
      {"probe error text", FakeYtDlp::with_metadata("echo partial; echo '  ERROR: Video unavailable \n' >&2; exit 3"),
       false, "yt-dlp probe failed: ERROR: Video unavailable"},
      {"probe exit code", FakeYtDlp::with_metadata("echo '  ' >&2; exit 3"), false,
       "yt-dlp probe failed (exit Some(3))"},
      {"probe killed", FakeYtDlp::with_metadata("kill -9 $$"), false, "yt-dlp probe failed (exit None)"},
      {"probe error text not UTF-8", FakeYtDlp::with_metadata("printf '\\377\\376' >&2; exit 4"), false,
       "yt-dlp probe failed (exit Some(4))"},
      {"no id", FakeYtDlp::with_metadata("echo; echo 'A Title'"), false, "yt-dlp did not return a video id"},
      {"no output", FakeYtDlp::with_metadata("exit 0"), false, "yt-dlp did not return a video id"},
      {"output not UTF-8", FakeYtDlp::with_metadata("printf 'abc\\377\\n'"), false, "yt-dlp did not return a video id"},
      {"download error text",
       FakeYtDlp::with_download("echo '[download]   5.0%'; echo 'ERROR: HTTP Error 403' >&2; exit 1"), true,
       "yt-dlp download failed: ERROR: HTTP Error 403"},
      {"download exit code", FakeYtDlp::with_download("exit 2"), true, "yt-dlp download failed (exit Some(2))"},
      {"download wrote nothing", FakeYtDlp::with_download("echo '[download] 100%'"), true,
       "yt-dlp finished but no output file found"},
      {"download wrote only a folder", FakeYtDlp::with_download("mkdir \"$folder/abc123.m4a\""), true,
       "yt-dlp finished but no output file found"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.script);
    if (c.download) {
      const auto file = download_audio(f.yt_dlp(), "link", f.folder, f.job, [](float) {});
      ASSERT_FALSE(file.has_value());
      EXPECT_EQ(file.error(), c.error);
    } else {
      const auto metadata = fetch_video_metadata(f.yt_dlp(), "link", f.job);
      ASSERT_FALSE(metadata.has_value());
      EXPECT_EQ(metadata.error(), c.error);
    }
    // The slot is shared with whoever cancels, so it is read under its mutex. Each failure path
    // must have cleared it.
    std::lock_guard lock(f.job.child_mutex);
    EXPECT_FALSE(f.job.child.has_value());
  }
}

TEST(YtDlpRuns, AProgramThatCannotStartFailsWithTheLaunchText) {
  kivo::testing::TempDir dir;
  JobHandle job;
  const YtDlp missing{(dir / "yt-dlp").string(), {}, "path"};
  EXPECT_EQ(fetch_video_metadata(missing, "link", job).error(), "failed to launch yt-dlp: No such file or directory");
  EXPECT_EQ(download_audio(missing, "link", dir.path(), job, [](float) {}).error(),
            "failed to launch yt-dlp: No such file or directory");
  // A folder exists but cannot be executed, so the system's reason differs from that for a missing
  // file.
  EXPECT_EQ(download_audio({"/", {}, "path"}, "link", dir.path(), job, [](float) {}).error(),
            "failed to launch yt-dlp: Permission denied");
}

TEST(DownloadAudio, ReportsProgressAndPrefersAnMp3) {
  // A pipe holds far less than 1 MiB, so the child would block on its warnings for good if the
  // error stream were not drained while the output is read.
  FakeYtDlp script;
  // 1 MiB of warnings on the error stream before any progress, then the files.
  script.download =
      "head -c 1048576 /dev/zero | tr '\\0' w >&2\n"
      "echo '[download]  42.0% of 3.1MiB'\n"
      "echo '[download] nan% of 3.1MiB'\n"
      "echo '[info] 99% of nothing'\n"
      "printf 'a' > \"$folder/abc123.webm\"\n"
      "printf 'b' > \"$folder/abc123.mp3\"\n"
      "printf 'c' > \"$folder/abc123.m4a\"\n"
      "echo '[download] 100%'\n";
  Fixture f(script);
  std::vector<std::string> reported;
  const auto file =
      download_audio(f.yt_dlp(), "link", f.folder, f.job, [&](float p) { reported.push_back(shortest_float(p)); });
  ASSERT_TRUE(file.has_value()) << file.error();
  EXPECT_EQ(*file, f.folder / "abc123.mp3");
  // The "[info]" line is not reported although it has a percentage, and the NaN one is passed on
  // as it is.
  EXPECT_EQ(reported, (std::vector<std::string>{"0.352", "nan", "0.70000005"}));
}

TEST(YtDlpRuns, OutputWithoutEndIsReadToABound) {
  // Metadata that never ends: the run stops at 1 MiB and fails instead of growing.
  Fixture endless(FakeYtDlp::with_metadata("exec yes"));
  // The script never ends by itself, so returning at all shows that the run stops the child once
  // the bound is passed.
  EXPECT_EQ(fetch_video_metadata(endless.yt_dlp(), "link", endless.job).error(),
            "yt-dlp probe printed more than 1048576 bytes");

  // A progress line of 4 MiB is read as its first 64 KiB, and the line after it still counts.
  FakeYtDlp script;
  // The number stands at the start of the line, so cutting the line keeps it: 42 % still gives
  // 0.352. The rest must be read and dropped up to the newline, or the 50 % line (0.1 + 0.6 * 0.5
  // = 0.4) would be lost.
  script.download =
      "printf '[download]  42.0%% of ' && head -c 4194304 /dev/zero | tr '\\0' x && echo\n"
      "echo '[download]  50.0% of 3.1MiB'\n"
      "printf 'c' > \"$folder/abc123.m4a\"\n";
  Fixture long_line(script);
  std::vector<std::string> reported;
  const auto file = download_audio(long_line.yt_dlp(), "link", long_line.folder, long_line.job,
                                   [&](float p) { reported.push_back(shortest_float(p)); });
  ASSERT_TRUE(file.has_value()) << file.error();
  EXPECT_EQ(reported, (std::vector<std::string>{"0.352", "0.4"}));
}

TEST(DownloadAudio, ACancelAtTheFirstProgressLineEndsTheWholeProcessGroup) {
  FakeYtDlp script;
  // A grandchild (as ffmpeg would be) that shares the output, then one progress line, then
  // no end.
  script.download =
      "sleep 1000 &\n"
      "echo $! > \"$folder/../grandchild.pid\"\n"
      "echo '[download]   1.0% of 3.1MiB'\n"
      "wait\n";
  Fixture f(script);
  int reports = 0;
  const auto file = download_audio(f.yt_dlp(), "link", f.folder, f.job, [&](float) {
    ++reports;
    // The cancel comes from inside the progress callback, on the path of the run itself, so the
    // run must not hold a lock there that cancelling needs.
    job_cancel(f.job);
  });
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error(), "yt-dlp cancelled");
  EXPECT_EQ(reports, 1);
  // The script wrote the process id one level above the download folder, which is the fixture's
  // own folder.
  std::ifstream pid_file(f.dir / "grandchild.pid");
  pid_t grandchild = 0;
  ASSERT_TRUE(pid_file >> grandchild);
  // Ending just the direct child would leave the sleep alive, still holding the output pipe open.
  EXPECT_TRUE(process_ends(grandchild));
}

TEST(YtDlpRuns, ACancelBeforeTheChildWasRecordedStillEndsIt) {
  FakeYtDlp script;
  script.metadata = "sleep 1000";
  script.download = "sleep 1000";
  Fixture f(script);
  // The cancel came between the start and the recording: it found the slot empty.
  job_cancel(f.job);
  // The cancel is remembered by the job and not used up: this run and the next both end with it,
  // long before their 1000 seconds are over.
  EXPECT_EQ(fetch_video_metadata(f.yt_dlp(), "link", f.job).error(), "yt-dlp cancelled");
  EXPECT_EQ(download_audio(f.yt_dlp(), "link", f.folder, f.job, [](float) {}).error(), "yt-dlp cancelled");
  std::lock_guard lock(f.job.child_mutex);
  EXPECT_FALSE(f.job.child.has_value());
}

TEST(OutputTemplate, DoublesEachPercentOfTheFolder) {
  // yt-dlp expands percent signs in its output template, so those of the folder are doubled to
  // stand for themselves, while the id and extension fields keep their single ones.
  EXPECT_EQ(output_template("/tmp/kivo-yt-ab12"), "/tmp/kivo-yt-ab12/%(id)s.%(ext)s");
  EXPECT_EQ(output_template("/tmp/100%/x%d"), "/tmp/100%%/x%%d/%(id)s.%(ext)s");
}

}  // namespace
}  // namespace kivo::app
