// compute_beat_chroma and find_similar_ranges on a library file and song folders written by
// the test: what the cache holds after each, and what each answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "kivo/core/cache_files.hpp"
#include "kivo/core/data_dir.hpp"
#include "kivo/log/capture.hpp"
#include "library_fixture.hpp"

namespace kivo::app {
namespace {

using nlohmann::json;

constexpr std::string_view kNotPrecomputed =
    "beat-chroma not precomputed; reprocess analysis to enable similarity search";

// Four bars of C, G, Am, F, one chord per beat-row, played four times: 16 beats.
analysis::BeatChromaMatrix repeating_song() {
  // Row i equals row i + 4, so a four-row query from beat 0 matches again at 4, 8 and 12. The
  // roots are semitones above C, and only the root's bin is set: A minor is just a 1.0 in bin 9.
  analysis::BeatChromaMatrix rows;
  const int roots[] = {0, 7, 9, 5};
  for (int bar = 0; bar < 4; ++bar) {
    for (const int root : roots) {
      // The braces zero the other bins, so rows of different chords have no bin in common.
      analysis::BeatChromaRow row{};
      row[static_cast<std::size_t>(root)] = 1.0;
      rows.push_back(row);
    }
  }
  return rows;
}

// The end beat is exclusive: 0 to 4 asks for rows 0, 1, 2 and 3.
json query(std::int64_t id, std::uint64_t start, std::uint64_t end) {
  return {{"songId", id}, {"queryStartBeat", start}, {"queryEndBeat", end}, {"threshold", 0.95}};
}

// The answer to query(id, 0, 4) on the repeating matrix. The queried range itself is left out, and
// the three equal scores come in order of start beat. The last end is 16, one past the final row.
// A window starting at beat 1 holds the chords in shifted order, so it is not listed.
const json kEveryOtherBar =
    json::parse(R"([{"end_beat":8,"similarity":1.0,"start_beat":4},{"end_beat":12,"similarity":1.0,"start_beat":8},)"
                R"({"end_beat":16,"similarity":1.0,"start_beat":12}])");

class SimilarityCommands : public ::testing::Test {
 protected:
  // The folder is derived from the song's hash, not from its id.
  std::filesystem::path folder(std::int64_t id) {
    return core::CacheDir::of_song(library_.data_dir().cache_root(), library_.hash_of(id))->path();
  }
  // A song whose folder holds the repeating matrix.
  std::int64_t song_with_matrix() {
    const auto id = library_.add_song({});
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
    EXPECT_TRUE(core::write_beat_chroma(folder(id), repeating_song()));
    return id;
  }
  // Gives no value when the command succeeds, so comparing the result with an error text also
  // fails if the command unexpectedly worked.
  std::optional<std::string> error_of(std::string_view command, const json& args) {
    const auto reply = library_.run(command, args);
    if (reply) return std::nullopt;
    return reply.error();
  }

  LibraryFixture library_;
};

// Follows the normal order of calls: compute_beat_chroma loads the matrix file into the cache,
// then find_similar_ranges searches the cached copy.
TEST_F(SimilarityCommands, ComputedMatrixIsSearchedBestFirst) {
  const auto id = song_with_matrix();
  log::ScopedCapture capture;
  const auto computed = library_.run("compute_beat_chroma", {{"songId", id}});
  ASSERT_TRUE(computed) << computed.error();
  // The reply is a JSON null: the matrix stays on the program's side and is not sent back.
  EXPECT_EQ(*computed, nullptr);
  const auto loaded = capture.find("beat-chroma matrix loaded from disk");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->target, "kivo_app::similarity");
  ASSERT_EQ(loaded->fields.size(), 1u);
  EXPECT_EQ(loaded->fields[0].value, std::to_string(id));

  const auto found = library_.run("find_similar_ranges", query(id, 0, 4));
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, kEveryOtherBar);
}

// With the song folder and the library file both deleted, the second compute can succeed only if
// the cache is consulted before either of them.
TEST_F(SimilarityCommands, ACachedSongNeedsNeitherTheLibraryNorItsFile) {
  const auto id = song_with_matrix();
  ASSERT_TRUE(library_.run("compute_beat_chroma", {{"songId", id}}));
  std::filesystem::remove_all(folder(id));
  std::filesystem::remove(library_.data_dir().library_db());

  // Started after the first compute, so the load message of that call is not in it and a find here
  // would mean a second load.
  log::ScopedCapture capture;
  const auto again = library_.run("compute_beat_chroma", {{"songId", id}});
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(capture.find("beat-chroma matrix loaded from disk"));
  EXPECT_EQ(*library_.run("find_similar_ranges", query(id, 0, 4)), kEveryOtherBar);
}

// Each song fails in compute_beat_chroma for a different reason, and the search that follows must
// say that nothing was computed: a failed load may not leave an empty or partial matrix in the
// cache.
TEST_F(SimilarityCommands, ASongThatCannotBeLoadedLeavesTheCacheWithoutIt) {
  const auto without_file = library_.add_song({});
  const auto truncated = library_.add_song({});
  std::filesystem::create_directories(folder(truncated));
  // The text is itself seven characters long, one short of the eight bytes that the expected error
  // asks for.
  std::ofstream(folder(truncated) / "beat_chroma.bin", std::ios::binary) << "7 bytes";
  const struct {
    std::string name;
    std::int64_t id;
    std::string error;
  } cases[] = {
      {"analysed before the matrix existed", without_file, std::string(kNotPrecomputed)},
      {"damaged file", truncated, "load beat_chroma: beat_chroma.bin truncated: 7 bytes (need at least 8)"},
      {"no such song", 42, "song 42 not found"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of("compute_beat_chroma", {{"songId", c.id}}), c.error) << c.name;
    EXPECT_EQ(error_of("find_similar_ranges", query(c.id, 0, 4)), "chroma not computed for this song") << c.name;
  }
  // A missing library must be reported and not created: the last check fails if the command leaves
  // a new file at that path.
  std::filesystem::remove(library_.data_dir().library_db());
  EXPECT_EQ(error_of("compute_beat_chroma", {{"songId", without_file}}), "library db not found");
  EXPECT_FALSE(std::filesystem::exists(library_.data_dir().library_db()));
}

// A range that does not fit is answered with an empty list, not an error. The good query is
// repeated after each case to show that the cached matrix is still there and unchanged.
TEST_F(SimilarityCommands, QueriesOutsideTheMatrixFindNothingAndLeaveTheCacheUsable) {
  const auto id = song_with_matrix();
  ASSERT_TRUE(library_.run("compute_beat_chroma", {{"songId", id}}));
  // The matrix has 16 rows. From 14 to 18 is four rows, a length that fits, but its end lies
  // beyond 16; from 0 to 17 is one row more than the song has.
  const struct {
    std::string name;
    std::uint64_t start, end;
  } cases[] = {
      {"start equals end", 4, 4},
      {"start after end", 8, 4},
      {"end past the last beat, length fits", 14, 18},
      {"wholly past the last beat", 40, 44},
      {"longer than the song", 0, 17},
  };
  for (const auto& c : cases) {
    const auto found = library_.run("find_similar_ranges", query(id, c.start, c.end));
    ASSERT_TRUE(found) << c.name << ": " << found.error();
    EXPECT_EQ(*found, json::array()) << c.name;
    EXPECT_EQ(*library_.run("find_similar_ranges", query(id, 0, 4)), kEveryOtherBar) << "after " << c.name;
  }
}

// Both songs are computed first, so the error for the deleted one can come only from delete_song
// dropping its matrix. The second song shows that the rest of the cache survives.
TEST_F(SimilarityCommands, ADeletedSongIsNoLongerSearched) {
  const auto deleted = song_with_matrix();
  const auto kept = song_with_matrix();
  for (const auto id : {deleted, kept}) ASSERT_TRUE(library_.run("compute_beat_chroma", {{"songId", id}}));
  ASSERT_TRUE(library_.run("delete_song", {{"songId", deleted}}));
  EXPECT_EQ(error_of("find_similar_ranges", query(deleted, 0, 4)), "chroma not computed for this song");
  EXPECT_EQ(*library_.run("find_similar_ranges", query(kept, 0, 4)), kEveryOtherBar);
}

// Looks at the command table alone and runs nothing, so it needs no library.
TEST(SongCommandModes, EditsRunInPlaceAndTheSimilarityWorkOnTheWorkerPool) {
  const auto table = program_commands();
  const struct {
    std::string name;
    CommandMode mode;
  } cases[] = {
      {"update_chord", CommandMode::InPlace},     {"revert_chord", CommandMode::InPlace},
      {"save_chords", CommandMode::InPlace},      {"restore_original_chords", CommandMode::InPlace},
      {"save_count_in", CommandMode::InPlace},    {"save_pitch", CommandMode::InPlace},
      {"compute_beat_chroma", CommandMode::Task}, {"find_similar_ranges", CommandMode::Task},
  };
  for (const auto& c : cases) {
    const Command* command = table.find(c.name);
    // The lookup gives null for a name that is not in the table; stopping here protects the
    // dereference below.
    ASSERT_NE(command, nullptr) << c.name;
    EXPECT_EQ(command->mode, c.mode) << c.name;
  }
}

// The reply of each command is ignored, so the test holds whether or not the command accepts its
// arguments. What counts is the entry line: its level, its target, and its fields in order.
TEST(SongCommandEntryLines, EachCommandLogsItsArgumentsOnItsAreasTarget) {
  LibraryFixture library;
  const auto id = library.add_song({.analysis = db::AnalysisUpdate{.analysis_json = R"({"chords":[]})"}});
  const struct {
    std::string command;
    json args;
    std::string target;
    std::vector<std::string> fields;
  } cases[] = {
      {"update_chord",
       {{"songId", id}, {"chordIndex", 3}, {"root", "A"}, {"quality", "m"}},
       "kivo_app::analysis",
       {"song_id=1", "chord_index=3", "root=\"A\"", "quality=\"m\""}},
      {"revert_chord", {{"songId", id}, {"chordIndex", 3}}, "kivo_app::analysis", {"song_id=1", "chord_index=3"}},
      {"save_chords", {{"songId", id}, {"chords", json::array()}}, "kivo_app::analysis", {"song_id=1", "count=0"}},
      {"restore_original_chords", {{"songId", id}}, "kivo_app::analysis", {"song_id=1"}},
      {"save_count_in", {{"songId", id}, {"bars", -1}}, "kivo_app::analysis", {"song_id=1", "bars=-1"}},
      {"save_pitch", {{"songId", id}, {"semitones", 7}}, "kivo_app::analysis", {"song_id=1", "semitones=7"}},
      {"compute_beat_chroma", {{"songId", id}}, "kivo_app::similarity", {"song_id=1"}},
      {"find_similar_ranges",
       {{"songId", id}, {"queryStartBeat", 2}, {"queryEndBeat", 6}, {"threshold", 1}},
       "kivo_app::similarity",
       {"song_id=1", "query_start_beat=2", "query_end_beat=6", "threshold=1.0"}},
  };
  // The expected fields spell out song_id=1, so the first song of a fresh library must get that
  // id.
  ASSERT_EQ(id, 1);
  for (const auto& c : cases) {
    // A new capture per round, so that the line found belongs to the command just run.
    log::ScopedCapture capture;
    (void)library.run(c.command, c.args);
    const auto entry = capture.find("command " + c.command);
    ASSERT_TRUE(entry) << c.command;
    EXPECT_EQ(entry->level, log::Level::Info) << c.command;
    EXPECT_EQ(entry->target, c.target) << c.command;
    std::vector<std::string> fields;
    for (const auto& field : entry->fields) {
      // Fields marked as quoted are put back in quotes, so text and numbers stay distinguishable:
      // root="A" but chord_index=3. A threshold given as the integer 1 must appear as 1.0, and a
      // chord list appears only as its count.
      fields.push_back(field.name + "=" + (field.quoted ? "\"" + field.value + "\"" : field.value));
    }
    EXPECT_EQ(fields, c.fields) << c.command;
  }
}

}  // namespace
}  // namespace kivo::app
