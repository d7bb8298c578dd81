// The bounds of the command arguments, over the program's own command table: each bounded
// argument of each command is refused one past its bound with the invalid-args text, before
// the command has logged, written or started anything; at its bound it passes the reading.
#include "kivo/app/argument_bounds.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kivo/db/songs.hpp"
#include "kivo/log/capture.hpp"
#include "library_fixture.hpp"

namespace kivo::app {
namespace {

using nlohmann::json;

const std::string kDocument = R"({"chords":[{"start":0.0,"end":2.0,"chord":"C"},{"start":2.0,"end":4.0,"chord":"G"}],)"
                              R"("beat_times":[0.0,1.0,2.0,3.0,4.0],"downbeat_times":[]})";

// Everything a command could have changed: the library's songs and the data folder's files.
struct Snapshot {
  std::vector<db::SongRecord> songs;
  std::vector<std::string> files;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(LibraryFixture& library) {
  Snapshot now;
  auto db = library.open();
  now.songs = db::query_all_songs(db).value();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(library.data_dir().root)) {
    now.files.push_back(entry.path().string() + " " + std::to_string(entry.is_regular_file() ? entry.file_size() : 0));
  }
  std::ranges::sort(now.files);
  return now;
}

std::string repeat(std::string_view unit, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += unit;
  return text;
}

json chord(const std::string& root, const std::string& quality) {
  return {{"start_sec", 0.0}, {"end_sec", 1.0}, {"root", root}, {"quality", quality}};
}

// One bounded text argument of one command. `args` are the others, chosen so that a value at
// the bound ends the command with some other error (no job starts, nothing is written);
// "@song" stands for the test song's id.
struct Bounded {
  std::string command;
  std::string key;
  std::size_t limit;
  bool in_bytes;
  bool nul_refused;
  json args;
};

json with_song(json args, std::int64_t song_id) {
  for (auto& [key, value] : args.items()) {
    if (value == "@song") value = song_id;
  }
  return args;
}

const std::vector<Bounded>& bounded_arguments() {
  static const std::vector<Bounded> table = {
      {"rename_song", "newTitle", kMaxTitleChars, false, true, {{"songId", "@song"}}},
      {"update_chord",
       "root",
       kMaxChordPartChars,
       false,
       false,
       {{"songId", "@song"}, {"chordIndex", 9}, {"quality", "m"}}},
      {"update_chord",
       "quality",
       kMaxChordPartChars,
       false,
       false,
       {{"songId", "@song"}, {"chordIndex", 9}, {"root", "C"}}},
      {"import_file", "path", kMaxPathBytes, true, true, json::object()},
      {"import_file", "backend", kMaxWordChars, false, false, {{"path", "/no/such/file.wav"}}},
      {"import_youtube", "url", kMaxTitleChars, false, true, {{"backend", "none"}}},
      {"import_youtube", "backend", kMaxWordChars, false, false, {{"url", "https://www.youtube.com/watch?v=abc"}}},
      {"reprocess_song", "scope", kMaxWordChars, false, false, {{"songId", "@song"}}},
      {"reprocess_song", "backend", kMaxWordChars, false, false, {{"songId", "@song"}, {"scope", "none"}}},
      {"reprocess_song", "chordBackend", kMaxWordChars, false, false, {{"songId", "@song"}, {"scope", "none"}}},
      {"export_diagnostics", "targetPath", kMaxPathBytes, true, true, json::object()},
      {"log_from_frontend", "level", kMaxWordChars, false, false, {{"target", "page"}, {"message", "hello"}}},
      {"log_from_frontend", "target", kMaxWordChars, false, false, {{"level", "info"}, {"message", "hello"}}},
  };
  return table;
}

class ArgumentBounds : public ::testing::Test {
 protected:
  void SetUp() override { song_ = library_.add_song({.analysis = db::AnalysisUpdate{.analysis_json = kDocument}}); }

  // Runs the command with `args` and expects it refused for `key` with `reason`, and nothing
  // logged or changed.
  void expect_refused(const std::string& command, const json& args, const std::string& key, const std::string& reason) {
    const auto before = snapshot(library_);
    log::ScopedCapture capture;
    const auto reply = library_.run(command, args);
    ASSERT_FALSE(reply.has_value()) << command << " " << key;
    EXPECT_EQ(reply.error(), "invalid args `" + key + "` for command `" + command + "`: " + reason);
    EXPECT_TRUE(capture.records().empty()) << command << " " << key;
    EXPECT_TRUE(snapshot(library_) == before) << command << " " << key;
  }

  LibraryFixture library_;
  std::int64_t song_ = 0;
};

TEST_F(ArgumentBounds, EachBoundedTextIsRefusedPastItsBoundAndReadAtIt) {
  for (const auto& bounded : bounded_arguments()) {
    SCOPED_TRACE(bounded.command + " " + bounded.key);
    // Characters are counted as characters: "é" is two bytes.
    const std::string unit = bounded.in_bytes ? "a" : "é";
    const std::string prefix = bounded.in_bytes ? "/no-such-folder/" : "";
    const auto value = [&](std::size_t length) { return prefix + repeat(unit, length - prefix.size()); };
    auto args = with_song(bounded.args, song_);

    args[bounded.key] = value(bounded.limit + 1);
    const auto length = bounded.limit + 1;
    expect_refused(
        bounded.command, args, bounded.key,
        bounded.in_bytes
            ? "longer than " + std::to_string(bounded.limit) + " bytes (" + std::to_string(length) + ")"
            : "longer than " + std::to_string(bounded.limit) + " characters (" + std::to_string(length) + ")");

    if (bounded.nul_refused) {
      args[bounded.key] = prefix + "song.wav" + std::string(1, '\0') + ".txt";
      expect_refused(bounded.command, args, bounded.key, "holds a NUL character");
    }

    args[bounded.key] = value(bounded.limit);
    const auto at_bound = library_.run(bounded.command, args);
    if (!at_bound) {
      EXPECT_FALSE(at_bound.error().starts_with("invalid args")) << at_bound.error();
    }
  }
}

TEST_F(ArgumentBounds, ChordListsAreBoundedInLengthAndInEachRootAndQuality) {
  const std::string chords_reason = "invalid args `chords` for command `save_chords`: ";
  const auto refused = [&](const json& chords, const std::string& reason) {
    const auto before = snapshot(library_);
    const auto reply = library_.run("save_chords", {{"songId", song_}, {"chords", chords}});
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), chords_reason + reason);
    EXPECT_TRUE(snapshot(library_) == before);
  };
  refused(json::array({chord("C", ""), chord(repeat("é", 33), "")}), "chord 1: `root` longer than 32 characters (33)");
  refused(json::array({chord("C", repeat("m", 33))}), "chord 0: `quality` longer than 32 characters (33)");
  refused(json(std::vector<json>(kMaxChords + 1, chord("C", ""))), "more than 100000 chords (100001)");

  // At the bounds the list is stored.
  const auto saved =
      library_.run("save_chords", {{"songId", song_}, {"chords", {chord(repeat("é", 32), repeat("m", 32))}}});
  ASSERT_TRUE(saved.has_value()) << saved.error();
  // A whole list at its bound passes the reading (the song id names no song here).
  const auto full =
      library_.run("save_chords", {{"songId", song_ + 1}, {"chords", std::vector<json>(kMaxChords, chord("C", ""))}});
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error(), "song " + std::to_string(song_ + 1) + " not found");
}

TEST_F(ArgumentBounds, ALogMessagePastItsBoundIsCutWithAMarkNotRefused) {
  log::ScopedCapture capture;
  const std::string message = repeat("a", kMaxLogMessageBytes - 1) + "é" + repeat("b", 10);
  const auto reply = library_.run("log_from_frontend", {{"level", "info"}, {"target", "page"}, {"message", message}});
  ASSERT_TRUE(reply.has_value()) << reply.error();
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  // The cut falls before the two bytes of "é", never inside them.
  EXPECT_EQ(records[0].message, repeat("a", kMaxLogMessageBytes - 1) + " [cut: 12 bytes more]");
}

TEST(CutLogMessage, KeepsAMessageWithinItsBound) {
  const std::string message = repeat("x", kMaxLogMessageBytes);
  EXPECT_EQ(cut_log_message(message), message);
  EXPECT_EQ(cut_log_message(""), "");
}

}  // namespace
}  // namespace kivo::app
