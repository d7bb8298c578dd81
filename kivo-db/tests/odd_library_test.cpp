// Library files that no release of ours wrote as they are: a file from a later release, and
// old files with an orphan analysis row, duplicate song ids, a view over the analysis table or
// column names in another letter case. Each opens, keeps every row, and the odd part is named in
// a warning.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kivo/db/database.hpp"
#include "kivo/log/capture.hpp"
#include "kivo/testing/paths.hpp"
#include "raw_db.hpp"

namespace kivo::db {
namespace {

using ::testing::HasSubstr;
using testing::RawDb;

const char* const songs_and_version = R"(
CREATE TABLE schema_version (version INTEGER);
CREATE TABLE songs (id INTEGER PRIMARY KEY AUTOINCREMENT, hash TEXT UNIQUE NOT NULL, title TEXT NOT NULL,
  source_type TEXT NOT NULL, source_path TEXT, source_url TEXT, duration_seconds REAL,
  status TEXT NOT NULL DEFAULT 'importing', error_message TEXT, imported_at TEXT NOT NULL);
INSERT INTO songs (hash, title, source_type, imported_at) VALUES ('aa', 'One', 'local', '1'), ('bb', 'Two', 'local', '2');
)";

const char* const current_columns =
    "song_id INTEGER PRIMARY KEY REFERENCES songs(id) ON DELETE CASCADE, key_primary TEXT, key_root_pc INTEGER, "
    "key_scale TEXT, key_confidence REAL, bpm REAL, analyzed_at TEXT, analysis_json TEXT, user_chords_json TEXT, "
    "count_in_bars INTEGER DEFAULT 0, original_chords_json TEXT, pitch_semitones INTEGER DEFAULT 0";

struct OddFile {
  std::string name;
  std::string setup;              // raw SQL after the songs table and the version table
  std::string rows_after;         // song_id:bpm of every analysis row after the open, in order
  std::string set_aside;          // the same for rows set aside, or empty
  std::vector<std::string> kept;  // columns that must still exist
  std::vector<std::string> gone;  // columns that must be gone
  std::string warning;            // part of the warning the open logs, or empty for none
  friend void PrintTo(const OddFile& c, std::ostream* os) { *os << c.name; }
};

class OddLibrary : public ::testing::TestWithParam<OddFile> {};

TEST_P(OddLibrary, OpensKeepingEveryRowAndNamesWhatIsOdd) {
  const auto& c = GetParam();
  kivo::testing::TempDir dir;
  const auto path = dir / "library.db";
  RawDb file(path);
  file.exec(songs_and_version);
  file.exec(c.setup);

  log::ScopedCapture capture;
  {
    auto opened = open_database(path);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
  }
  const char* const rows =
      "SELECT group_concat(song_id || ':' || bpm, ' ') FROM (SELECT * FROM analysis ORDER BY song_id, bpm)";
  EXPECT_EQ(file.value(rows), c.rows_after);
  if (!c.set_aside.empty()) {
    EXPECT_EQ(file.value("SELECT group_concat(ifnull(song_id, '') || ':' || bpm, ' ') FROM "
                         "(SELECT * FROM analysis_set_aside ORDER BY song_id, bpm)"),
              c.set_aside);
  }
  const auto columns = file.table_columns("analysis");
  for (const auto& column : c.kept) EXPECT_THAT(columns, ::testing::Contains(column)) << column;
  for (const auto& column : c.gone) EXPECT_THAT(columns, ::testing::Not(::testing::Contains(column))) << column;
  EXPECT_EQ(file.value("SELECT count(*) FROM songs"), "2");
  EXPECT_EQ(file.value("SELECT count(*) FROM sqlite_master WHERE name = 'analysis_new'"), "0");
  EXPECT_EQ(file.value("PRAGMA foreign_keys"), "0");  // the raw connection's own setting, untouched

  std::string warnings;
  for (const auto& record : capture.records()) {
    if (record.level == log::Level::Warn) warnings += record.message + "\n";
  }
  if (c.warning.empty()) {
    EXPECT_EQ(warnings, "");
  } else {
    EXPECT_THAT(warnings, HasSubstr(c.warning));
  }

  // The next open finds nothing left to do and changes nothing.
  const auto schema_cookie = file.value("PRAGMA schema_version");
  auto reopened = open_database(path);
  ASSERT_TRUE(reopened.has_value()) << reopened.error().message;
  EXPECT_EQ(file.value("PRAGMA schema_version"), schema_cookie);
  EXPECT_EQ(file.value(rows), c.rows_after);
}

INSTANTIATE_TEST_SUITE_P(
    Files, OddLibrary,
    ::testing::Values(
        // A later release added time_signature (a name our legacy list also holds): kept with its values.
        OddFile{
            "later_release",
            std::string("INSERT INTO schema_version VALUES (8); CREATE TABLE analysis (") + current_columns +
                ", time_signature INTEGER); INSERT INTO analysis (song_id, bpm, time_signature) VALUES (1, 90.0, 7);",
            "1:90.0",
            "",
            {"time_signature", "pitch_semitones"},
            {},
            ""},
        OddFile{"later_release_missing_a_column",
                "INSERT INTO schema_version VALUES (9); CREATE TABLE analysis (song_id INTEGER PRIMARY KEY "
                "REFERENCES songs(id), bpm REAL, time_signature INTEGER); INSERT INTO analysis VALUES (2, 60.0, 3);",
                "2:60.0",
                "",
                {"time_signature", "pitch_semitones", "analysis_json"},
                {},
                ""},
        OddFile{"orphan_row",
                std::string("INSERT INTO schema_version VALUES (5); CREATE TABLE analysis (") + current_columns +
                    ", rhythm_name TEXT); INSERT INTO analysis (song_id, bpm) VALUES (1, 100.0), (99, 80.0);",
                "1:100.0 99:80.0",
                "",
                {},
                {"rhythm_name"},
                "1 analysis row refers to a song that does not exist"},
        OddFile{"duplicate_song_ids",
                "INSERT INTO schema_version VALUES (4); CREATE TABLE analysis (song_id INTEGER REFERENCES songs(id), "
                "bpm REAL, user_rhythm TEXT); INSERT INTO analysis VALUES (1, 100.0, 'a'), (1, 101.0, 'b'), "
                "(NULL, 50.0, 'c'), (2, 70.0, 'd'), (1, 100.0, 'e');",
                "1:100.0 2:70.0",
                ":50.0 1:100.0 1:101.0",
                {},
                {"user_rhythm"},
                "3 analysis rows without a song id of their own kept in analysis_set_aside"},
        OddFile{"view_over_analysis",
                std::string("CREATE TABLE analysis (") + current_columns +
                    ", rhythm_name TEXT); INSERT INTO analysis (song_id, bpm, rhythm_name) VALUES (2, 120.0, 'x');"
                    "CREATE VIEW tempos AS SELECT song_id, bpm, rhythm_name FROM analysis;",
                "2:120.0",
                "",
                {},
                {"rhythm_name"},
                "views over analysis kept: tempos"},
        OddFile{"mixed_case_columns",
                "INSERT INTO schema_version VALUES (6); CREATE TABLE analysis (song_id INTEGER PRIMARY KEY "
                "REFERENCES songs(id), BPM REAL, Count_In_Bars INTEGER DEFAULT 0, Rhythm_Name TEXT); "
                "INSERT INTO analysis VALUES (1, 100.0, 4, 'r');",
                "1:100.0",
                "",
                {"count_in_bars", "pitch_semitones"},
                {"Rhythm_Name", "Count_In_Bars"},
                ""}),
    [](const auto& row) { return row.param.name; });

// An index or trigger an old file kept on the analysis table outlives the rebuild when it can.
TEST(OddLibrary, IndexesAndTriggersOfTheOldTableAreRebuilt) {
  kivo::testing::TempDir dir;
  const auto path = dir / "library.db";
  RawDb file(path);
  file.exec(songs_and_version);
  file.exec(std::string("CREATE TABLE analysis (") + current_columns + ", rhythm_name TEXT);" +
            "CREATE INDEX analysis_by_bpm ON analysis(bpm); CREATE INDEX analysis_by_rhythm ON analysis(rhythm_name);"
            "CREATE TABLE edits (song_id INTEGER);"
            "CREATE TRIGGER note_edit AFTER UPDATE ON analysis BEGIN INSERT INTO edits VALUES (new.song_id); END;"
            "INSERT INTO analysis (song_id, bpm) VALUES (1, 90.0);");
  log::ScopedCapture capture;
  ASSERT_TRUE(open_database(path).has_value());
  EXPECT_EQ(file.column("SELECT name FROM sqlite_master WHERE tbl_name = 'analysis' AND sql IS NOT NULL ORDER BY name"),
            (std::vector<std::string>{"analysis", "analysis_by_bpm", "analysis_song_list", "note_edit"}));
  file.exec("UPDATE analysis SET bpm = 91.0");
  EXPECT_EQ(file.value("SELECT group_concat(song_id) FROM edits"), "1");
  bool named = false;
  for (const auto& record : capture.records())
    named = named || record.message.find("analysis_by_rhythm") != std::string::npos;
  EXPECT_TRUE(named);
}

}  // namespace
}  // namespace kivo::db
