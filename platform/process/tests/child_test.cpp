/*
 * Runs real shell scripts through start and run_to_end and checks what a child is given, how its
 * end is reported and what gets killed with it. Each script is written into a temporary folder,
 * started, and then observed through its captured output, its exit status or its pid. Tests that
 * read output do so before they wait, since a child facing a full pipe would not end. Several
 * checks rest on blocking calls, so a kill that misses its target shows as a hang, not as a failed
 * expectation.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kivo/process/child.hpp"
#include "kivo/testing/paths.hpp"

namespace kivo::process {
namespace {

// An executable shell script in the test's folder.
std::string write_script(const testing::TempDir& dir, const std::string& name, const std::string& body) {
  const auto path = dir / name;
  // The stream is a temporary, closed at the end of this statement: the text is on disk and no
  // writer is left when the script is executed.
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), 0755);
  return path.string();
}

Command captured(std::string program, std::vector<std::string> args = {}) {
  return Command{"fake", std::move(program), std::move(args), {}, Output::Capture};
}

std::vector<std::string> all_lines(CapturedOutput& output) {
  // Ends only when every holder of the pipe's write end is gone, grandchildren included.
  std::vector<std::string> lines;
  while (auto line = output.next_line()) lines.push_back(*line);
  return lines;
}

TEST(StartChild, PassesEveryArgumentAsItIsWithoutAShell) {
  testing::TempDir dir;
  const auto script = write_script(dir, "args", "for a in \"$@\"; do printf '<%s>\\n' \"$a\"; done\n");
  // A shell in between would expand, split or run most of these; the last one must arrive as an
  // empty argument and print "<>".
  const std::vector<std::string> args = {"--", "-x", "a b", "$HOME", "; rm -rf /", "`id`", "*", ""};
  auto started = start(captured(script, args));
  ASSERT_TRUE(started.has_value()) << started.error();
  std::vector<std::string> expected;
  for (const auto& a : args) expected.push_back("<" + a + ">");
  EXPECT_EQ(all_lines(started->output), expected);
  EXPECT_TRUE(started->child.wait()->success());
}

TEST(StartChild, SetsItsVariablesOnTopOfTheInheritedEnvironment) {
  testing::TempDir dir;
  // ${PATH:+path} prints "path" for any non-empty PATH, so inheritance is checked without
  // depending on the machine's value.
  const auto script = write_script(dir, "env", "echo \"$KIVO_TEST_A|$KIVO_TEST_B|${PATH:+path}\"\n");
  ::setenv("KIVO_TEST_A", "inherited", 1);
  ::setenv("KIVO_TEST_B", "replaced", 1);
  auto command = captured(script);
  // KIVO_TEST_B is also in the parent's environment: that entry is left out of the child's, so
  // "replaced" must not show.
  command.env = {{"KIVO_TEST_B", "utf-8"}, {"KIVO_TEST_C", "1"}};
  auto started = start(command);
  ::unsetenv("KIVO_TEST_A");
  ::unsetenv("KIVO_TEST_B");
  ASSERT_TRUE(started.has_value()) << started.error();
  EXPECT_EQ(started->output.read_rest(), "inherited|utf-8|path\n");
  EXPECT_TRUE(started->child.wait()->success());
}

TEST(StartChild, GivesNoInputNoForeignDescriptorsAndDefaultSignals) {
  testing::TempDir dir;
  // A descriptor opened without close-on-exec, as a library might leave one.
  constexpr int kStray = 200;
  const int opened = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(opened, 0);
  // The copy made by dup2 never carries close-on-exec, so only the child's own closing of
  // descriptors can remove it.
  ASSERT_EQ(::dup2(opened, kStray), kStray);
  ::close(opened);
  // An ignored signal stays ignored across exec, unlike a handler, so the child has to reset it
  // explicitly.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);  // as the program itself does
  const auto script = write_script(dir, "hygiene",
                                   "readlink /proc/self/fd/0\n"
                                   "if [ -e /proc/self/fd/200 ]; then echo stray-open; else echo stray-closed; fi\n"
                                   "grep SigIgn /proc/self/status\n");
  auto started = start(captured(script));
  std::signal(SIGPIPE, previous);
  ::close(kStray);
  ASSERT_TRUE(started.has_value()) << started.error();
  const auto lines = all_lines(started->output);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "/dev/null");
  EXPECT_EQ(lines[1], "stray-closed");
  // The ignored signals as a hexadecimal mask, bit n - 1 for signal n.
  ASSERT_TRUE(lines[2].starts_with("SigIgn:\t")) << lines[2];
  // The prefix "SigIgn:" and its tab are 8 characters. SIGPIPE is 13 on Linux, so its bit is 12
  // and the mask tested below is 0x1000.
  const auto ignored = std::stoull(lines[2].substr(8), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << lines[2];
  EXPECT_TRUE(started->child.wait()->success());
}

TEST(StartChild, FailsWithTheLaunchTextWhenTheProgramCannotRun) {
  testing::TempDir dir;
  std::ofstream(dir / "not-executable") << "#!/bin/sh\n";
  struct Case {
    std::string program;
    std::string error;
  };
  // The two paths contain a slash and fail in execve, whose errno comes back through the exec
  // pipe; the bare name fails in the PATH search, before any fork. All must read alike and carry
  // the command's name, not its program.
  const Case kCases[] = {
      {(dir / "missing").string(), "failed to launch yt-dlp: No such file or directory"},
      {(dir / "not-executable").string(), "failed to launch yt-dlp: Permission denied"},
      {"kivo-no-such-program-anywhere", "failed to launch yt-dlp: No such file or directory"},
  };
  for (const auto& c : kCases) {
    for (const auto output : {Output::Capture, Output::Discard}) {
      const auto started = start(Command{"yt-dlp", c.program, {"--version"}, {}, output});
      ASSERT_FALSE(started.has_value()) << c.program;
      EXPECT_EQ(started.error(), c.error);
    }
  }
}

TEST(ChildWait, GivesTheExitCodeOrNoneForASignal) {
  testing::TempDir dir;
  const auto exits = write_script(dir, "exits", "exit 3\n");
  // run_to_end replaces the Capture set here with Discard, so no pipe is left for anyone to read.
  const auto status = run_to_end(captured(exits));
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_EQ(status->code, 3);
  EXPECT_FALSE(status->success());
  EXPECT_EQ(exit_code_text(*status), "Some(3)");
  EXPECT_EQ(exit_code_text(ExitStatus{0}), "Some(0)");

  // $$ is the script's own pid, so the child itself dies of a signal and has no exit code.
  const auto killed = write_script(dir, "killed", "kill -9 $$\n");
  const auto signalled = run_to_end(captured(killed));
  ASSERT_TRUE(signalled.has_value());
  EXPECT_EQ(signalled->code, std::nullopt);
  EXPECT_EQ(exit_code_text(*signalled), "None");
}

TEST(ChildWait, FailsWithTheWaitTextWhenTheChildWasReapedElsewhere) {
  testing::TempDir dir;
  auto started = start(Command{"yt-dlp", write_script(dir, "quick", "exit 0\n"), {}, {}, Output::Discard});
  ASSERT_TRUE(started.has_value());
  int status = 0;
  // Reaps the child behind the object's back; its own waitpid then finds nothing and gives ECHILD.
  ASSERT_EQ(::waitpid(started->child.pid(), &status, 0), started->child.pid());
  EXPECT_EQ(started->child.wait().error(), "yt-dlp wait failed: No child processes");
  // The pid is given up even when the wait fails, so the destructor cannot signal a process that
  // has since taken the number.
  EXPECT_EQ(started->child.pid(), -1);
}

TEST(ChildKillGroup, EndsTheChildAndItsGrandchildren) {
  testing::TempDir dir;
  // The grandchild shares the standard output: the pipe ends only once it is gone too.
  const auto script = write_script(dir, "family", "sleep 1000 &\necho started\nwait\n");
  auto started = start(captured(script));
  ASSERT_TRUE(started.has_value()) << started.error();
  // No race here: the child sets its group before exec, and start returns only after the exec.
  EXPECT_EQ(::getpgid(started->child.pid()), started->child.pid());
  // This line is printed after the fork of sleep, so the grandchild surely exists when the group
  // is killed.
  EXPECT_EQ(started->output.next_line(), "started");

  started->child.kill_group();
  EXPECT_EQ(started->output.next_line(), std::nullopt);
  const auto status = started->child.wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, std::nullopt);
  started->child.kill_group();  // after the wait: nothing to signal, no effect
}

TEST(ChildKillGroup, ADroppedChildIsEndedWithItsGroup) {
  testing::TempDir dir;
  const auto script = write_script(dir, "family", "sleep 1000 &\necho started\nwait\n");
  auto started = start(captured(script));
  ASSERT_TRUE(started.has_value());
  EXPECT_EQ(started->output.next_line(), "started");
  { const Child dropped = std::move(started->child); }
  // Only the child was moved out, so the pipe is still open here. Had the destructor killed the
  // shell alone, sleep would keep this read blocked.
  EXPECT_EQ(started->output.next_line(), std::nullopt);
}

TEST(ChildWait, EndsWithinTellsAnEndedChildFromARunningOneWithoutWaitingForIt) {
  testing::TempDir dir;
  auto quick = start(Command{"yt-dlp", write_script(dir, "quick", "exit 4\n"), {}, {}, Output::Discard});
  ASSERT_TRUE(quick.has_value());
  EXPECT_TRUE(quick->child.ends_within(std::chrono::hours(1)));  // as soon as it ends
  // A zero limit only polls; the ended child is not reaped yet, so its descriptor is still
  // readable.
  EXPECT_TRUE(quick->child.ends_within(std::chrono::milliseconds(0)));
  EXPECT_EQ(quick->child.wait()->code, 4);  // still there to be waited for
  // After the wait the pid is -1, which counts as ended without polling.
  EXPECT_TRUE(quick->child.ends_within(std::chrono::hours(1)));

  // With exec the shell becomes tail, which never ends by itself.
  auto hangs = start(captured(write_script(dir, "hangs", "exec tail -f /dev/null\n")));
  ASSERT_TRUE(hangs.has_value());
  EXPECT_FALSE(hangs->child.ends_within(std::chrono::milliseconds(50)));
  hangs->child.kill_group();
  EXPECT_TRUE(hangs->child.ends_within(std::chrono::hours(1)));
  EXPECT_EQ(hangs->child.wait()->code, std::nullopt);
}

// A child never outlives the program: when the thread that started it ends (the whole program
// with it), the child is killed.
TEST(ChildEnd, EndsWhenTheThreadThatStartedItEnds) {
  testing::TempDir dir;
  const auto script = write_script(dir, "hangs", "exec tail -f /dev/null\n");
  std::optional<Started> started;
  // The death signal is tied to the starting thread, so join is what triggers it. The child object
  // lives on in `started`, so its destructor plays no part.
  std::thread([&] {
    if (auto made = start(captured(script))) started.emplace(std::move(*made));
  }).join();
  ASSERT_TRUE(started.has_value());
  // Nothing here kills the child: without the death signal this wait would never return.
  const auto status = started->child.wait();
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_EQ(status->code, std::nullopt);
}

}  // namespace
}  // namespace kivo::process
