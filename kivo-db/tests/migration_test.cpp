// Opening library files of every earlier shape: each is brought to the current schema with its
// rows intact, and opening it again changes nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kivo/db/database.hpp"
#include "kivo/testing/paths.hpp"
#include "raw_db.hpp"

namespace kivo::db {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::RawDb;

// The order is part of the expectation: RawDb::table_columns returns names in table order and the
// test compares the whole list, so the right columns in another order fail too.
const std::vector<std::string> kCurrentAnalysisColumns{
    "song_id",     "key_primary",   "key_root_pc",      "key_scale",     "key_confidence",       "bpm",
    "analyzed_at", "analysis_json", "user_chords_json", "count_in_bars", "original_chords_json", "pitch_semitones"};

const std::vector<std::string> kFirstAnalysisColumns{"song_id",        "key_primary", "key_root_pc", "key_scale",
                                                     "key_confidence", "bpm",         "analyzed_at"};

// The table is new, so AUTOINCREMENT gives the two rows ids 1 and 2, the song_id values of the
// analysis rows below. The second row leaves the path and duration NULL, so a migration that
// filled in something else would show in the songs dump.
const char* const kSongsTable = R"(
CREATE TABLE songs (id INTEGER PRIMARY KEY AUTOINCREMENT, hash TEXT UNIQUE NOT NULL, title TEXT NOT NULL,
  source_type TEXT NOT NULL, source_path TEXT, source_url TEXT, duration_seconds REAL,
  status TEXT NOT NULL DEFAULT 'importing', error_message TEXT, imported_at TEXT NOT NULL);
INSERT INTO songs (hash, title, source_type, source_path, duration_seconds, status, imported_at) VALUES
  ('aa', 'First', 'local', '/music/first.flac', 201.5, 'ready', '1700000000'),
  ('bb', 'Second', 'local', NULL, NULL, 'error', '1700000100');
)";

// Values of the two fixture analysis rows, as SQL literals, for every column a file may have.
const std::map<std::string, std::pair<std::string, std::string>> kAnalysisValues{
    {"song_id", {"1", "2"}},
    {"key_primary", {"'C major'", "'Unknown'"}},
    {"key_root_pc", {"0", "NULL"}},
    {"key_scale", {"'major'", "NULL"}},
    {"key_confidence", {"87.5", "NULL"}},
    {"bpm", {"120.25", "NULL"}},
    {"analyzed_at", {"'1700000050'", "NULL"}},
    {"analysis_json", {"'{\"beats\":[]}'", "NULL"}},
    {"user_chords_json", {"'[]'", "NULL"}},
    {"count_in_bars", {"2", "NULL"}},
    {"original_chords_json", {"'[{\"chord\":\"C\"}]'", "NULL"}},
    {"pitch_semitones", {"-3", "NULL"}},
    {"rhythm_name", {"'bossa'", "NULL"}},
    {"rhythm_meter", {"'4/4'", "NULL"}},
    {"time_signature", {"4", "NULL"}},
    {"downbeat_offset_sec", {"0.5", "NULL"}},
};

std::string declaration(const std::string& column) {
  if (column == "song_id") return "song_id INTEGER PRIMARY KEY REFERENCES songs(id) ON DELETE CASCADE";
  if (column == "key_root_pc" || column == "time_signature") return column + " INTEGER";
  // The default does not shape the fixture's rows, because the insert names each column with a
  // value. The second row's explicit NULL therefore stays NULL and must not turn into 0 when the
  // file is migrated.
  if (column == "count_in_bars" || column == "pitch_semitones") return column + " INTEGER DEFAULT 0";
  if (column == "key_confidence" || column == "bpm" || column == "downbeat_offset_sec") return column + " REAL";
  return column + " TEXT";
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) joined += (joined.empty() ? "" : ", ") + part;
  return joined;
}

// `songs` with two rows and an `analysis` table of the given columns with a row for each song.
std::string tables_with_analysis(const std::vector<std::string>& columns) {
  // The three lists grow in step, so position n of each belongs to the same column when they are
  // joined. A column missing from kAnalysisValues makes at() throw rather than yield a fixture
  // with shifted values.
  std::vector<std::string> declarations, first, second;
  for (const auto& column : columns) {
    declarations.push_back(declaration(column));
    first.push_back(kAnalysisValues.at(column).first);
    second.push_back(kAnalysisValues.at(column).second);
  }
  return std::string(kSongsTable) + "CREATE TABLE analysis (" + join(declarations) + ");\n" + "INSERT INTO analysis (" +
         join(columns) + ") VALUES (" + join(first) + "), (" + join(second) + ");\n";
}

// Takes the list by value, so the caller's copy stays as it is and v1 to v6 can be built from one
// another. New names go at the end, where ALTER TABLE ADD COLUMN would put them too.
std::vector<std::string> with(std::vector<std::string> columns, const std::vector<std::string>& more) {
  columns.insert(columns.end(), more.begin(), more.end());
  return columns;
}

std::string versioned(const std::string& tables, std::optional<std::string> version) {
  std::string sql = tables + "CREATE TABLE schema_version (version INTEGER);\n";
  if (version) sql += "INSERT INTO schema_version (version) VALUES (" + *version + ");\n";
  return sql;
}

struct MigrationCase {
  std::string name;
  std::string setup;  // raw SQL run on the file before it is opened; empty: no file at all
  std::vector<std::string> expected_versions;
  friend void PrintTo(const MigrationCase& c, std::ostream* os) { *os << c.name; }
};

std::vector<MigrationCase> migration_cases() {
  const auto v1 = kFirstAnalysisColumns;
  const auto v2 = with(v1, {"analysis_json"});
  const auto v3 = with(v2, {"user_chords_json"});
  const auto v4 = with(v3, {"count_in_bars"});
  const auto v5 = with(v4, {"original_chords_json"});
  // v6 already has the full current column list, so the files marked 6, 7 and 9 differ in the
  // stored number alone. The 9 must survive, which shows that the open does not lower a newer
  // version.
  const auto v6 = with(v5, {"pitch_semitones"});
  // None of these four columns is in kCurrentAnalysisColumns, so this case needs the migration to
  // drop them as well as to add the two columns v4 lacks.
  const auto legacy = with(v4, {"rhythm_name", "rhythm_meter", "time_signature", "downbeat_offset_sec"});
  return {
      {"empty_file", "", {"7"}},
      {"version_1_without_version_row", versioned(tables_with_analysis(v1), std::nullopt), {"7"}},
      {"version_2", versioned(tables_with_analysis(v2), "2"), {"7"}},
      {"version_3", versioned(tables_with_analysis(v3), "3"), {"7"}},
      {"version_4", versioned(tables_with_analysis(v4), "4"), {"7"}},
      {"version_5", versioned(tables_with_analysis(v5), "5"), {"7"}},
      {"version_6", versioned(tables_with_analysis(v6), "6"), {"7"}},
      {"version_7", versioned(tables_with_analysis(v6), "7"), {"7"}},
      {"newer_version_kept", versioned(tables_with_analysis(v6), "9"), {"9"}},
      {"legacy_rhythm_columns", versioned(tables_with_analysis(legacy), "4"), {"7"}},
  };
}

// The analysis rows a migrated file must hold: the fixture's values for the columns it had,
// the column defaults for the columns added.
std::vector<std::vector<std::string>> expected_analysis(RawDb& fixture) {
  // Asks the file itself which columns it has, so this has to run before open_database: afterwards
  // the added columns would count as ones it had.
  const auto had = fixture.table_columns("analysis");
  std::vector<std::string> selected;
  for (const auto& column : kCurrentAnalysisColumns) {
    if (std::find(had.begin(), had.end(), column) != had.end()) {
      selected.push_back("quote(" + column + ")");
    } else {
      // A plain string stands for what quote() will return for the added column: 0 where the
      // default is 0, NULL elsewhere. In version_3, which lacks count_in_bars, both rows expect 0;
      // in version_4 the second row held NULL there and expects NULL.
      selected.push_back(column == "count_in_bars" || column == "pitch_semitones" ? "'0'" : "'NULL'");
    }
  }
  return fixture.rows("SELECT " + join(selected) + " FROM analysis ORDER BY song_id");
}

std::vector<std::vector<std::string>> analysis_dump(RawDb& db) {
  std::vector<std::string> selected;
  for (const auto& column : kCurrentAnalysisColumns) selected.push_back("quote(" + column + ")");
  return db.rows("SELECT " + join(selected) + " FROM analysis ORDER BY song_id");
}

// quote() keeps types apart: the text '1' comes back with its quotes and the number 1 without, so
// a value that changed type in the migration is caught.
const char* const kSongsDump =
    "SELECT quote(id), quote(hash), quote(title), quote(source_path), "
    "quote(duration_seconds), quote(status), quote(imported_at) FROM songs ORDER BY id";

class Migration : public ::testing::TestWithParam<MigrationCase> {};

// Reads what must survive from the file before opening it, lets open_database migrate it, then
// checks the result through a separate raw connection. For the empty file both expectations stay
// empty, so the new tables must hold no rows.
TEST_P(Migration, BringsTheFileToTheCurrentSchemaKeepingEveryRow) {
  const auto& test_case = GetParam();
  kivo::testing::TempDir dir;
  const auto path = dir / "library.db";
  std::vector<std::vector<std::string>> songs_before, analysis_before;
  if (test_case.setup.empty()) {
    std::ofstream{path};  // a zero-byte file is an empty SQLite database
  } else {
    RawDb fixture(path);
    fixture.exec(test_case.setup);
    songs_before = fixture.rows(kSongsDump);
    analysis_before = expected_analysis(fixture);
  }

  auto opened = open_database(path);
  ASSERT_TRUE(opened.has_value()) << opened.error().message;

  RawDb file(path);
  EXPECT_EQ(file.column("SELECT quote(version) FROM schema_version"), test_case.expected_versions);
  EXPECT_EQ(file.table_columns("analysis"), kCurrentAnalysisColumns);
  EXPECT_EQ(file.table_columns("songs"),
            (std::vector<std::string>{"id", "hash", "title", "source_type", "source_path", "source_url",
                                      "duration_seconds", "status", "error_message", "imported_at"}));
  EXPECT_EQ(file.rows(kSongsDump), songs_before);
  EXPECT_EQ(analysis_dump(file), analysis_before);
  EXPECT_EQ(file.value("SELECT count(*) FROM sqlite_master WHERE name = 'analysis_new'"), "0");
  EXPECT_EQ(file.value("PRAGMA journal_mode"), "wal");

  // A second open of the now current file writes nothing: neither rows nor schema change.
  const auto data_version = file.value("PRAGMA data_version");
  const auto schema_cookie = file.value("PRAGMA schema_version");
  auto reopened = open_database(path);
  ASSERT_TRUE(reopened.has_value()) << reopened.error().message;
  EXPECT_EQ(file.value("PRAGMA data_version"), data_version);
  EXPECT_EQ(file.value("PRAGMA schema_version"), schema_cookie);
}

INSTANTIATE_TEST_SUITE_P(EveryEarlierShape, Migration, ::testing::ValuesIn(migration_cases()),
                         [](const auto& c) { return c.param.name; });

TEST(OpenDatabase, CreatesMissingFoldersAndAnEmptyCurrentLibrary) {
  kivo::testing::TempDir dir;
  const auto path = dir / "not" / "yet" / "library.db";
  auto opened = open_database(path);
  ASSERT_TRUE(opened.has_value()) << opened.error().message;

  RawDb file(path);
  // AUTOINCREMENT makes SQLite add its own sqlite_sequence table; the LIKE keeps such internal
  // tables out of the list.
  EXPECT_THAT(file.column("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                          "ORDER BY name"),
              ElementsAre("analysis", "schema_version", "songs"));
  EXPECT_THAT(file.column("SELECT version FROM schema_version"), ElementsAre("7"));
  EXPECT_EQ(file.value("SELECT count(*) FROM songs"), "0");
}

TEST(OpenDatabase, ReadsTheStoredVersion) {
  kivo::testing::TempDir dir;
  auto opened = open_database(dir / "library.db");
  ASSERT_TRUE(opened.has_value());
  auto connection = opened->lock();
  EXPECT_EQ(read_schema_version(connection), kSchemaVersion);
  // With its row gone the version reads as a NoRows error rather than as some default number. A
  // file without that row can still be opened, as the case version_1_without_version_row shows.
  ASSERT_TRUE(connection.execute("DELETE FROM schema_version").has_value());
  const auto missing = read_schema_version(connection);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, DbErrorKind::NoRows);
  EXPECT_EQ(missing.error().message, "Query returned no rows");
}

struct OpenFailureCase {
  std::string name;
  std::string stored_version;  // SQL literal
  DbErrorKind kind;
  friend void PrintTo(const OpenFailureCase& c, std::ostream* os) { *os << c.name; }
};

class UnreadableVersion : public ::testing::TestWithParam<OpenFailureCase> {};

TEST_P(UnreadableVersion, FailsTheOpen) {
  kivo::testing::TempDir dir;
  const auto path = dir / "library.db";
  RawDb(path).exec("CREATE TABLE schema_version (version INTEGER); INSERT INTO schema_version VALUES (" +
                   GetParam().stored_version + ");");
  const auto opened = open_database(path);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().kind, GetParam().kind) << opened.error().message;
}

// A column of type INTEGER still keeps 'seven' as text and 7.5 as a real, because neither converts
// without loss. 4294967303 is 2^32 + 7: cut to 32 bits it would read as 7, the current version, so
// the value must be refused instead of narrowed.
INSTANTIATE_TEST_SUITE_P(StoredVersions, UnreadableVersion,
                         ::testing::Values(OpenFailureCase{"text", "'seven'", DbErrorKind::InvalidColumnType},
                                           OpenFailureCase{"null", "NULL", DbErrorKind::InvalidColumnType},
                                           OpenFailureCase{"real", "7.5", DbErrorKind::InvalidColumnType},
                                           OpenFailureCase{"beyond_32_bits", "4294967303", DbErrorKind::OutOfRange}),
                         [](const auto& c) { return c.param.name; });

TEST(OpenDatabase, ReportsAFileThatCannotBeOpened) {
  kivo::testing::TempDir dir;
  // An ordinary file takes the folder's name, so neither the folder nor the library inside it can
  // be created, and the error carries SQLite's own code and text.
  std::ofstream{dir / "blocker"} << "a file where a folder should be";
  const auto opened = open_database(dir / "blocker" / "library.db");
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().kind, DbErrorKind::Sqlite);
  EXPECT_EQ(opened.error().code, SQLITE_CANTOPEN);
  EXPECT_EQ(opened.error().message, "unable to open database file");
}

// A FIFO or a device where the library should be is refused at once, not waited on or read.
TEST(OpenDatabase, RefusesSpecialFilesWithoutWaiting) {
  kivo::testing::TempDir dir;
  // Opening a FIFO to read blocks until a writer appears, and /dev/zero never reaches an end, so a
  // missing check would show up as a hanging test.
  ASSERT_EQ(::mkfifo((dir / "fifo.db").c_str(), 0644), 0);
  std::filesystem::create_symlink("/dev/zero", dir / "zero.db");
  for (const char* name : {"fifo.db", "zero.db"}) {
    const auto opened = open_database(dir / name);
    ASSERT_FALSE(opened.has_value()) << name;
    EXPECT_EQ(opened.error().code, SQLITE_CANTOPEN) << name;
    EXPECT_EQ(opened.error().message, "unable to open database file: not a regular file") << name;
  }
}

TEST(OpenDatabase, RefusesAPathThatIsNotUnicode) {
  kivo::testing::TempDir dir;
  // The byte 0xFF cannot occur in UTF-8. The message shows it as U+FFFD, the three bytes EF BF BD,
  // so that part of the text is valid UTF-8 again, and the last check makes sure no file was
  // created on the way.
  const auto opened = open_database(dir / "bad\xff.db");
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().kind, DbErrorKind::InvalidPath);
  EXPECT_THAT(opened.error().message, HasSubstr("Invalid path: "));
  EXPECT_THAT(opened.error().message, HasSubstr("bad\xEF\xBF\xBD.db"));
  EXPECT_FALSE(std::filesystem::exists(dir / "bad\xff.db"));
}

}  // namespace
}  // namespace kivo::db
