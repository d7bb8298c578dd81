// A rebuild of the analysis table that fails part-way leaves the file as it was: openable by
// the next start, with every analysis row still there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "kivo/db/database.hpp"
#include "kivo/db/songs.hpp"
#include "kivo/testing/paths.hpp"
#include "raw_db.hpp"

namespace kivo::db {
namespace {

using ::testing::HasSubstr;
using testing::RawDb;

const char* const kLegacyFile = R"(
CREATE TABLE songs (id INTEGER PRIMARY KEY AUTOINCREMENT, hash TEXT UNIQUE NOT NULL, title TEXT NOT NULL,
  source_type TEXT NOT NULL, source_path TEXT, source_url TEXT, duration_seconds REAL,
  status TEXT NOT NULL DEFAULT 'importing', error_message TEXT, imported_at TEXT NOT NULL);
CREATE TABLE analysis (song_id INTEGER PRIMARY KEY REFERENCES songs(id) ON DELETE CASCADE, key_primary TEXT,
  key_root_pc INTEGER, key_scale TEXT, key_confidence REAL, bpm REAL, analyzed_at TEXT, rhythm_name TEXT);
CREATE TABLE schema_version (version INTEGER);
INSERT INTO schema_version VALUES (3);
INSERT INTO songs (hash, title, source_type, imported_at) VALUES ('aa', 'One', 'local', '1'), ('bb', 'Two', 'local', '2');
INSERT INTO analysis (song_id, key_primary, bpm, rhythm_name) VALUES (1, 'A minor', 98.5, 'waltz'), (2, 'G major', 140, 'rock');
)";

struct InjectedFailure {
  std::string name;
  std::string inject;      // raw SQL that makes one statement of the rebuild fail
  std::string message;     // part of SQLite's message for that failure
  std::string remove;      // raw SQL that takes the obstacle away again
  std::string rows_after;  // analysis rows expected once the file opens
  friend void PrintTo(const InjectedFailure& c, std::ostream* os) { *os << c.name; }
};

class RebuildFailure : public ::testing::TestWithParam<InjectedFailure> {};

TEST_P(RebuildFailure, LeavesTheFileOpenableWithEveryAnalysisRow) {
  const auto& failure = GetParam();
  kivo::testing::TempDir dir;
  const auto path = dir / "library.db";
  RawDb file(path);
  file.exec(kLegacyFile);
  file.exec(failure.inject);
  const char* const legacy_rows =
      "SELECT song_id, key_primary, key_root_pc, key_scale, key_confidence, bpm, analyzed_at, rhythm_name "
      "FROM analysis ORDER BY song_id";
  const auto rows_before = file.rows(legacy_rows);

  const auto failed = open_database(path);
  ASSERT_FALSE(failed.has_value());
  EXPECT_THAT(failed.error().message, HasSubstr(failure.message));

  // Nothing of the rebuild is left behind: the old table keeps its legacy column and rows (the
  // columns added before the rebuild stay, as every completed step does).
  EXPECT_EQ(file.value("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'analysis_new'"), "0");
  EXPECT_EQ(file.rows(legacy_rows), rows_before);
  EXPECT_EQ(file.value("SELECT count(*) FROM pragma_table_info('analysis') WHERE name = 'rhythm_name'"), "1");

  file.exec(failure.remove);
  auto opened = open_database(path);
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  EXPECT_EQ(file.value("SELECT count(*) FROM pragma_table_info('analysis') WHERE name = 'rhythm_name'"), "0");
  EXPECT_EQ(file.value("SELECT group_concat(song_id || ':' || key_primary || ':' || bpm, ' ') FROM "
                       "(SELECT * FROM analysis ORDER BY song_id)"),
            failure.rows_after);
}

INSTANTIATE_TEST_SUITE_P(AtEachStep, RebuildFailure,
                         ::testing::Values(
                             // The new table cannot be made: a view holds its name. (A row whose song is gone, or a
                             // view over the table, no longer stop the rebuild: see odd_library_test.cpp.)
                             InjectedFailure{"create", "CREATE VIEW analysis_new AS SELECT 1;", "already exists",
                                             "DROP VIEW analysis_new;", "1:A minor:98.5 2:G major:140.0"}),
                         [](const auto& c) { return c.param.name; });

}  // namespace
}  // namespace kivo::db
