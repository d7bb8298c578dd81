// The commands' one door to the library: what each use answers, logs and creates when the
// library file or the song is missing.
#include "kivo/app/command_library.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kivo/app/command_log.hpp"
#include "kivo/log/capture.hpp"
#include "library_fixture.hpp"

namespace kivo::app {
namespace {

constexpr std::string_view kTarget = "kivo_app::test";

// Without create_if_missing the open fails with the same error text whatever is logged; the use
// only decides whether that text also reaches the log. With it the open succeeds and leaves no
// such record, even under Logged::Every.
TEST(CommandLibrary, AMissingFileIsRefusedOrCreatedAsTheUseSays) {
  const struct {
    const char* name;
    LibraryUse use;
    bool opened;
    bool logged;
  } cases[] = {
      {"quiet", {.target = kTarget}, false, false},
      {"missing file logged", {.target = kTarget, .logged = Logged::MissingFile}, false, true},
      {"every failure logged", {.target = kTarget, .logged = Logged::Every}, false, true},
      {"created", {.target = kTarget, .logged = Logged::Every, .create_if_missing = true}, true, false},
  };
  for (const auto& c : cases) {
    const LibraryFixture library;
    const log::ScopedCapture capture;
    const auto db = open_library(library.data_dir(), c.use);
    EXPECT_EQ(db.has_value(), c.opened) << c.name;
    if (!db) {
      EXPECT_EQ(db.error(), "library db not found") << c.name;
    }
    // A refused open must not leave a new library file behind, so the file exists exactly when the
    // open succeeded.
    EXPECT_EQ(std::filesystem::exists(library.data_dir().library_db()), c.opened) << c.name;
    const auto logged = capture.find("library db not found");
    EXPECT_EQ(logged.has_value(), c.logged) << c.name;
    if (logged) {
      EXPECT_EQ(logged->target, kTarget) << c.name;
    }
  }
}

// Logged::MissingFile covers the library file only: a song that is not found stays unlogged under
// it and is logged under Logged::Every.
TEST(CommandLibrary, AMissingSongIsLoggedOnlyWhenEveryFailureIs) {
  const struct {
    const char* name;
    LibraryUse use;
    bool logged;
  } cases[] = {
      {"quiet", {.target = kTarget}, false},
      {"missing file logged", {.target = kTarget, .logged = Logged::MissingFile}, false},
      {"every failure logged", {.target = kTarget, .logged = Logged::Every}, true},
  };
  for (const auto& c : cases) {
    LibraryFixture library;
    // Adding a song also brings the library file into being, which the open below needs since none
    // of these uses creates one.
    const auto id = library.add_song({});
    auto db = open_library(library.data_dir(), c.use);
    ASSERT_TRUE(db) << c.name;
    EXPECT_EQ(find_song(*db, id, c.use)->id, id) << c.name;
    // The capture starts after the successful lookup, so a record found in it comes from the
    // failing one. The library holds a single song, so id + 1 names none: with id 1 the text is
    // "song 2 not found".
    const log::ScopedCapture capture;
    const auto missing = find_song(*db, id + 1, c.use);
    ASSERT_FALSE(missing) << c.name;
    EXPECT_EQ(missing.error(), "song " + std::to_string(id + 1) + " not found") << c.name;
    EXPECT_EQ(capture.find(missing.error()).has_value(), c.logged) << c.name;
  }
}

// This open is given no LibraryUse, so the log target and the Error level checked here come from
// the function itself.
TEST(CommandLibrary, TheAnalysisOpenLogsItsMissingFileOnTheAnalysisTarget) {
  const LibraryFixture library;
  const log::ScopedCapture capture;
  EXPECT_EQ(open_library_db_checked(library.data_dir()).error(), "library db not found");
  const auto logged = capture.find("library db not found");
  ASSERT_TRUE(logged);
  EXPECT_EQ(logged->target, kAnalysisTarget);
  EXPECT_EQ(logged->level, log::Level::Error);
}

}  // namespace
}  // namespace kivo::app
