// get_song_analysis and get_stem_urls as the page calls them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "kivo/app/command_log.hpp"
#include "kivo/core/flac_writer.hpp"
#include "kivo/log/capture.hpp"
#include "library_fixture.hpp"

namespace kivo::app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// log_ records for the whole test; tests that must tie a line to one command open a further
// capture around that call.
class AnalysisReplyCommands : public ::testing::Test {
 protected:
  LibraryFixture library_;
  log::ScopedCapture log_;
};

TEST_F(AnalysisReplyCommands, WithoutALibraryFileBothAnswerNotFoundAndCreateNothing) {
  const std::pair<const char*, std::string_view> commands[] = {{"get_song_analysis", kAnalysisTarget},
                                                               {"get_stem_urls", kPlaybackTarget}};
  for (const auto& [name, target] : commands) {
    // A new capture for each command: both log the same text, so with a shared one the first
    // command's line could satisfy the check for the second.
    log::ScopedCapture capture;
    EXPECT_EQ(library_.run(name, {{"songId", 1}}).error(), "library db not found") << name;
    const auto logged = capture.find("library db not found");
    ASSERT_TRUE(logged.has_value()) << name;
    EXPECT_EQ(logged->level, log::Level::Error);
    EXPECT_EQ(logged->target, target);
    const auto entry = capture.find(fmt::format("command {}", name));
    ASSERT_TRUE(entry.has_value()) << name;
    EXPECT_EQ(entry->target, target);
    EXPECT_EQ(entry->field_value("song_id"), "1");
  }
  // Asking for a song must not create the library as a side effect of opening it.
  EXPECT_FALSE(fs::exists(library_.data_dir().library_db()));
}

TEST_F(AnalysisReplyCommands, AnalysisReplyAndItsErrors) {
  // The chord's start is the integer 0, and its times lie exactly on the two beats, so the reply
  // keeps 0.0 and 0.5. The label "Cm7" comes back as root "C" and quality "m7".
  const auto id = library_.add_song(
      {.title = "Footprints",
       .analysis = db::AnalysisUpdate{
           .bpm = 120.0,
           .analysis_json = R"({"beat_times":[0.0,0.5],"chords":[{"start":0,"end":0.5,"chord":"Cm7"}]})"}});
  // The text "null" is valid JSON, so it passes the parser and fails at the check for an object. A
  // song without any analysis text would succeed instead.
  const auto bad = library_.add_song({.analysis = db::AnalysisUpdate{.analysis_json = "null"}});
  const auto reply = library_.run("get_song_analysis", {{"songId", id}});
  ASSERT_TRUE(reply.has_value()) << reply.error();
  // The lists and columns not given above appear as empty, null or 0. The duration of 180.0 is not
  // set in this test either; it comes from the fixture.
  EXPECT_EQ(*reply, Json::parse(R"({"title":"Footprints","key":null,"key_root_pc":null,"key_scale":null,
      "key_confidence":null,"bpm":120.0,"duration_sec":180.0,
      "chords":[{"start_sec":0.0,"end_sec":0.5,"root":"C","quality":"m7","confidence":null}],
      "beat_times":[0.0,0.5],"downbeat_times":[],"count_in_bars":0,"has_original_chords":false,"pitch_semitones":0,
      "original_chords":null})"));

  EXPECT_EQ(library_.run("get_song_analysis", {{"songId", 42}}).error(), "song 42 not found");
  EXPECT_EQ(library_.run("get_song_analysis", {{"songId", bad}}).error(),
            "parse analysis_json: invalid type: null, expected struct RawAnalysis");
  // An unknown song or an unreadable analysis is answered to the caller but not logged as an
  // error, unlike the missing library above.
  for (const auto& record : log_.records()) EXPECT_NE(record.level, log::Level::Error) << record.message;
}

TEST_F(AnalysisReplyCommands, StemPathsAndWhichStemIsMissingFirst) {
  const auto id = library_.add_song({.duration_seconds = 95.25});
  const auto folder = library_.make_cache_folder(id);
  const auto reply = library_.run("get_stem_urls", {{"songId", id}});
  ASSERT_TRUE(reply.has_value()) << reply.error();
  // The outer parentheses keep the commas in the braces from splitting the macro's arguments.
  EXPECT_EQ(*reply, (Json{{"vocals", (folder / "vocals.flac").string()},
                          {"instrumental", (folder / "instrumental.flac").string()},
                          {"duration_sec", 95.25}}));

  // The files to remove and the error expected afterwards. With both gone the vocals are named,
  // which fixes the order of the checks.
  struct Case {
    std::vector<const char*> removed;
    std::string error;
  };
  const Case cases[] = {
      {{"vocals.flac"}, "vocals stem missing: " + (folder / "vocals.flac").string()},
      {{"vocals.flac", "instrumental.flac"}, "vocals stem missing: " + (folder / "vocals.flac").string()},
      {{"instrumental.flac"}, "instrumental stem missing: " + (folder / "instrumental.flac").string()},
  };
  for (const auto& c : cases) {
    // Puts back what the case before removed; without it the last case would still miss the vocals
    // and report them first.
    library_.make_cache_folder(id);
    for (const char* name : c.removed) fs::remove(folder / name);
    log::ScopedCapture capture;
    EXPECT_EQ(library_.run("get_stem_urls", {{"songId", id}}).error(), c.error);
    const auto logged = capture.find(c.error);
    // The same text that goes to the caller must also be in the log, under the playback target.
    ASSERT_TRUE(logged.has_value()) << c.error;
    EXPECT_EQ(logged->target, kPlaybackTarget);
  }
  fs::remove_all(folder);
  // A check for mere existence would accept this directory, so the command has to look for a
  // regular file.
  fs::create_directories(folder / "vocals.flac");  // a folder is not a stem
  EXPECT_TRUE(library_.run("get_stem_urls", {{"songId", id}}).error().starts_with("vocals stem missing: "));
}

// A stem cut short or shorter than the song is never handed to the page.
TEST_F(AnalysisReplyCommands, StemPathsRefuseAStemThatDoesNotHoldTheWholeSong) {
  const auto id = library_.add_song({.duration_seconds = 95.25});
  // `damage` changes one stem of a complete folder, so the error can come only from that change.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
    std::string error;
  };
  // 80000 samples at the 8000 per second used below make 10.0 s, far short of the song's 95.25 s.
  const std::vector<double> ten_seconds(80000, 0.0);
  // The first case halves the file's bytes, so its audio data stops early; the second is a
  // complete file that is too short. 95.25 lies exactly between two one-digit roundings, so the
  // expected text is formatted the same way and not typed out.
  const Case cases[] = {
      {"cut in the middle", [](const fs::path& stem) { fs::resize_file(stem, fs::file_size(stem) / 2); },
       "stem damaged: instrumental.flac ends before its last frame, reprocess the stems"},
      {"shorter than the song",
       [&](const fs::path& stem) { ASSERT_TRUE(core::write_flac_stereo16(stem, ten_seconds, ten_seconds, 8000)); },
       fmt::format("stem damaged: instrumental.flac holds 10.0 s of the song's {:.1f} s, reprocess the stems", 95.25)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a folder made anew, so the damage of the one before does not carry
    // over.
    const auto folder = library_.make_cache_folder(id);
    c.damage(folder / "instrumental.flac");
    log::ScopedCapture capture;
    EXPECT_EQ(library_.run("get_stem_urls", {{"songId", id}}).error(), c.error);
    ASSERT_TRUE(capture.find(c.error).has_value());
  }
}

TEST_F(AnalysisReplyCommands, StemPathsRefuseUnknownSongsAndBadHashes) {
  // Creates the library, so that the unknown song is reported as such and not as "library db not
  // found".
  library_.add_song({});
  // Used as a folder name, this hash would lead out of the cache folder; the command must refuse
  // it and not look for files there.
  const auto damaged = library_.add_song({.hash = "../0001"});
  EXPECT_EQ(library_.run("get_stem_urls", {{"songId", 42}}).error(), "song 42 not found");
  EXPECT_TRUE(log_.find("song 42 not found").has_value());
  const auto refused = library_.run("get_stem_urls", {{"songId", damaged}});
  // Must stop the test on failure, since error() may not be called on a result that holds a value.
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("invalid song hash"), std::string::npos) << refused.error();
}

}  // namespace
}  // namespace kivo::app
