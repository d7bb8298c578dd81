// list_songs, rename_song and delete_song over a library made for each test.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "kivo/app/command_log.hpp"
#include "kivo/app/song_summary.hpp"
#include "kivo/db/songs.hpp"
#include "kivo/log/capture.hpp"
#include "library_fixture.hpp"

namespace kivo::app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Reads the ids in reply order. The reply is dereferenced unchecked, so callers assert that it has
// a value first.
std::vector<std::int64_t> listed_ids(const CommandReply& reply) {
  std::vector<std::int64_t> ids;
  for (const auto& song : *reply) ids.push_back(song.at("id").get<std::int64_t>());
  return ids;
}

class LibraryCommands : public ::testing::Test {
 protected:
  // Empty when no row has this id, which is how the delete tests see that a song is gone.
  std::optional<db::SongRecord> stored(std::int64_t id) {
    auto db = library_.open();
    return *db::find_song_by_id(db, id);
  }

  LibraryFixture library_;
  // Captures for the whole test. Tests that loop over cases and look for the same message each
  // time open a capture of their own inside the loop, so that an entry from an earlier case cannot
  // satisfy a later one.
  log::ScopedCapture log_;
};

TEST_F(LibraryCommands, ListWithoutALibraryFileIsEmptyAndCreatesNothing) {
  const auto reply = library_.run("list_songs");
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(reply->dump(), "[]");
  EXPECT_FALSE(fs::exists(library_.data_dir().library_db()));
  // Listing must not even create the data folder, not just leave out the database file.
  EXPECT_FALSE(fs::exists(library_.data_dir().root));
  const auto entry = log_.find("command list_songs");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->target, kLibraryTarget);
  EXPECT_EQ(entry->level, log::Level::Info);
  EXPECT_TRUE(entry->fields.empty());
}

TEST_F(LibraryCommands, ListIsNewestImportFirstByTextWithTiesInQueryOrder) {
  const auto a = library_.add_song({.title = "A", .imported_at = "100"});
  const auto b = library_.add_song({.title = "B", .imported_at = "101"});
  const auto c = library_.add_song({.title = "C", .imported_at = "100"});
  const auto d = library_.add_song({.title = "D", .imported_at = "99"});  // "99" sorts above "101" as text
  const auto reply = library_.run("list_songs");
  ASSERT_TRUE(reply.has_value()) << reply.error();
  // Descending by text the times run "99", "101", "100", "100". A and C tie, and A stays ahead
  // because it was added first.
  EXPECT_EQ(listed_ids(reply), (std::vector<std::int64_t>{d, b, a, c}));
}

TEST_F(LibraryCommands, ListItemsCarryTheSummaryMembers) {
  // No import time is given here, and the expected order puts this song last, so the fixture's
  // default has to sort below "1700000001".
  const auto bare = library_.add_song({.title = "Naima", .status = "importing", .duration_seconds = 61.5});
  const auto analysed = library_.add_song({.title = "So What",
                                           .imported_at = "1700000001",
                                           .analysis = db::AnalysisUpdate{.key_primary = "D minor", .bpm = 136.0}});
  const auto failed = library_.add_song({.title = "Giant Steps",
                                         .status = "error",
                                         .error_message = "interrupted (app exited during processing)",
                                         .imported_at = "1700000002"});
  const auto reply = library_.run("list_songs");
  ASSERT_TRUE(reply.has_value()) << reply.error();
  // Compared as parsed values, so member order and spacing do not matter but a missing or extra
  // member does: error_message may appear on the failed song alone, while key and bpm are present
  // as null without an analysis. The 180.0 seconds and the "ready" status are the fixture's
  // defaults. Doubled braces are fmt's escape for a single one.
  EXPECT_EQ(*reply,
            Json::parse(fmt::format(
                R"json([{{"id":{},"title":"Giant Steps","key":null,"bpm":null,"duration_sec":180.0,"status":"error",
                              "error_message":"interrupted (app exited during processing)"}},
                            {{"id":{},"title":"So What","key":"D minor","bpm":136.0,"duration_sec":180.0,"status":"ready"}},
                            {{"id":{},"title":"Naima","key":null,"bpm":null,"duration_sec":61.5,"status":"importing"}}])json",
                failed, analysed, bare)));
  // JSON has no infinity. The library would write null only when dumping, so this checks that the
  // summary value itself already holds null.
  EXPECT_EQ(
      song_summary_json(SongSummary{.id = 1, .title = "x", .bpm = std::numeric_limits<double>::infinity()}).at("bpm"),
      nullptr);
}

TEST_F(LibraryCommands, ListAndRenameLogTheOpenFailure) {
  fs::create_directories(library_.data_dir().library_db());  // a folder where the file belongs
  for (const auto& [name, args] :
       {std::pair{"list_songs", Json::object()}, std::pair{"rename_song", Json{{"songId", 1}, {"newTitle", "x"}}}}) {
    log::ScopedCapture capture;
    const auto reply = library_.run(name, args);
    ASSERT_FALSE(reply.has_value()) << name;
    EXPECT_TRUE(reply.error().starts_with("open library db: ")) << reply.error();
    // The log entry is looked up by the reply's own error text, which ties what the user is told
    // to what is logged.
    const auto logged = capture.find(reply.error());
    ASSERT_TRUE(logged.has_value()) << name;
    EXPECT_EQ(logged->level, log::Level::Error);
    EXPECT_EQ(logged->target, kLibraryTarget);
  }
}

TEST_F(LibraryCommands, RenameTrimsUnicodeWhiteSpace) {
  const auto id = library_.add_song({.title = "Old"});
  struct Case {
    const char* title;
    const char* stored;  // null: refused with "title must not be empty"
  };
  // The ideographic space and the paragraph separator at the ends are trimmed, while the no-break
  // space between the words stays. A title of nothing but white space counts as empty.
  const Case cases[] = {
      {"  Round Midnight \t", "Round Midnight"},
      {"\u3000Blue\u00a0Monk\u2029", "Blue\u00a0Monk"},
      {" \t\r\n ", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    log::ScopedCapture capture;
    const auto reply = library_.run("rename_song", {{"songId", id}, {"newTitle", c.title}});
    if (c.stored != nullptr) {
      ASSERT_TRUE(reply.has_value()) << reply.error();
      EXPECT_EQ(*reply, nullptr);
      EXPECT_EQ(stored(id)->title, c.stored);
    } else {
      EXPECT_EQ(reply.error(), "title must not be empty");
      // A refused title is the caller's mistake and gets no log entry of its own, unlike a failure
      // to open the library or to find the song. The command entry checked below is still written
      // for it.
      EXPECT_FALSE(capture.find("title must not be empty").has_value());
    }
    const auto entry = capture.find("command rename_song");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->fields.size(), 1u);  // the title is not logged
    EXPECT_EQ(entry->field_value("song_id"), std::to_string(id));
  }
}

TEST_F(LibraryCommands, RenameOfAnUnknownSongFailsAndABlankTitleOpensNothing) {
  // A song is added so that the library exists and opens; the rename then fails on the unknown id
  // and not earlier.
  library_.add_song({});
  const auto reply = library_.run("rename_song", {{"songId", 4242}, {"newTitle", "x"}});
  EXPECT_EQ(reply.error(), "rename song: Query returned no rows");
  EXPECT_TRUE(log_.find("rename song: Query returned no rows").has_value());

  LibraryFixture empty;
  // The blank title is refused before the library is opened, so this fixture without a database
  // reports the title and still has no file afterwards.
  EXPECT_EQ(empty.run("rename_song", {{"songId", 1}, {"newTitle", "  "}}).error(), "title must not be empty");
  EXPECT_FALSE(fs::exists(empty.data_dir().library_db()));
}

TEST_F(LibraryCommands, DeleteByStatus) {
  struct Case {
    const char* status;
    bool deleted;
  };
  const Case cases[] = {
      {"ready", true}, {"error", true}, {"importing", false}, {"separating", false}, {"analyzing", false}};
  for (const auto& c : cases) {
    // Each case gets its own song with a row, a cache folder and a cached matrix, so that a delete
    // can be seen to clear all three and a refusal to leave all three.
    const auto id = library_.add_song({.status = c.status, .analysis = db::AnalysisUpdate{.bpm = 90.0}});
    const auto folder = library_.make_cache_folder(id);
    // Only the presence of the matrix matters here, not its contents.
    library_.state().beat_chroma->insert(id, analysis::BeatChromaMatrix(4));
    const auto reply = library_.run("delete_song", {{"songId", id}});
    if (c.deleted) {
      ASSERT_TRUE(reply.has_value()) << c.status << ": " << reply.error();
      EXPECT_EQ(*reply, nullptr);
      EXPECT_FALSE(stored(id).has_value()) << c.status;
      EXPECT_FALSE(fs::exists(folder)) << c.status;
      EXPECT_FALSE(library_.state().beat_chroma->contains(id)) << c.status;
    } else {
      // The status has to be checked before anything is removed; otherwise a refused delete could
      // leave a row without its files while a job is still writing them.
      EXPECT_EQ(reply.error(), fmt::format("song is being processed (status = '{}'); cannot delete", c.status));
      EXPECT_TRUE(stored(id).has_value()) << c.status;
      EXPECT_TRUE(fs::exists(folder / "vocals.flac")) << c.status;
      EXPECT_TRUE(library_.state().beat_chroma->contains(id)) << c.status;
    }
    EXPECT_FALSE(library_.state().active_songs->contains(id)) << c.status;  // the guard is gone again
  }
  // The capture spans all five cases, so the loop below also shows that the three refusals are not
  // logged as errors.
  const auto entries = log_.records();
  const auto entry = log_.find("command delete_song");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->target, kLibraryTarget);
  for (const auto& record : entries) EXPECT_NE(record.level, log::Level::Error) << record.message;
}

TEST_F(LibraryCommands, DeleteRefusedWhileAJobHoldsTheSong) {
  const auto id = library_.add_song({});
  {
    // The row's status is the fixture's default "ready", which alone would allow the delete. The
    // refusal can only come from the active set, and it ends when the guard leaves this block.
    const auto job = active_songs_insert(library_.state().active_songs, id);
    ASSERT_TRUE(job.has_value());
    EXPECT_EQ(library_.run("delete_song", {{"songId", id}}).error(), "song has an active job; wait for it to finish");
    EXPECT_TRUE(stored(id).has_value());
  }
  EXPECT_TRUE(library_.run("delete_song", {{"songId", id}}).has_value());
  // The row went with the delete above, so a second one reports the song as not found instead of
  // succeeding silently.
  EXPECT_EQ(library_.run("delete_song", {{"songId", id}}).error(), fmt::format("song {} not found", id));
}

TEST_F(LibraryCommands, DeleteWithoutACacheFolderWarnsNothingAndABadHashRemovesNoFolder) {
  const auto plain = library_.add_song({});
  ASSERT_TRUE(library_.run("delete_song", {{"songId", plain}}).has_value());
  // No cache folder was made for this song. A missing folder is a normal outcome of the removal
  // and must not be logged as a warning.
  for (const auto& record : log_.records()) EXPECT_NE(record.level, log::Level::Warn) << record.message;

  // A damaged row: its hash would name the cache root itself.
  const auto other = library_.add_song({});
  // Another song's folder serves as the witness: it lies under the cache root and would vanish if
  // the removal followed the damaged hash.
  const auto kept = library_.make_cache_folder(other);
  const auto damaged = library_.add_song({.hash = ".."});
  // The delete still succeeds and the row goes, so a damaged song can be cleared from the library;
  // the folder that was left alone is reported only as a warning.
  ASSERT_TRUE(library_.run("delete_song", {{"songId", damaged}}).has_value());
  EXPECT_FALSE(stored(damaged).has_value());
  EXPECT_TRUE(fs::exists(kept / "vocals.flac"));
  const auto warning = log_.find("cache folder not removed after delete: the song's hash is not valid");
  ASSERT_TRUE(warning.has_value());
  EXPECT_EQ(warning->level, log::Level::Warn);
}

}  // namespace
}  // namespace kivo::app
