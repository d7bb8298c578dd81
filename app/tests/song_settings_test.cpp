// save_count_in and save_pitch: the limits, the one column each writes, and the library's
// refusal of an id without a song.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "library_fixture.hpp"
#include "stored_song.hpp"

namespace kivo::app {
namespace {

using nlohmann::json;

// Each case gets a new library whose row already holds values, so a write to the wrong column
// shows up. The cases sit on both sides of each limit: 0 to 8 bars, and 24 semitones either way.
TEST(SongSettings, LimitsAndTheColumnWritten) {
  const std::string document = R"({"chords":[]})";
  const struct {
    std::string command;
    std::string key;
    std::int64_t value;
    std::optional<std::string> error;
  } cases[] = {
      {"save_count_in", "bars", 8, std::nullopt},
      {"save_count_in", "bars", 0, std::nullopt},
      {"save_count_in", "bars", 9, "invalid count_in_bars: 9"},
      {"save_count_in", "bars", -1, "invalid count_in_bars: -1"},
      {"save_pitch", "semitones", -24, std::nullopt},
      {"save_pitch", "semitones", 24, std::nullopt},
      {"save_pitch", "semitones", 25, "invalid pitch_semitones: 25"},
      {"save_pitch", "semitones", -25, "invalid pitch_semitones: -25"},
  };
  for (const auto& c : cases) {
    LibraryFixture library;
    // The starting settings, 3 and -2, differ from the values in the cases, so an accepted command
    // has to change its column to pass.
    const auto id = library.add_song({.analysis = db::AnalysisUpdate{.bpm = 96.0,
                                                                     .analysis_json = document,
                                                                     .count_in_bars = 3,
                                                                     .original_chords_json = "[]",
                                                                     .pitch_semitones = -2}});
    // Taken before the command runs. An accepted value then changes one field of this copy, and a
    // refused one changes none, so a single comparison of whole records covers both outcomes.
    auto expected = stored_song(library, id);
    const auto reply = library.run(c.command, {{"songId", id}, {c.key, c.value}});
    if (c.error) {
      ASSERT_FALSE(reply) << c.command << " " << c.value;
      EXPECT_EQ(reply.error(), *c.error);
    } else {
      ASSERT_TRUE(reply) << reply.error();
      // Success carries no data: the reply is JSON null.
      EXPECT_EQ(*reply, nullptr);
      (c.command == "save_count_in" ? expected.count_in_bars : expected.pitch_semitones) = static_cast<int>(c.value);
    }
    EXPECT_EQ(stored_song(library, id), expected) << c.command << " " << c.value;  // nothing else changed
  }
}

TEST(SongSettings, ASongWithoutAnalysisGetsARowWithOnlyThatSetting) {
  // Held as std::string so that the comparisons below compare text and not pointers.
  for (const std::string command : {"save_count_in", "save_pitch"}) {
    LibraryFixture library;
    const auto id = library.add_song({});
    ASSERT_FALSE(stored_song(library, id).count_in_bars);  // no analysis row yet
    const json args =
        command == "save_count_in" ? json{{"songId", id}, {"bars", 4}} : json{{"songId", id}, {"semitones", 4}};
    ASSERT_TRUE(library.run(command, args)) << command;
    const auto song = stored_song(library, id);
    // The setting that was not sent reads 0 once the row exists, whereas before the command it had
    // no value at all.
    EXPECT_EQ(song.count_in_bars, command == "save_count_in" ? 4 : 0);
    EXPECT_EQ(song.pitch_semitones, command == "save_pitch" ? 4 : 0);
    EXPECT_FALSE(song.analysis_json);
    EXPECT_FALSE(song.original_chords_json);
    EXPECT_FALSE(song.key_primary);
    EXPECT_FALSE(song.bpm);
  }
}

// The refusal is the database's own foreign key error passed on with a prefix, so it depends on
// foreign keys being enforced on the connection the command uses.
TEST(SongSettings, AnUnknownSongIsRefusedByTheLibrary) {
  LibraryFixture library;
  library.add_song({});  // id 1; 42 has no song
  for (const auto& [command, args] : {std::pair{"save_count_in", json{{"songId", 42}, {"bars", 1}}},
                                      std::pair{"save_pitch", json{{"songId", 42}, {"semitones", 1}}}}) {
    const auto reply = library.run(command, args);
    ASSERT_FALSE(reply) << command;
    EXPECT_EQ(reply.error(), "update analysis: FOREIGN KEY constraint failed");
  }
}

// Song 1 does not exist either, so getting the range error shows that the value is checked first.
TEST(SongSettings, AValueOutOfRangeIsRefusedBeforeTheLibraryIsLookedFor) {
  LibraryFixture library;  // no song added: no library file
  EXPECT_EQ(library.run("save_count_in", {{"songId", 1}, {"bars", 9}}).error(), "invalid count_in_bars: 9");
  EXPECT_EQ(library.run("save_pitch", {{"songId", 1}, {"semitones", 30}}).error(), "invalid pitch_semitones: 30");
}

}  // namespace
}  // namespace kivo::app
