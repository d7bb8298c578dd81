// Reading and changing songs on one fixture library whose texts include quotes and SQL.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "kivo/db/song_list.hpp"
#include "kivo/db/songs.hpp"
#include "kivo/testing/paths.hpp"
#include "raw_db.hpp"

namespace kivo::db {
namespace {

using ::testing::HasSubstr;
using testing::RawDb;
using ::testing::UnorderedElementsAreArray;

const std::string kHostileTitle = "Robert'); DROP TABLE songs; --";
// ?1 and ?2 look like SQL parameters and the quotes would end a string literal, so this title
// would not survive being pasted into a statement.
const std::string kQuotedTitle = "She said \"don't\" ?1 ?2";

// Songs 1 to 5; 2 has no analysis row; 3 to 5 hold analysis values of the wrong type or range.
const char* const kFixtureRows = R"(
INSERT INTO songs (hash, title, source_type, source_path, duration_seconds, status, error_message, imported_at) VALUES
  ('h1', 'Robert''); DROP TABLE songs; --', 'local', '/music/a.flac', 201.5, 'ready', NULL, '1700000001'),
  ('h2', 'She said "don''t" ?1 ?2', 'local', NULL, 180, 'error', 'decode failed', '1700000002'),
  ('h3', 'Three', 'local', NULL, NULL, 'ready', NULL, '1700000003'),
  ('h4', 'Four', 'local', NULL, NULL, 'ready', NULL, '1700000004'),
  ('h5', 'Five', 'local', NULL, NULL, 'ready', NULL, '1700000005');
INSERT INTO analysis (song_id, key_primary, key_root_pc, key_scale, key_confidence, bpm, analyzed_at, analysis_json,
                      user_chords_json, count_in_bars, original_chords_json, pitch_semitones) VALUES
  (1, 'E minor', 4, 'minor', 91.25, 128, '1700000100', '{"beats":[0.5]}', NULL, 1, '[]', -2),
  (3, 'D major', 'abc', 'major', 80.0, 99.5, NULL, NULL, NULL, 0, NULL, 0),
  (4, 'F major', 5, 'major', 'sure', 100.0, NULL, NULL, NULL, 4294967296, NULL, 0),
  (5, 'B major', 11, CAST(x'ff' AS TEXT), 70.0, 100.0, NULL, NULL, NULL, 0, NULL, 0);
)";

// Gives each test a fresh library file and two connections to it: db() is the code under test,
// raw() writes fixture rows and reads results without going through it. The members are destroyed
// in reverse order, so both connections are let go before dir_.
class SongsTest : public ::testing::Test {
 protected:
  // The library is opened first because that creates the tables the fixture rows go into. A failed
  // ASSERT here makes GoogleTest skip the test body, so db() and raw() are not used on empty
  // optionals.
  void SetUp() override {
    auto opened = open_database(dir_ / "library.db");
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    db_.emplace(std::move(*opened));
    raw_.emplace(dir_ / "library.db");
    raw_->exec(kFixtureRows);
  }

  Database& db() { return *db_; }
  RawDb& raw() { return *raw_; }

  SongRecord song(std::int64_t id) {
    auto found = find_song_by_id(db(), id);
    EXPECT_TRUE(found.has_value() && found->has_value()) << "song " << id;
    return found && *found ? **found : SongRecord{};
  }

  // quote() turns NULL into the word NULL; without it a single NULL column would make the whole
  // concatenation NULL. Song 1 reads as 'E minor' 4 128.0 NULL 1 -2, and an id without a row gives
  // the marker text of RawDb::value.
  std::string analysis_row(std::int64_t id) {
    return raw().value(
        "SELECT quote(key_primary) || ' ' || quote(key_root_pc) || ' ' || quote(bpm) || ' ' || "
        "quote(user_chords_json) || ' ' || quote(count_in_bars) || ' ' || quote(pitch_semitones) "
        "FROM analysis WHERE song_id = " +
        std::to_string(id));
  }

  kivo::testing::TempDir dir_;
  std::optional<Database> db_;
  std::optional<RawDb> raw_;
};

// Mirrors row 1 of the fixture with its analysis row. Fields whose column is NULL there,
// source_url, error_message and user_chords_json, are left unset, and bpm was inserted as 128 but
// reads as 128.0 from a REAL column.
SongRecord full_song() {
  SongRecord s;
  s.id = 1;
  s.hash = "h1";
  s.title = kHostileTitle;
  s.source_type = "local";
  s.source_path = "/music/a.flac";
  s.duration_seconds = 201.5;
  s.status = "ready";
  s.imported_at = "1700000001";
  s.key_primary = "E minor";
  s.key_root_pc = 4;
  s.key_scale = "minor";
  s.key_confidence = 91.25;
  s.bpm = 128.0;
  s.analyzed_at = "1700000100";
  s.analysis_json = "{\"beats\":[0.5]}";
  s.count_in_bars = 1;
  s.original_chords_json = "[]";
  s.pitch_semitones = -2;
  return s;
}

// Song 2 has no analysis row, so its analysis fields stay unset: the read must still return the
// song, not drop it for lack of a match.
SongRecord song_without_analysis() {
  SongRecord s;
  s.id = 2;
  s.hash = "h2";
  s.title = kQuotedTitle;
  s.source_type = "local";
  s.duration_seconds = 180.0;
  s.status = "error";
  s.error_message = "decode failed";
  s.imported_at = "1700000002";
  return s;
}

struct ReadCase {
  std::string name;
  std::function<std::expected<std::optional<SongRecord>, DbError>(Database&)> read;
  std::function<std::optional<SongRecord>()> expected;
  friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

class SongReads : public SongsTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(SongReads, ReturnTheSongOrNone) {
  const auto found = GetParam().read(db());
  ASSERT_TRUE(found.has_value()) << found.error().message;
  EXPECT_EQ(*found, GetParam().expected());
}

// Builds the expected record of songs 3 to 5 from what their fixture rows share, then lets change
// set what is particular. For id 4 it starts with hash h4, title Four, imported_at 1700000004 and
// bpm 100.0. key_root_pc is left unset, so song 3, whose stored value is the text abc, needs
// nothing more than its key_primary.
std::optional<SongRecord> with_field(std::int64_t id, const std::function<void(SongRecord&)>& change) {
  SongRecord s;
  s.id = id;
  s.hash = "h" + std::to_string(id);
  s.title = id == 3 ? "Three" : id == 4 ? "Four" : "Five";
  s.source_type = "local";
  s.status = "ready";
  s.imported_at = "170000000" + std::to_string(id);
  s.key_scale = "major";
  s.key_confidence = id == 5 ? 70.0 : 80.0;
  s.bpm = id == 3 ? 99.5 : 100.0;
  s.count_in_bars = 0;
  s.pitch_semitones = 0;
  change(s);
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    OnTheFixture, SongReads,
    ::testing::Values(
        ReadCase{"by_id_with_every_field", [](Database& db) { return find_song_by_id(db, 1); }, full_song},
        ReadCase{"by_hash", [](Database& db) { return find_song_by_hash(db, "h1"); }, full_song},
        ReadCase{"without_analysis_row", [](Database& db) { return find_song_by_id(db, 2); }, song_without_analysis},
        ReadCase{"text_in_an_integer_column_reads_as_none", [](Database& db) { return find_song_by_id(db, 3); },
                 [] { return with_field(3, [](SongRecord& s) { s.key_primary = "D major"; }); }},
        ReadCase{"text_in_a_real_column_and_a_64_bit_count_read_as_none",
                 [](Database& db) { return find_song_by_id(db, 4); },
                 [] {
                   // The stored confidence is the text sure, which a REAL column keeps because it
                   // is no number. The count 4294967296 is 2^32 and would become 0 if cut to 32
                   // bits, which looks like a real count, so it must read as none.
                   return with_field(4, [](SongRecord& s) {
                     s.key_primary = "F major", s.key_root_pc = 5, s.key_confidence.reset(), s.count_in_bars.reset();
                   });
                 }},
        ReadCase{"text_that_is_not_utf8_reads_as_none", [](Database& db) { return find_song_by_id(db, 5); },
                 [] {
                   // key_scale holds the single byte FF cast to text. The one bad field is reset
                   // while its neighbours keep their values, so an unreadable analysis column does
                   // not cost the song.
                   return with_field(
                       5, [](SongRecord& s) { s.key_primary = "B major", s.key_root_pc = 11, s.key_scale.reset(); });
                 }},
        ReadCase{"missing_id", [](Database& db) { return find_song_by_id(db, 42); },
                 [] { return std::optional<SongRecord>(); }},
        ReadCase{"hostile_hash_is_only_data", [](Database& db) { return find_song_by_hash(db, "' OR 1=1 --"); },
                 [] { return std::optional<SongRecord>(); }}),
    [](const auto& c) { return c.param.name; });

TEST_F(SongsTest, ListsEverySong) {
  const auto songs = query_all_songs(db());
  ASSERT_TRUE(songs.has_value()) << songs.error().message;
  std::vector<std::int64_t> ids;
  for (const auto& s : *songs) ids.push_back(s.id);
  EXPECT_THAT(ids, UnorderedElementsAreArray({1, 2, 3, 4, 5}));
  for (const auto& s : *songs) {
    if (s.id == 1) {
      EXPECT_EQ(s, full_song());
    }
  }
}

TEST_F(SongsTest, TheSongListIsWhatAListShowsOfEverySongById) {
  // An analysis row of no song is left out; a tempo of the wrong type reads as none.
  raw().exec(
      "INSERT INTO analysis (song_id, key_primary, bpm) VALUES (99, 'A minor', 90.0);"
      "UPDATE analysis SET bpm = 'fast' WHERE song_id = 3;");
  auto all = query_all_songs(db());
  const auto listed = query_song_list(db());
  ASSERT_TRUE(all.has_value() && listed.has_value()) << listed.error().message;
  // The tests hold query_all_songs to no order, but the list must come by id, so the full records
  // are sorted before the two are compared position by position.
  std::ranges::sort(*all, {}, &SongRecord::id);
  std::vector<SongListEntry> expected;
  for (const auto& s : *all) {
    expected.push_back(
        {s.id, s.title, s.duration_seconds, s.status, s.imported_at, s.error_message, s.key_primary, s.bpm});
  }
  EXPECT_EQ(*listed, expected);
  EXPECT_EQ(listed->at(2).bpm, std::nullopt);
  EXPECT_EQ(listed->at(0).key_primary, "E minor");
  EXPECT_EQ(listed->at(1).error_message, "decode failed");
  // A failure text of the wrong type reads as none: it never keeps the list from showing.
  raw().exec("UPDATE songs SET error_message = x'00ff' WHERE id = 3");
  const auto odd = query_song_list(db());
  ASSERT_TRUE(odd.has_value()) << odd.error().message;
  EXPECT_EQ(odd->at(2).error_message, std::nullopt);

  // A blob in a TEXT column stays a blob, and a title is required where error_message is optional,
  // so this one value fails the list instead of reading as none.
  raw().exec("INSERT INTO songs (hash, title, source_type, imported_at) VALUES ('h6', x'00ff', 'local', '1')");
  // Twice: a failed list leaves no transaction open that the next one would trip over.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto unreadable = query_song_list(db());
    ASSERT_FALSE(unreadable.has_value());
    EXPECT_EQ(unreadable.error().kind, DbErrorKind::InvalidColumnType) << unreadable.error().message;
  }
}

TEST_F(SongsTest, AnUnreadableSongFailsTheWholeList) {
  raw().exec("INSERT INTO songs (hash, title, source_type, imported_at) VALUES ('h6', x'00ff', 'local', '1')");
  const auto songs = query_all_songs(db());
  ASSERT_FALSE(songs.has_value());
  EXPECT_EQ(songs.error().kind, DbErrorKind::InvalidColumnType);
  EXPECT_THAT(songs.error().message, HasSubstr("title"));
  // The other songs are still found one by one.
  EXPECT_EQ(song(1), full_song());
}

// SQLite's names are the same in any ASCII letter case, and so are the readers'.
TEST_F(SongsTest, ColumnsNamedInAnotherLetterCaseAreRead) {
  // The raw connection renames the columns while the library's connection is already open, so the
  // reads below also meet a schema that changed under them.
  raw().exec(
      "ALTER TABLE analysis RENAME COLUMN count_in_bars TO Count_In_Bars;"
      "ALTER TABLE analysis RENAME COLUMN key_primary TO KEY_PRIMARY;"
      "ALTER TABLE songs RENAME COLUMN status TO Status;");
  EXPECT_EQ(song(1), full_song());
  const auto songs = query_all_songs(db());
  ASSERT_TRUE(songs.has_value()) << songs.error().message;
  EXPECT_EQ(songs->size(), 5u);
}

struct RenameCase {
  std::string name;
  std::int64_t id;
  std::string new_title;
  std::string stored;  // the title afterwards, or the error text
  friend void PrintTo(const RenameCase& c, std::ostream* os) { *os << c.name; }
};

class Rename : public SongsTest, public ::testing::WithParamInterface<RenameCase> {};

// The field stored is checked on both branches, so a case that takes the wrong one fails as well:
// if a title of blanks were accepted, the new title would be compared with the error text. After a
// refusal song 2 must still have its fixture title.
TEST_P(Rename, StoresTheTrimmedTitleOrRefuses) {
  const auto& c = GetParam();
  const auto renamed = update_song_title(db(), c.id, c.new_title);
  if (renamed) {
    EXPECT_EQ(song(c.id).title, c.stored);
  } else {
    EXPECT_EQ(renamed.error().message, c.stored);
    EXPECT_EQ(song(2).title, kQuotedTitle);
  }
  EXPECT_EQ(raw().value("SELECT count(*) FROM songs"), "5");
}

// Trimming covers Unicode spaces, not just ASCII ones. In the second case U+3000 and the tab go
// from the front and U+00A0 and U+2029 from the end, while the U+00A0 between the words stays. A
// title that trims to nothing is refused and the old one kept.
INSTANTIATE_TEST_SUITE_P(
    Titles, Rename,
    ::testing::Values(RenameCase{"blanks_trimmed", 2, "  New Name  ", "New Name"},
                      RenameCase{"unicode_space_trimmed", 2, "\u3000\tNew\u00A0Name\u00A0\u2029", "New\u00A0Name"},
                      RenameCase{"hostile_text_kept", 2, "x'); DELETE FROM songs; --", "x'); DELETE FROM songs; --"},
                      RenameCase{"only_blanks", 2, "   ", "Invalid parameter name: new_title must not be empty"},
                      RenameCase{"only_unicode_space", 2, "\u2003\u205F",
                                 "Invalid parameter name: new_title must not be empty"},
                      RenameCase{"empty", 2, "", "Invalid parameter name: new_title must not be empty"},
                      RenameCase{"missing_id", 42, "Title", "Query returned no rows"}),
    [](const auto& c) { return c.param.name; });

TEST_F(SongsTest, ImportFindsTheRowOfItsHashOrInsertsOne) {
  // An existing hash keeps its row and values; a new one gets a row with status "importing".
  auto existing = find_or_insert_song(
      db(),
      {.hash = "h2", .title = "Other", .source_type = "local", .duration_seconds = 1.0, .imported_at = "1800000000"});
  ASSERT_TRUE(existing) << existing.error().message;
  // The hash alone decides: the title, duration and time passed with h2 are dropped and the id of
  // the stored row comes back.
  EXPECT_EQ(*existing, 2);
  EXPECT_EQ(song(2).title, kQuotedTitle);

  auto added = find_or_insert_song(db(), {.hash = "h6",
                                          .title = kHostileTitle,
                                          .source_type = "youtube",
                                          .source_url = "https://example.org/watch?v=1",
                                          .duration_seconds = 12.5,
                                          .imported_at = "1800000001"});
  ASSERT_TRUE(added) << added.error().message;
  EXPECT_EQ(*added, 6);
  const auto row = song(6);
  EXPECT_EQ(row.hash, "h6");
  EXPECT_EQ(row.title, kHostileTitle);
  EXPECT_EQ(row.source_type, "youtube");
  EXPECT_EQ(row.source_path, std::nullopt);
  EXPECT_EQ(row.source_url, "https://example.org/watch?v=1");
  EXPECT_EQ(row.duration_seconds, 12.5);
  EXPECT_EQ(row.status, "importing");
  EXPECT_EQ(row.imported_at, "1800000001");

  auto again =
      find_or_insert_song(db(), {.hash = "h6", .title = "Again", .source_type = "local", .imported_at = "1800000002"});
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 6);
  EXPECT_EQ(raw().value("SELECT count(*) FROM songs"), "6");
}

TEST_F(SongsTest, UnfinishedSongsOfAnEarlierRunBecomeFailed) {
  raw().exec(
      "UPDATE songs SET status = 'importing' WHERE id = 3; UPDATE songs SET status = 'separating' WHERE id = 4;"
      "UPDATE songs SET status = 'analyzing' WHERE id = 5;");
  const auto changed = fail_unfinished_songs(db());
  ASSERT_TRUE(changed) << changed.error().message;
  // The result counts changed rows: 3, 4 and 5 were in progress, while song 1 is ready and song 2
  // has already failed and keeps its own message. The second call below finds nothing in progress
  // and returns 0.
  EXPECT_EQ(*changed, 3);
  for (const std::int64_t id : {3, 4, 5}) {
    EXPECT_EQ(song(id).status, "error");
    EXPECT_EQ(song(id).error_message, "interrupted (app exited during processing)");
  }
  EXPECT_EQ(song(1).status, "ready");
  EXPECT_EQ(song(2).error_message, "decode failed");
  EXPECT_EQ(fail_unfinished_songs(db()), 0);
}

TEST_F(SongsTest, SetsStatusAndMessage) {
  ASSERT_TRUE(set_song_status(db(), 3, "error", "pipeline failed: it's \"broken\"").has_value());
  EXPECT_EQ(song(3).status, "error");
  EXPECT_EQ(song(3).error_message, "pipeline failed: it's \"broken\"");
  // Passing no message clears the old one; otherwise the error text would stay on a song that is
  // being processed again.
  ASSERT_TRUE(set_song_status(db(), 3, "separating", std::nullopt).has_value());
  EXPECT_EQ(song(3).status, "separating");
  EXPECT_EQ(song(3).error_message, std::nullopt);

  const auto before = raw().rows("SELECT * FROM songs ORDER BY id");
  // An unknown id counts as success and changes nothing. The dump of the whole table before and
  // after shows that no row was added or altered, which the return value cannot tell.
  EXPECT_TRUE(set_song_status(db(), 42, "ready", std::nullopt).has_value());
  EXPECT_EQ(raw().rows("SELECT * FROM songs ORDER BY id"), before);
}

struct UpsertCase {
  std::string name;
  std::int64_t song_id;
  AnalysisUpdate update;
  std::string row_after;  // quoted key_primary, key_root_pc, bpm, user_chords_json, count_in_bars, pitch_semitones
  friend void PrintTo(const UpsertCase& c, std::ostream* os) { *os << c.name; }
};

class Upsert : public SongsTest, public ::testing::WithParamInterface<UpsertCase> {};

// A field left unset in the update keeps the stored value, or takes the column default when the
// row is new. The raw connection reads the result, so a fault in the library's readers cannot hide
// one in the write.
TEST_P(Upsert, WritesOnlyTheFieldsPresent) {
  const auto& c = GetParam();
  ASSERT_TRUE(upsert_analysis(db(), c.song_id, c.update).has_value());
  EXPECT_EQ(analysis_row(c.song_id), c.row_after);
}

AnalysisUpdate update(const std::function<void(AnalysisUpdate&)>& fill) {
  AnalysisUpdate u;
  fill(u);
  return u;
}

// Traced for pitch_semitones = 3: song 2 has no row, so one is inserted and count_in_bars becomes
// its default 0 while the other columns shown stay NULL. Song 1 has a row, so -2 becomes 3 and the
// rest is kept. An update without fields must not insert a row.
INSTANTIATE_TEST_SUITE_P(
    Updates, Upsert,
    ::testing::Values(UpsertCase{"new_row_takes_defaults", 2, update([](auto& u) { u.pitch_semitones = 3; }),
                                 "NULL NULL NULL NULL 0 3"},
                      UpsertCase{"existing_row_changes_one_column", 1, update([](auto& u) { u.pitch_semitones = 3; }),
                                 "'E minor' 4 128.0 NULL 1 3"},
                      UpsertCase{"user_chords_written", 1,
                                 update([](auto& u) { u.user_chords_json = std::optional<std::string>("[1]"); }),
                                 "'E minor' 4 128.0 '[1]' 1 -2"},
                      UpsertCase{"every_field_with_hostile_text", 2, update([](auto& u) {
                                   u.key_primary = "x'); DROP TABLE analysis; --", u.key_root_pc = 7,
                                   u.key_scale = "major";
                                   u.key_confidence = 55.5, u.bpm = 90.0, u.analyzed_at = "1", u.analysis_json = "{}";
                                   u.user_chords_json = std::optional<std::string>("[]"), u.count_in_bars = 2;
                                   u.original_chords_json = "[]", u.pitch_semitones = -1;
                                 }),
                                 "'x''); DROP TABLE analysis; --' 7 90.0 '[]' 2 -1"},
                      UpsertCase{"no_field_creates_no_row", 2, AnalysisUpdate{}, "<no row>"}),
    [](const auto& c) { return c.param.name; });

// user_chords_json is an optional inside an optional and so has three states: unset leaves the
// column alone, an empty inner value writes NULL, and a text is stored. The test walks through
// them in the order store, leave alone, clear.
TEST_F(SongsTest, UserChordsCanBeClearedAndAreOtherwiseLeftAlone) {
  ASSERT_TRUE(
      upsert_analysis(db(), 1, update([](auto& u) { u.user_chords_json = std::optional<std::string>("[2]"); })));
  ASSERT_TRUE(upsert_analysis(db(), 1, update([](auto& u) { u.bpm = 64.0; })));
  EXPECT_EQ(song(1).user_chords_json, "[2]");
  ASSERT_TRUE(upsert_analysis(db(), 1, update([](auto& u) { u.user_chords_json = std::optional<std::string>(); })));
  EXPECT_EQ(analysis_row(1), "'E minor' 4 64.0 NULL 1 -2");
}

TEST_F(SongsTest, AnalysisForAMissingSongIsRefused) {
  // The library's connection enforces foreign keys, so an analysis row for a song that does not
  // exist is rejected by SQLite, and the extended result code is passed on rather than the general
  // constraint code.
  const auto written = upsert_analysis(db(), 42, update([](auto& u) { u.bpm = 120.0; }));
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind, DbErrorKind::Sqlite);
  EXPECT_EQ(written.error().code, SQLITE_CONSTRAINT_FOREIGNKEY);
  EXPECT_EQ(written.error().message, "FOREIGN KEY constraint failed");
  EXPECT_EQ(raw().value("SELECT count(*) FROM analysis WHERE song_id = 42"), "0");
}

TEST_F(SongsTest, DeletingASongTakesItsAnalysisAndItsIdIsNeverReused) {
  const std::int64_t one[] = {1};
  ASSERT_TRUE(delete_songs_by_ids(db(), one).has_value());
  const auto gone = find_song_by_id(db(), 1);
  ASSERT_TRUE(gone.has_value());
  EXPECT_FALSE(gone->has_value());
  EXPECT_EQ(raw().value("SELECT count(*) FROM analysis WHERE song_id = 1"), "0");
  EXPECT_EQ(raw().value("SELECT count(*) FROM songs"), "4");

  // 42 does not exist: it is passed over without an error and song 5 is still deleted.
  const std::int64_t several[] = {5, 42};
  ASSERT_TRUE(delete_songs_by_ids(db(), several).has_value());
  EXPECT_EQ(raw().value("SELECT group_concat(id) FROM (SELECT id FROM songs ORDER BY id)"), "2,3,4");

  raw().exec("INSERT INTO songs (hash, title, source_type, imported_at) VALUES ('h7', 'Seven', 'local', '7')");
  // Song 5 had the highest id and is gone. Without AUTOINCREMENT SQLite would hand out the highest
  // present id plus one, 4 + 1 = 5 again, and whatever still refers to the old song 5 would point
  // to the new one. The expected 6 shows that used ids are remembered.
  EXPECT_EQ(raw().value("SELECT max(id) FROM songs"), "6");
}

TEST_F(SongsTest, AStatementRunsInsideAnotherOnesRows) {
  // Both levels run the same SQL text on one connection. If they shared one prepared statement,
  // the inner run would rebind and reset the outer one in the middle of its rows, and the pairs
  // would differ from 11, 12, 21, 22.
  auto connection = db().lock();
  std::vector<std::string> pairs;
  const auto listed = connection.query(
      "SELECT id FROM songs WHERE id <= ?1 ORDER BY id", std::vector<Value>{std::int64_t{2}}, [&](const Row& outer) {
        const Value params[] = {std::int64_t{2}};
        return connection.query("SELECT id FROM songs WHERE id <= ?1 ORDER BY id", params, [&](const Row& inner) {
          pairs.push_back(std::to_string(*outer.get_int64(0)) + std::to_string(*inner.get_int64(0)));
          return std::expected<void, DbError>();
        });
      });
  ASSERT_TRUE(listed.has_value()) << listed.error().message;
  EXPECT_EQ(pairs, (std::vector<std::string>{"11", "12", "21", "22"}));
}

}  // namespace
}  // namespace kivo::db
