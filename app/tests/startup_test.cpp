/*
 * Exercises the steps of program start: the automation switch, the move of the old data folder,
 * the opening of the log file, and logging together with the panic hooks. The first three are
 * called directly and judged by their results and the files they leave. The logging tests run in
 * child processes that report through their exit code, standard error and files, which the parent
 * reads once the child has ended. A panic is expected to end the process with code 101.
 */
#include "kivo/app/startup.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "kivo/app/panic.hpp"
#include "kivo/app/version.hpp"
#include "kivo/log/log.hpp"
#include "kivo/testing/paths.hpp"

namespace kivo::app {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as "", the same as an empty one, so tests that care about
// existence ask the file system separately.
std::string read_text_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Makes the parent folders first, since ofstream does not. The stream is a temporary, so the file
// is written and closed by the end of the statement.
void write_text_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// Driving the window from outside is never on unless the variable asks for it exactly.
TEST(Automation, OnlyTheValueOneAllowsIt) {
  // A null pointer is what getenv gives for an unset variable. "1 " shows that the value is not
  // trimmed before it is compared.
  const std::vector<std::pair<const char*, bool>> cases = {{nullptr, false}, {"", false},   {"0", false},
                                                           {"true", false},  {"1 ", false}, {"1", true}};
  for (const auto& [value, allowed] : cases) {
    EXPECT_EQ(automation_requested(value), allowed) << (value == nullptr ? "unset" : value);
  }
}

TEST(LegacyFolder, MovedOnlyWhenTheDataDirectoryIsAbsent) {
  // Only the first case meets all three conditions: the old name is a folder, the data directory
  // is absent, and a home folder is known. Each other case breaks one of them.
  struct Case {
    std::string name;
    bool legacy_is_folder;
    bool data_dir_exists;
    bool has_home;
    bool moved;
  };
  const Case cases[] = {
      {"absent data directory", true, false, true, true},
      {"existing data directory", true, true, true, false},
      {"legacy name is a file", false, false, true, false},
      {"no home folder", true, false, false, false},
  };
  for (const auto& c : cases) {
    kivo::testing::TempDir home;
    const auto legacy = home / "Tulm";
    const auto data_dir = home / "Kivo";
    if (c.legacy_is_folder) {
      write_text_file(legacy / "library.db", "old library");
    } else {
      write_text_file(legacy, "not a folder");
    }
    if (c.data_dir_exists) write_text_file(data_dir / "library.db", "current library");

    // The old folder is looked for under the home folder passed in, so without one there is
    // nowhere to look and both paths stay as they were.
    move_legacy_folder(c.has_home ? std::optional(home.path()) : std::nullopt, data_dir);

    if (c.moved) {
      EXPECT_FALSE(fs::exists(legacy)) << c.name;
      EXPECT_EQ(read_text_file(data_dir / "library.db"), "old library") << c.name;
    } else {
      // When nothing is moved, the old entry must survive and the data directory must be neither
      // overwritten nor created.
      EXPECT_TRUE(fs::exists(legacy)) << c.name;
      if (c.data_dir_exists) {
        EXPECT_EQ(read_text_file(data_dir / "library.db"), "current library") << c.name;
      } else {
        EXPECT_FALSE(fs::exists(data_dir)) << c.name;
      }
    }
  }
}

TEST(LogFile, RecreatedEmptyAtEveryStart) {
  kivo::testing::TempDir data;
  write_text_file(data / "logs" / "kivo.log", "a line of the last run\n");
  write_text_file(data / "logs" / "panic.log", "[earlier] early panic\n---\n");
  {
    // The guard lives in this inner block because its end is what gets queued lines into the file;
    // the content is read only after that.
    auto guard = open_log_file(core::DataDir{data.path()});
    ASSERT_TRUE(guard.has_value());
    // The last run's line is gone as soon as the file is opened, before anything new is logged.
    EXPECT_EQ(read_text_file(data / "logs" / "kivo.log"), "");
    guard->queue()->try_push("first line of this run\n");
  }
  EXPECT_EQ(read_text_file(data / "logs" / "kivo.log"), "first line of this run\n");
  // The panic log sits in the same folder but is kept across starts, so a panic from an earlier
  // run can still be read.
  EXPECT_EQ(read_text_file(data / "logs" / "panic.log"), "[earlier] early panic\n---\n");
}

// A plain file blocks the folder at two depths: first at "logs" itself, then at the data directory
// above it. Both give an empty result, not an exception.
TEST(LogFile, MissingWhenTheLogsFolderCannotBeMade) {
  kivo::testing::TempDir data;
  write_text_file(data / "logs", "a file where the folder should be");
  EXPECT_FALSE(open_log_file(core::DataDir{data.path()}).has_value());
  kivo::testing::TempDir nested;
  write_text_file(nested / "Kivo", "a file where the data directory should be");
  EXPECT_FALSE(open_log_file(core::DataDir{nested / "Kivo"}).has_value());
}

// The process-wide logger can be installed once per process: these run in a forked child,
// which sees the parent's temporary folder.
class StartLogging : public ::testing::Test {
 protected:
  // In the "fast" style the child carries on from the fork with this same fixture. The
  // "threadsafe" style would start the test again in the child and build another fixture, so the
  // parent would not be reading the folder the child wrote to.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
  kivo::testing::TempDir data_;
};

TEST_F(StartLogging, FileHoldsOnlyTheStartLine) {
  const auto data = data_.path();
  write_text_file(data / "logs" / "kivo.log", "stale\n");
  // _Exit runs no destructors, so the guard is reset by hand to get the queued line into the file.
  // Both variables are unset so that the filter in force is the default one, whatever the caller's
  // environment holds.
  EXPECT_EXIT(
      {
        ::unsetenv("KIVO_LOG");
        ::unsetenv("KIVO_LOG_FILTER");
        auto guard = start_logging(core::DataDir{data});
        log::info("onnxruntime", "hidden by the default filter");
        guard.reset();
        std::_Exit(guard ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
  const auto text = read_text_file(data / "logs" / "kivo.log");
  EXPECT_NE(text.find(fmt::format(" INFO kivo_app: Kivo starting version=\"{}\"\n", kVersion)), std::string::npos)
      << text;
  // One newline means one line: the stale text was cleared and the onnxruntime message was
  // filtered out.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

TEST_F(StartLogging, WithoutAFileLogsToStandardOutputOnly) {
  const auto data = data_.path();
  write_text_file(data / "logs", "a file where the folder should be");
  // Exit code 0 stands for an empty guard, which is how start_logging reports that it has no file;
  // it still returns normally. The flush is needed because _Exit need not write out buffered
  // output.
  EXPECT_EXIT(
      {
        auto guard = start_logging(core::DataDir{data});
        std::fflush(stdout);
        std::_Exit(guard ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(StartLogging, RedirectedStandardOutputGetsPlainLines) {
  const auto data = data_.path();
  const auto out = data / "stdout.txt";
  // NO_COLOR is unset so that the missing colours come from the output being a file. Exit code 2
  // means the redirection failed and 1 means there was no log file, so a failure tells which step
  // broke.
  EXPECT_EXIT(
      {
        ::unsetenv("NO_COLOR");
        if (std::freopen(out.c_str(), "w", stdout) == nullptr) std::_Exit(2);
        auto guard = start_logging(core::DataDir{data});
        std::fflush(stdout);
        std::_Exit(guard ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  const auto text = read_text_file(out);
  EXPECT_NE(text.find(" INFO kivo_app: Kivo starting version="), std::string::npos) << text;
  // Terminal colour sequences begin with the escape character, so its absence shows that the lines
  // are plain.
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
}

TEST_F(StartLogging, SecondInstallationIsAnEarlyPanic) {
  const auto data = data_.path();
  write_text_file(data / "logs" / "panic.log", "[earlier block]\n---\n");
  // The second start must panic before _Exit(0) is reached; code 101 proves that it did. The
  // logging panic hook is never installed here, so the early one reports the panic.
  EXPECT_EXIT(
      {
        install_early_panic_hook(data / "logs");
        auto first = start_logging(core::DataDir{data});
        auto second = start_logging(core::DataDir{data});
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(101),
      "early panic at .*startup.cpp:[0-9]+:[0-9]+: failed to set global default subscriber");
  // The new block is appended after the earlier one and ends with the same "---" separator.
  const auto text = read_text_file(data / "logs" / "panic.log");
  EXPECT_TRUE(text.starts_with("[earlier block]\n---\n")) << text;
  EXPECT_NE(text.find("] early panic at "), std::string::npos) << text;
  EXPECT_NE(text.find("failed to set global default subscriber\nbacktrace:\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\n---\n")) << text;
}

TEST_F(StartLogging, PanicAfterStartGoesToTheLogNotToPanicLog) {
  const auto data = data_.path();
  // The flush callback captures nothing, so the guard is kept in a static that it can reach.
  // Resetting the guard there drains the queue before the process ends; otherwise the panic's own
  // line could be lost.
  EXPECT_EXIT(
      {
        install_early_panic_hook(data / "logs");
        auto guard = start_logging(core::DataDir{data});
        auto state = std::make_shared<std::optional<log::LogWriterGuard>>(std::move(guard));
        static std::shared_ptr<std::optional<log::LogWriterGuard>> keep;
        keep = state;
        set_panic_flush([] { keep->reset(); });
        install_logging_panic_hook();
        panic("stem file vanished");
      },
      ::testing::ExitedWithCode(101), "panic at .*: stem file vanished\nbacktrace:\n");
  const auto text = read_text_file(data / "logs" / "kivo.log");
  EXPECT_NE(text.find("ERROR panic: panic location=\""), std::string::npos) << text;
  EXPECT_NE(text.find("payload=\"stem file vanished\" backtrace=\""), std::string::npos) << text;
  // install_logging_panic_hook has taken over from the early hook, so nothing creates panic.log.
  EXPECT_FALSE(fs::exists(data / "logs" / "panic.log"));
}

TEST_F(StartLogging, EscapedExceptionsArePanics) {
  const auto logs = data_.path() / "logs";
  struct NotAnError {};
  // An exception that leaves a thread's function ends the process through std::terminate, so join
  // never returns. The location is "unknown" because a throw, unlike a call to panic, records no
  // place.
  EXPECT_EXIT(
      {
        install_early_panic_hook(logs);
        std::thread([] { throw NotAnError{}; }).join();
      },
      ::testing::ExitedWithCode(101), "early panic at unknown: <non-string panic payload>\nbacktrace:\n");
  EXPECT_EXIT(
      {
        install_early_panic_hook(logs);
        std::thread([] { throw std::runtime_error("decoder state broken"); }).join();
      },
      ::testing::ExitedWithCode(101), "early panic at unknown: decoder state broken");
  // A thrown C string may be null, and it must then be reported with the placeholder instead of
  // being read as text.
  EXPECT_EXIT(
      {
        install_early_panic_hook(logs);
        std::thread([] { throw static_cast<const char*>(nullptr); }).join();
      },
      ::testing::ExitedWithCode(101), "early panic at unknown: <non-string panic payload>\nbacktrace:\n");
  // The three children share one panic.log. The second one's text is still there after the third
  // has run, so blocks are added and not replaced.
  const auto text = read_text_file(logs / "panic.log");
  EXPECT_NE(text.find("<non-string panic payload>"), std::string::npos);
  EXPECT_NE(text.find("decoder state broken"), std::string::npos);
}

}  // namespace
}  // namespace kivo::app
