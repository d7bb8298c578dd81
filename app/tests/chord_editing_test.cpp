// The chord-editing commands on a real library file: what each stores in the song's document
// and in its kept detected chords, and what each answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "commands/original_chord_match.hpp"
#include "kivo/app/analysis_json.hpp"
#include "kivo/app/command_log.hpp"
#include "kivo/log/capture.hpp"
#include "library_fixture.hpp"
#include "stored_song.hpp"

namespace kivo::app {
namespace {

using nlohmann::json;

// Two detected chords over four beats, in a document written with its members out of order.
const std::string kDetected = R"([{"start":0.0,"end":2.0,"chord":"C"},{"start":2.0,"end":4.0,"chord":"G"}])";
// Its members are not in key order, while the JSON library writes objects sorted by key. A
// document saved again therefore differs from this text, and finding exactly this text in a row
// proves that it was not rewritten.
const std::string kUnorderedDocument =
    R"({"tempo":120,"chords":[{"start":0.0,"end":2.0,"chord":"C","confidence":0.5},{"start":2.0,"end":4.0,"chord":"G"}],)"
    R"("key":{"scale":"major","root":"C"},"beat_times":[0.0,1.0,2.0,3.0,4.0],"downbeat_times":[]})";

// Gives nothing for a successful reply, so that comparing with an expected error text fails as a
// plain mismatch and the error of a success is never read.
std::optional<std::string> text_or_none(const CommandReply& reply) {
  return reply ? std::nullopt : std::optional<std::string>(reply.error());
}

class ChordEditing : public ::testing::Test {
 protected:
  // A row as detection leaves it: the document and, apart from it, the detected chords. The
  // document's first chord has a confidence that the kept list lacks, which tells the two apart.
  std::int64_t detected_song() {
    return library_.add_song(
        {.analysis = db::AnalysisUpdate{.analysis_json = kUnorderedDocument, .original_chords_json = kDetected}});
  }
  // A row with a document but no kept chords. Its first edit has to make the snapshot from the
  // document itself.
  std::int64_t legacy_song(const std::string& document = kUnorderedDocument) {
    return library_.add_song({.analysis = db::AnalysisUpdate{.analysis_json = document}});
  }
  // Reads the row again on each call, so a value taken before an edit can be compared with one
  // taken after it. The song must have a document with a `chords` member.
  json stored_chords(std::int64_t id) { return json::parse(*stored_song(library_, id).analysis_json).at("chords"); }

  LibraryFixture library_;
};

TEST_F(ChordEditing, UpdateChordJoinsRootAndQualityAndRewritesTheDocumentInKeyOrder) {
  // `stored` is the whole document as text: members sorted by key, the confidence and the times of
  // the edited chord kept, and the second chord untouched.
  struct Case {
    std::string root, quality;
    std::string stored;
  };
  const Case cases[] = {
      {"F#", "m7",
       R"({"beat_times":[0.0,1.0,2.0,3.0,4.0],"chords":[{"chord":"F#m7","confidence":0.5,"end":2.0,"start":0.0},)"
       R"({"chord":"G","end":4.0,"start":2.0}],"downbeat_times":[],"key":{"root":"C","scale":"major"},"tempo":120})"},
      {"Bb", "",
       R"({"beat_times":[0.0,1.0,2.0,3.0,4.0],"chords":[{"chord":"Bb","confidence":0.5,"end":2.0,"start":0.0},)"
       R"({"chord":"G","end":4.0,"start":2.0}],"downbeat_times":[],"key":{"root":"C","scale":"major"},"tempo":120})"},
  };
  for (const auto& c : cases) {
    // Both cases edit chord 0, so each gets a library of its own and starts from the same
    // document.
    LibraryFixture library;
    const auto id = library.add_song(
        {.analysis = db::AnalysisUpdate{.analysis_json = kUnorderedDocument, .original_chords_json = kDetected}});
    const auto reply =
        library.run("update_chord", {{"songId", id}, {"chordIndex", 0}, {"root", c.root}, {"quality", c.quality}});
    ASSERT_TRUE(reply) << reply.error();
    // Success is answered with JSON null, not with the changed chords.
    EXPECT_EQ(*reply, nullptr);
    const auto song = stored_song(library, id);
    EXPECT_EQ(song.analysis_json, c.stored);
    EXPECT_EQ(song.original_chords_json, kDetected);  // the kept detection never changes
  }
}

// The document has two chords, so 1 is the last valid index and 2 the first refused one.
TEST_F(ChordEditing, IndexEqualToTheLengthIsOutOfBoundsAndWritesOnlyTheSnapshot) {
  const auto detected = detected_song();
  const auto legacy = legacy_song();
  const struct {
    std::string command;
    json args;
    std::int64_t song;
    // The kept chords expected after the failed command. In the legacy case they come from the
    // document, with the confidence and in key order.
    std::optional<std::string> snapshot_after;
  } cases[] = {
      {"update_chord", {{"songId", detected}, {"chordIndex", 2}, {"root", "A"}, {"quality", ""}}, detected, kDetected},
      {"revert_chord", {{"songId", detected}, {"chordIndex", 2}}, detected, kDetected},
      // The first edit of a legacy row keeps its chords even when the edit itself fails.
      {"update_chord",
       {{"songId", legacy}, {"chordIndex", 2}, {"root", "A"}, {"quality", ""}},
       legacy,
       R"([{"chord":"C","confidence":0.5,"end":2.0,"start":0.0},{"chord":"G","end":4.0,"start":2.0}])"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_or_none(library_.run(c.command, c.args)), "chord index 2 out of bounds") << c.command;
    const auto song = stored_song(library_, c.song);
    // Comparing the text, not the parsed JSON, also rules out a save that changes nothing but the
    // member order.
    EXPECT_EQ(song.analysis_json, kUnorderedDocument) << c.command;
    EXPECT_EQ(song.original_chords_json, c.snapshot_after) << c.command;
  }
}

TEST_F(ChordEditing, ALegacyRowHasNothingToRevertOrRestoreUntilItsFirstEdit) {
  const auto id = legacy_song();
  EXPECT_EQ(text_or_none(library_.run("revert_chord", {{"songId", id}, {"chordIndex", 0}})),
            "no original_chords snapshot to revert from");
  EXPECT_EQ(text_or_none(library_.run("restore_original_chords", {{"songId", id}})),
            "no original chords available for this song");
  // Taken before the first edit, as the state that the restore at the end has to bring back.
  const auto before = stored_chords(id);

  // This edit makes the snapshot, with C and G still in it. The next edit must not make a new one:
  // it would hold C and Em, and reverting chord 1 would then give Em, not G.
  ASSERT_TRUE(library_.run("update_chord", {{"songId", id}, {"chordIndex", 1}, {"root", "E"}, {"quality", "m"}}));
  ASSERT_TRUE(library_.run("update_chord", {{"songId", id}, {"chordIndex", 0}, {"root", "D"}, {"quality", ""}}));
  EXPECT_EQ(stored_chords(id)[0]["chord"], "D");
  EXPECT_EQ(stored_chords(id)[1]["chord"], "Em");

  ASSERT_TRUE(library_.run("revert_chord", {{"songId", id}, {"chordIndex", 1}}));
  EXPECT_EQ(stored_chords(id)[1]["chord"], "G");
  // The revert touches one chord only; the edit of chord 0 stays.
  EXPECT_EQ(stored_chords(id)[0]["chord"], "D");

  ASSERT_TRUE(library_.run("restore_original_chords", {{"songId", id}}));
  // Includes the confidence of the first chord, which the snapshot has to carry along.
  EXPECT_EQ(stored_chords(id), before);
}

TEST_F(ChordEditing, AKeptOriginalChordsMemberIsTheSnapshotAndLeavesTheDocumentOnSave) {
  // An older shape of row: the detected chords are a member of the document, and nothing is kept
  // apart from it.
  const auto id = legacy_song(
      R"({"original_chords":[{"start":0,"end":4,"chord":"Am"}],"chords":[{"start":0,"end":4,"chord":"C"}]})");
  ASSERT_TRUE(library_.run("update_chord", {{"songId", id}, {"chordIndex", 0}, {"root", "F"}, {"quality", ""}}));
  const auto song = stored_song(library_, id);
  // Am comes from the document's own `original_chords`. Had the snapshot been made from `chords`,
  // as for other legacy rows, it would hold C.
  EXPECT_EQ(song.original_chords_json, R"([{"chord":"Am","end":4,"start":0}])");
  EXPECT_EQ(song.analysis_json, R"({"chords":[{"chord":"F","end":4,"start":0}]})");
}

// A chord in the shape that `save_chords` takes, with root and quality apart and the times in
// seconds. The confidence is sent along but does not reach the stored chord.
json page_chord(double start, double end, std::string root, std::string quality) {
  return {{"start_sec", start}, {"end_sec", end}, {"root", root}, {"quality", quality}, {"confidence", 0.8}};
}

// The same shape as it comes back in an answer. The confidence is null because the stored chords
// have none.
json reply_chord(double start, double end, std::string root, std::string quality) {
  return {{"start_sec", start}, {"end_sec", end}, {"root", root}, {"quality", quality}, {"confidence", nullptr}};
}

TEST_F(ChordEditing, SaveChordsStoresTheListAsGivenAndAnswersItReCutAtTheBeats) {
  // `stored` is the text of the document's `chords`, and `answered` is the list in the reply. They
  // differ when the sent chords do not follow the beats: F#m7 is sent as 0 to 2.5 and overlaps G
  // from 2, and the answer ends it at beat 2.
  const struct {
    std::string name;
    json sent;
    std::string stored;
    json answered;
  } cases[] = {
      {"empty list", json::array(), "[]", json::array()},
      // Out of time order and overlapping: stored as sent, answered by beat.
      {"out of order",
       {page_chord(2.0, 4.0, "G", ""), page_chord(0.0, 2.5, "F#", "m7")},
       R"([{"chord":"G","end":4.0,"start":2.0},{"chord":"F#m7","end":2.5,"start":0.0}])",
       {reply_chord(0.0, 2.0, "F#", "m7"), reply_chord(2.0, 4.0, "G", "")}},
  };
  for (const auto& c : cases) {
    LibraryFixture library;
    const auto id = library.add_song(
        {.analysis = db::AnalysisUpdate{.analysis_json = kUnorderedDocument, .original_chords_json = kDetected}});
    // Opened after the song is added, so that only the command's own records are searched.
    log::ScopedCapture capture;
    const auto reply = library.run("save_chords", {{"songId", id}, {"chords", c.sent}});
    ASSERT_TRUE(reply) << c.name << ": " << reply.error();
    EXPECT_EQ(reply->at("chords"), c.answered) << c.name;
    EXPECT_EQ(reply->at("has_original_chords"), true) << c.name;
    EXPECT_EQ(reply->at("beat_times"), json::parse("[0.0,1.0,2.0,3.0,4.0]")) << c.name;
    const auto song = stored_song(library, id);
    // Dumps only the `chords` member, in the order of the list, so a save that sorted the chords
    // by time would fail here.
    EXPECT_EQ(json::parse(*song.analysis_json).at("chords").dump(), c.stored) << c.name;
    EXPECT_EQ(song.original_chords_json, kDetected) << c.name;
    const auto logged = capture.find("command save_chords");
    ASSERT_TRUE(logged) << c.name;
    ASSERT_EQ(logged->fields.size(), 2u);
    EXPECT_EQ(logged->fields[1].name, "count");
    // The count is the number of chords sent, not the number answered; the empty list is logged as
    // 0.
    EXPECT_EQ(logged->fields[1].value, std::to_string(c.sent.size()));
  }
}

TEST_F(ChordEditing, RestoreAfterSeveralSavesBringsBackExactlyTheDetectedChords) {
  const auto id = detected_song();
  for (const auto& label : {"A", "B", "D"}) {
    // Each save replaces the whole list with a single chord, so nothing of the detected chords is
    // left in the document and the restore can only take them from the kept ones.
    ASSERT_TRUE(library_.run("save_chords", {{"songId", id}, {"chords", {page_chord(0.0, 4.0, label, "m")}}}));
  }
  ASSERT_EQ(stored_chords(id).size(), 1u);
  const auto reply = library_.run("restore_original_chords", {{"songId", id}});
  ASSERT_TRUE(reply) << reply.error();
  // Compared as JSON because the restored document is written in key order, while `kDetected` is
  // not.
  EXPECT_EQ(stored_chords(id), json::parse(kDetected));
  EXPECT_EQ(reply->at("chords"), json({reply_chord(0.0, 2.0, "C", ""), reply_chord(2.0, 4.0, "G", "")}));
  EXPECT_EQ(reply->at("has_original_chords"), true);
  // The kept text is the same to the byte: neither the saves nor the restore wrote it again.
  EXPECT_EQ(stored_song(library_, id).original_chords_json, kDetected);
  // The kept chords stay for the next restore.
  ASSERT_TRUE(library_.run("save_chords", {{"songId", id}, {"chords", json::array()}}));
  ASSERT_TRUE(library_.run("restore_original_chords", {{"songId", id}}));
  EXPECT_EQ(stored_chords(id), json::parse(kDetected));
}

TEST_F(ChordEditing, TheFirstSaveOfALegacyRowKeepsItsChordsAndABadItemWritesNothing) {
  const auto id = legacy_song();
  const auto before = stored_chords(id);
  {
    log::ScopedCapture capture;
    // The first chord is complete and the second has no root or quality. One bad item refuses the
    // whole list, so the good one is not stored either.
    const auto refused = library_.run(
        "save_chords",
        {{"songId", id}, {"chords", {page_chord(0.0, 2.0, "C", ""), {{"start_sec", 2.0}, {"end_sec", 4.0}}}}});
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(), ::testing::StartsWith("invalid args `chords` for command `save_chords`: "));
    // The arguments are read before the command logs itself, so a refused call leaves no record.
    EXPECT_TRUE(capture.records().empty());
    // Unlike an edit with an index out of bounds, which does keep the chords first, arguments that
    // cannot be read stop the command before it touches the row.
    EXPECT_FALSE(stored_song(library_, id).original_chords_json);
  }
  ASSERT_TRUE(library_.run("save_chords", {{"songId", id}, {"chords", {page_chord(0.0, 4.0, "E", "7")}}}));
  // The refused call made no snapshot, so this first accepted save has to make it, from the chords
  // before the save and with their confidence.
  EXPECT_EQ(json::parse(*stored_song(library_, id).original_chords_json), before);
  ASSERT_TRUE(library_.run("restore_original_chords", {{"songId", id}}));
  EXPECT_EQ(stored_chords(id), before);
}

TEST_F(ChordEditing, RevertTakesTheDetectedChordUnderTheShownOneAfterASplitOrAMerge) {
  const std::string detected = R"([{"start":0,"end":2,"chord":"C"},{"start":2,"end":4,"chord":"G"},)"
                               R"({"start":4,"end":6,"chord":"Am"},{"start":6,"end":8,"chord":"F"}])";
  // `reverted` has one label per shown chord, in order. In the last case Dm covers 0 to 3, which
  // is 2 s of C and 1 s of G, so it goes back to C; B covers 3 to 6, 1 s of G and 2 s of Am, so it
  // goes back to Am.
  const struct {
    std::string name;
    std::string edited;
    std::vector<std::string> reverted;
  } cases[] = {
      // C split at 1 s, every chord relabelled since.
      {"split",
       R"({"chords":[{"start":0,"end":1,"chord":"Dm"},{"start":1,"end":2,"chord":"E"},{"start":2,"end":4,"chord":"G7"},)"
       R"({"start":4,"end":6,"chord":"B"},{"start":6,"end":8,"chord":"Bb"}]})",
       {"C", "C", "G", "Am", "F"}},
      // C and G merged into one chord (equal overlaps: the earlier detected chord), the rest
      // moved down by one index.
      {"merge",
       R"({"chords":[{"start":0,"end":4,"chord":"Dm"},{"start":4,"end":6,"chord":"B"},{"start":6,"end":8,"chord":"Bb"}]})",
       {"C", "Am", "F"}},
      // Chord boundaries moved by a beat: each shown chord goes back to the detected chord
      // that covers most of it.
      {"moved boundaries",
       R"({"chords":[{"start":0,"end":3,"chord":"Dm"},{"start":3,"end":6,"chord":"B"},{"start":6,"end":8,"chord":"Bb"}]})",
       {"C", "Am", "F"}},
  };
  for (const auto& c : cases) {
    LibraryFixture library;
    const auto id =
        library.add_song({.analysis = db::AnalysisUpdate{.analysis_json = c.edited, .original_chords_json = detected}});
    // Reverts the chords one by one in the same document. Matching by index would already fail in
    // the split case, where shown chord 2 is G but detected chord 2 is Am.
    for (std::size_t i = 0; i < c.reverted.size(); ++i) {
      const auto reply = library.run("revert_chord", {{"songId", id}, {"chordIndex", i}});
      ASSERT_TRUE(reply) << c.name << " " << i << ": " << reply.error();
    }
    std::vector<std::string> labels;
    const auto document = json::parse(*stored_song(library, id).analysis_json);
    for (const auto& chord : document.at("chords")) labels.push_back(chord.at("chord"));
    EXPECT_EQ(labels, c.reverted) << c.name;
    // Reverting only reads the kept chords, however often it is done.
    EXPECT_EQ(stored_song(library, id).original_chords_json, detected) << c.name;
  }
}

TEST(OriginalChordLabel, MatchesByTimeAndFallsBackToTheIndexOnlyWithoutTimes) {
  // Stored out of order on purpose: the match must not depend on the list's order.
  const json detected = json::parse(
      R"([{"start":4,"end":6,"chord":"Am"},{"start":2,"end":4,"chord":"G"},{"start":0,"end":2,"chord":"C"},)"
      R"({"start":6,"end":8}])");
  // Some overlaps by hand: 1 to 3 shares 1 s with C and 1 s with G, and C starts earlier; 1.5 to 5
  // shares 0.5 s with C, 2 s with G and 1 s with Am. At 4 exactly G ends and Am starts, and Am
  // wins, so a chord holds its start but not its end.
  const struct {
    std::string name;
    json shown;
    // Has to be ignored when the shown chord has times: detected entry 0 is Am, yet the cases with
    // index 0 expect C or G. It picks the entry only when there are no times, and with four
    // entries 4 is the first index out of bounds.
    std::uint64_t index;
    std::string label_or_error;
  } cases[] = {
      {"tie goes to the earlier chord, not the earlier entry", {{"start", 1}, {"end", 3}}, 0, "C"},
      {"largest overlap", {{"start", 1.5}, {"end", 5}}, 0, "G"},
      {"a chord of no length takes the chord it lies in", {{"start", 4}, {"end", 4}}, 2, "Am"},
      {"past every detected chord", {{"start", 8}, {"end", 9}}, 0, "original chord label missing"},
      {"the match has no label", {{"start", 6.5}, {"end", 7}}, 0, "original chord label missing"},
      {"no times: the detected chord of the same index", {{"chord", "X"}}, 1, "G"},
      {"no times, index past the detected list", json::object(), 4, "chord index 4 out of bounds"},
  };
  for (const auto& c : cases) {
    const auto label = original_chord_label(detected, c.shown, c.index);
    EXPECT_EQ(label ? *label : label.error(), c.label_or_error) << c.name;
  }
}

TEST_F(ChordEditing, ErrorsOfTheStoredRow) {
  // Adds a row with the given document and kept chords. The texts are stored as they are, broken
  // JSON included, so the faults come up when a command reads them.
  const auto with = [&](std::string document, std::string detected) {
    return library_.add_song(
        {.analysis = db::AnalysisUpdate{.analysis_json = document, .original_chords_json = detected}});
  };
  // Each of these rows has a single fault, so the error it leads to does not depend on which check
  // comes first. They can share one library because each has its own id.
  const auto no_document = library_.add_song({});
  const auto not_object = with("[1]", kDetected);
  const auto no_chords = with(R"({"chords":{}})", kDetected);
  const auto bad_entry = with(R"({"chords":[7]})", kDetected);
  const auto bad_snapshot = with(kUnorderedDocument, R"({"start":0})");
  const auto broken_snapshot = with(kUnorderedDocument, "[{");
  const auto broken_document = with("nope", kDetected);
  const auto update = [](std::int64_t id) {
    return json{{"songId", id}, {"chordIndex", 0}, {"root", "A"}, {"quality", ""}};
  };
  const auto revert = [](std::int64_t id) { return json{{"songId", id}, {"chordIndex", 0}}; };
  const struct {
    std::string command;
    json args;
    std::string error;
  } cases[] = {
      {"update_chord", update(999), "song 999 not found"},
      {"revert_chord", revert(999), "song 999 not found"},
      {"restore_original_chords", {{"songId", 999}}, "song 999 not found"},
      {"update_chord", update(no_document), "song has no analysis_json"},
      {"update_chord", update(not_object), "analysis_json is not an object"},
      {"revert_chord", revert(not_object), "analysis_json is not an object"},
      {"restore_original_chords", {{"songId", not_object}}, "analysis_json is not an object"},
      {"save_chords", {{"songId", not_object}, {"chords", json::array()}}, "analysis_json is not an object"},
      {"save_chords", {{"songId", no_document}, {"chords", json::array()}}, "song has no analysis_json"},
      {"save_chords", {{"songId", 999}, {"chords", json::array()}}, "song 999 not found"},
      {"update_chord", update(no_chords), "chords array missing"},
      {"revert_chord", revert(no_chords), "chords array missing"},
      {"update_chord", update(bad_entry), "chord entry is not an object"},
      {"revert_chord", revert(bad_entry), "chord entry is not an object"},
      {"revert_chord", revert(bad_snapshot), "original_chords_json is not an array"},
  };
  // The message carries the arguments as well, since several cases run the same command on
  // different rows.
  for (const auto& c : cases) {
    EXPECT_EQ(text_or_none(library_.run(c.command, c.args)), c.error) << c.command << " " << c.args.dump();
  }
  // A document that is not an object keeps an empty list before the edit fails.
  const auto legacy_not_object = library_.add_song({.analysis = db::AnalysisUpdate{.analysis_json = "[1]"}});
  EXPECT_EQ(text_or_none(library_.run("update_chord", update(legacy_not_object))), "analysis_json is not an object");
  // There are no chords to take from such a document, so the snapshot is an empty list. It is
  // stored before the edit finds that the document is not an object, just as with an index out of
  // bounds.
  EXPECT_EQ(stored_song(library_, legacy_not_object).original_chords_json, "[]");
  EXPECT_EQ(stored_song(library_, legacy_not_object).analysis_json, "[1]");

  // The reader's own words follow the prefix.
  for (const auto& [command, args, prefix] :
       {std::tuple{"revert_chord", revert(broken_snapshot), "parse original_chords_json: "},
        std::tuple{"restore_original_chords", json{{"songId", broken_snapshot}}, "parse original_chords_json: "},
        std::tuple{"update_chord", update(broken_document), "parse analysis_json: "},
        std::tuple{"revert_chord", revert(broken_document), "parse analysis_json: "}}) {
    // The rest of the text is the JSON parser's and may change with the library, so only the
    // prefix is compared.
    const auto error = text_or_none(library_.run(command, args));
    ASSERT_TRUE(error) << command;
    EXPECT_THAT(*error, ::testing::StartsWith(prefix)) << command;
    // Makes sure that the reason is there too, and not the prefix alone.
    EXPECT_GT(error->size(), std::string(prefix).size()) << command;
  }
}

TEST(ChordEditingLibrary, WithoutALibraryFileEveryCommandRefusesLogsOnceAndCreatesNothing) {
  // The commands for the count-in and the pitch are here as well, as they refuse in the same way
  // when there is no library file.
  const struct {
    std::string command;
    json args;
  } cases[] = {
      {"update_chord", {{"songId", 1}, {"chordIndex", 0}, {"root", "A"}, {"quality", ""}}},
      {"revert_chord", {{"songId", 1}, {"chordIndex", 0}}},
      {"restore_original_chords", {{"songId", 1}}},
      {"save_count_in", {{"songId", 1}, {"bars", 2}}},
      {"save_pitch", {{"songId", 1}, {"semitones", 2}}},
  };
  for (const auto& c : cases) {
    // No song is added, so the data folder has no library file when the command runs.
    LibraryFixture library;
    log::ScopedCapture capture;
    EXPECT_EQ(text_or_none(library.run(c.command, c.args)), "library db not found") << c.command;
    // Opening a database often creates its file. The command must not do that, or the next call
    // would find an empty library and answer with another error.
    EXPECT_FALSE(std::filesystem::exists(library.data_dir().library_db())) << c.command;
    // The record has the same text as the reply, so the one can be found from the other.
    const auto logged = capture.find("library db not found");
    ASSERT_TRUE(logged) << c.command;
    EXPECT_EQ(logged->level, log::Level::Error);
    EXPECT_EQ(logged->target, kAnalysisTarget);
  }
}

}  // namespace
}  // namespace kivo::app
