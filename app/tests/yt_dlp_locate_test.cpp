/*
 * Runs the yt-dlp search against throwaway folders filled with fake shell-script programs, and
 * checks both the answer and the log records it leaves. Each test arranges the folders first, then
 * starts a log capture where it needs one, then calls the search with a job whose child slot holds
 * the running probe. The first tests cover the order of candidates and the warnings when none
 * works; the later ones cover the probe's arguments, its time limit and a cancel from another
 * thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "fake_yt_dlp.hpp"
#include "jobs/yt_dlp_locate.hpp"
#include "jobs/yt_dlp_run.hpp"
#include "kivo/log/capture.hpp"
#include "kivo/testing/paths.hpp"

namespace kivo::app {
namespace {

namespace fs = std::filesystem;

// A program folder and a search path of the test's own, both empty at first.
struct Places {
  // Must stay the first member: the paths below are built from it in declaration order. Its folder
  // is separate for each Places, so cases cannot see each other's files.
  kivo::testing::TempDir dir;
  fs::path exe_dir = dir / "bin";
  fs::path path_dir = dir / "path";
  fs::path installer = exe_dir / "_up_" / "vendor" / "yt-dlp" / "linux" / "yt-dlp";
  fs::path beside = exe_dir / "yt-dlp";

  Places() {
    // Also creates exe_dir, a parent of this folder, so a fake can be written beside the program
    // without another call.
    fs::create_directories(installer.parent_path());
    fs::create_directories(path_dir);
  }
  YtDlpSearch search() const { return {exe_dir, path_dir.string()}; }
};

TEST(LocateYtDlp, TakesTheFirstWayThatAnswersVersion) {
  struct Case {
    std::string name;
    // A plain function pointer is enough, since the lambdas capture nothing and get their folders
    // as the argument.
    void (*arrange)(const Places&);
    std::string source;
  };
  const Case kCases[] = {
      {"installer first",
       [](const Places& p) {
         write_fake_yt_dlp(p.installer, {});
         write_fake_yt_dlp(p.beside, {});
         write_fake_yt_dlp(p.path_dir / "yt-dlp", {});
       },
       "bundled-installer"},
      {"beside the program when the installer's fails",
       [](const Places& p) {
         FakeYtDlp failing;
         // The text is shell code that the fake runs when asked for its version; a non-zero exit
         // makes the probe fail and the search go on to the next candidate.
         failing.version = "exit 1";
         write_fake_yt_dlp(p.installer, failing);
         write_fake_yt_dlp(p.beside, {});
       },
       "bundled-exe-dir"},
      {"the search path",
       [](const Places& p) {
         fs::create_directory(p.beside);  // a folder is no candidate
         write_fake_yt_dlp(p.path_dir / "yt-dlp", {});
         write_fake_yt_dlp(p.path_dir / "fake", {});
         // A working python is there too, so this case also shows that a yt-dlp on the search path
         // wins over the module form.
         write_fake_python(p.path_dir / "python3", p.path_dir / "fake");
       },
       "path"},
      {"the module form",
       [](const Places& p) {
         write_fake_yt_dlp(p.dir / "fake", {});
         // The fake downloader lies outside the search path, so it can be reached through python3
         // alone.
         write_fake_python(p.path_dir / "python3", p.dir / "fake");
       },
       "python-module"},
      {"the module form of a python named python",
       [](const Places& p) {
         // python3 exists but fails, which forces the search on to the name python.
         write_script(p.path_dir / "python3", "exit 1\n");
         write_fake_yt_dlp(p.dir / "fake", {});
         write_fake_python(p.path_dir / "python", p.dir / "fake");
       },
       "python-module"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Places places;
    c.arrange(places);
    log::ScopedCapture capture;
    JobHandle job;
    const auto found = locate_yt_dlp(places.search(), job);
    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_EQ(found->source, c.source);
    const auto line = capture.find("yt-dlp located");
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->level, log::Level::Info);
    EXPECT_EQ(line->target, "kivo_app::import");
    EXPECT_EQ(line->field_value("source"), c.source);
    if (c.source == "bundled-installer") {
      EXPECT_EQ(found->program, places.installer.string());
      EXPECT_EQ(line->field_value("path"), places.installer.string());
    } else if (c.source == "path") {
      EXPECT_EQ(found->program, (places.path_dir / "yt-dlp").string());
      // The log gives the bare command name for a search-path find, while the result holds the
      // full path.
      EXPECT_EQ(line->field_value("path"), "yt-dlp");
    } else if (c.source == "python-module") {
      EXPECT_EQ(found->leading_args, (std::vector<std::string>{"-m", "yt_dlp"}));
      // The module form has no program file of its own to name, so the record carries no path
      // field at all.
      EXPECT_EQ(line->field_value("path"), std::nullopt);
    }
    // A successful search keeps quiet about the candidates it passed over, even in the second
    // case, where the installer's program failed its probe.
    EXPECT_EQ(capture.find("yt-dlp candidate"), std::nullopt);
  }
}

TEST(LocateYtDlp, NothingFoundWarnsPerCandidateThenAboutThePath) {
  struct Case {
    std::string name;
    void (*arrange)(const Places&);
    std::string installer_status;
    std::string beside_status;
  };
  const Case kCases[] = {
      {"nothing there", [](const Places&) {}, "absent", "absent"},
      {"a folder and a failing program",
       [](const Places& p) {
         fs::create_directory(p.installer);
         FakeYtDlp failing;
         failing.version = "echo broken >&2; exit 1";
         write_fake_yt_dlp(p.beside, failing);
       },
       "not-a-file", "present-but-probe-failed"},
      {"a program that answers only when asked again",
       [](const Places& p) {
         // Fails the first probe, answers the second.
         FakeYtDlp flaky;
         // The marker file next to the script carries state between runs: the first run finds
         // none, creates it and exits 1; the second finds it and exits 0. The search thus fails,
         // yet the check made for the warning succeeds, which gives "ok-but-unmatched".
         flaky.version = "[ -e \"$0.seen\" ] && exit 0; : > \"$0.seen\"; exit 1";
         write_fake_yt_dlp(p.installer, flaky);
         // A regular file without execute permission: it passes the file check but cannot answer a
         // probe.
         std::ofstream(p.beside) << "not a program";
       },
       "ok-but-unmatched", "present-but-probe-failed"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Places places;
    c.arrange(places);
    // Without this failing python the outcome would still be an error, but the module form would
    // not have been tried and refused.
    write_script(places.path_dir / "python3", "exit 1\n");  // a python without the module
    log::ScopedCapture capture;
    JobHandle job;
    const auto found = locate_yt_dlp(places.search(), job);
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error(), "yt-dlp not found. Install the yt-dlp binary or a Python with the yt_dlp module on PATH.");

    std::vector<log::Record> warnings;
    for (const auto& record : capture.records()) {
      if (record.level == log::Level::Warn) warnings.push_back(record);
    }
    // One warning for each bundled place, in search order, then one for the search path and the
    // module form together.
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0].message, "yt-dlp candidate");
    EXPECT_EQ(warnings[0].field_value("path"), places.installer.string());
    EXPECT_EQ(warnings[0].field_value("source"), "bundled-installer");
    EXPECT_EQ(warnings[0].field_value("status"), c.installer_status);
    EXPECT_EQ(warnings[1].message, "yt-dlp candidate");
    EXPECT_EQ(warnings[1].field_value("path"), places.beside.string());
    EXPECT_EQ(warnings[1].field_value("source"), "bundled-exe-dir");
    EXPECT_EQ(warnings[1].field_value("status"), c.beside_status);
    EXPECT_EQ(warnings[2].message, "yt-dlp not on PATH and python -m yt_dlp not available");
    EXPECT_EQ(warnings[2].target, "kivo_app::import");
  }
}

TEST(LocateYtDlp, WithoutTheProgramsFolderOnlyThePathLineIsWarned) {
  kivo::testing::TempDir empty;
  log::ScopedCapture capture;
  JobHandle job;
  // With no program folder there are no bundled candidates to report, so the single warning left
  // is the one about the path.
  EXPECT_FALSE(locate_yt_dlp({std::nullopt, empty.path().string()}, job).has_value());
  std::vector<std::string> warnings;
  for (const auto& record : capture.records()) {
    if (record.level == log::Level::Warn) warnings.push_back(record.message);
  }
  EXPECT_EQ(warnings, std::vector<std::string>{"yt-dlp not on PATH and python -m yt_dlp not available"});
}

TEST(LocateYtDlp, ProbesRunWithTheInheritedEnvironmentAndOnlyVersion) {
  Places places;
  write_fake_yt_dlp(places.path_dir / "yt-dlp", {});
  JobHandle job;
  ASSERT_TRUE(locate_yt_dlp(places.search(), job).has_value());
  // One inner list per run of the fake: its arguments, then the environment values it saw. Both
  // values are empty here, whereas the metadata and download runs show "env=utf-8,1".
  EXPECT_EQ(recorded_calls(places.path_dir / "yt-dlp"),
            (std::vector<std::vector<std::string>>{{"--version", "env=,"}}));
}

// An installer's downloader that never answers "--version", and a working one beside the program.
void place_hanging_installer(const Places& places) {
  FakeYtDlp hanging;
  // exec replaces the shell with tail, so ending the child ends the hanging process itself and
  // leaves no orphan behind.
  hanging.version = "exec tail -f /dev/null";
  write_fake_yt_dlp(places.installer, hanging);
  write_fake_yt_dlp(places.beside, {});
}

TEST(LocateYtDlp, AProbeThatDoesNotAnswerInTimeIsEndedAndTheNextWayIsTried) {
  Places places;
  place_hanging_installer(places);
  auto search = places.search();
  search.probe_time_limit = std::chrono::seconds(1);  // a bound for the hanging probe, ample for the others
  log::ScopedCapture capture;
  JobHandle job;
  const auto found = locate_yt_dlp(search, job);
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(found->source, "bundled-exe-dir");
  const auto late = capture.find("yt-dlp probe did not answer in time");
  ASSERT_TRUE(late.has_value());
  EXPECT_EQ(late->field_value("path"), places.installer.string());
  // The timed-out probe and the successful one after it must both have left the job's slot, or a
  // later cancel would aim at a finished process.
  EXPECT_FALSE(job.child.has_value());
}

TEST(LocateYtDlp, ACancelEndsTheProbeThatRunsAndStopsTheSearch) {
  Places places;
  place_hanging_installer(places);
  JobHandle job;
  std::promise<void> probing;
  // A promise can be set once; a second set_value would throw. The flag keeps a further probe
  // record from doing that.
  std::atomic<bool> told{false};
  log::ScopedCapture capture([&](const log::Record& record) {
    if (record.message == "yt-dlp probe started" && !told.exchange(true)) probing.set_value();
  });
  // The search needs its own thread because it blocks on the hanging probe while this one waits
  // and then cancels.
  auto located = std::async(std::launch::async, [&] { return locate_yt_dlp(places.search(), job); });
  probing.get_future().wait();  // the probe is in the job's slot, with the default limit of 20 s
  job_cancel(job);
  const auto found = located.get();
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error(), kYtDlpCancelled);
  EXPECT_EQ(capture.find("yt-dlp probe did not answer in time"), std::nullopt);
  // The working program beside was never run, so the cancel was not taken for an ordinary probe
  // failure.
  EXPECT_EQ(recorded_calls(places.beside).size(), 0u);  // the search stopped
}

}  // namespace
}  // namespace kivo::app
