/*
 * Checks the way from the stored analysis text to the JSON that answers the page. Raw parsing
 * turns the text into beat and chord lists, chord labels are split into root and quality,
 * parse_song_analysis joins these with the song's row and re-cuts the chords at the beats, and the
 * writers turn the result into JSON. The first tests pass text and values directly; those on the
 * ParseSongAnalysis fixture store a song first and then read it through an opened library. Two
 * chord shapes must be kept apart: stored chords have start, end and chord, while the page's have
 * start_sec, end_sec, root and quality.
 */
#include "kivo/app/song_analysis.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kivo/theory/chord_alignment.hpp"
#include "library_fixture.hpp"

namespace kivo::app {
namespace {

using Json = nlohmann::json;

// An absent list reads as empty, but a list that is present must be an array: null is refused. A
// repeated member is an error where its value is read and is ignored inside members that are
// skipped.
TEST(RawAnalysis, ReadsTheListsAndRefusesWhatIsNotOne) {
  struct Case {
    const char* text;
    std::optional<RawAnalysis> expected;  // none: an error containing `error`
    const char* error = "";
  };
  // In the second case the integer 1 is read as 1.0, bpm and confidence are dropped, and the
  // doubled "x" inside key does no harm. In the last case "chords" within the unknown "x" is not
  // taken for the real list, so its doubled start is not reported either.
  const Case cases[] = {
      {"{}", RawAnalysis{}},
      {R"({"bpm":120.0,"beat_times":[0.5,1],"downbeat_times":[],"key":{"primary":"C major","x":1,"x":2},
           "chords":[{"start":0,"end":1.5,"chord":"Am","confidence":0.9}]})",
       RawAnalysis{{0.5, 1.0}, {{0.0, 1.5, "Am"}}, {}}},
      {"null", std::nullopt, "invalid type: null, expected struct RawAnalysis"},
      {"[]", std::nullopt, "invalid type: sequence, expected struct RawAnalysis"},
      {"nope", std::nullopt, "syntax error"},
      {"", std::nullopt, "syntax error"},
      {R"({"beat_times":null})", std::nullopt, "invalid type: null, expected a sequence"},
      {R"({"chords":{}})", std::nullopt, "invalid type: map, expected a sequence"},
      {R"({"beat_times":[1,"2"]})", std::nullopt, "invalid type: string, expected f64"},
      {R"({"chords":[{"end":1,"chord":"C"}]})", std::nullopt, "missing field `start`"},
      {R"({"chords":[{"start":0,"end":1,"chord":7}]})", std::nullopt, "invalid type: integer, expected a string"},
      {R"({"chords":[{"start":0,"start":0,"end":1,"chord":"C"}]})", std::nullopt, "duplicate field `start`"},
      {R"({"beat_times":[],"beat_times":[1]})", std::nullopt, "duplicate field `beat_times`"},
      {R"({"chords":[],"x":{"chords":[{"start":0,"start":1}]}})", RawAnalysis{}},
  };
  // Errors are matched by a part of their text, since the parser may add more around it, such as a
  // position.
  for (const auto& c : cases) {
    const auto parsed = parse_raw_analysis(c.text);
    if (c.expected) {
      ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
      EXPECT_EQ(*parsed, *c.expected) << c.text;
    } else {
      ASSERT_FALSE(parsed.has_value()) << c.text;
      EXPECT_NE(parsed.error().find(c.error), std::string::npos) << c.text << ": " << parsed.error();
    }
  }
}

// The same chord rules apply to a bare array, the form in which the originally detected chords are
// stored. An object is refused here, where parse_raw_analysis requires one.
TEST(RawAnalysis, ChordListTextIsAnArrayOfChords) {
  EXPECT_EQ(parse_raw_chords(R"([{"start":1,"end":2,"chord":"N"}])"), (std::vector<RawChord>{{1.0, 2.0, "N"}}));
  EXPECT_EQ(parse_raw_chords("[]"), std::vector<RawChord>{});
  EXPECT_FALSE(parse_raw_chords("{}").has_value());
  EXPECT_EQ(parse_raw_chords(R"([{"start":1,"end":2,"chord":"N","chord":"C"}])").error(), "duplicate field `chord`");
}

// A root is a capital letter from A to G with an optional # or b, and the rest is the quality:
// "Gbmaj7" gives "Gb" and "maj7". A label that does not begin so is kept whole as the root with an
// empty quality, as with "N", "am" and "Hm".
TEST(ChordDto, LabelSplitsIntoRootAndQuality) {
  struct Case {
    const char* label;
    const char* root;
    const char* quality;
  };
  const Case cases[] = {
      {"F#m7", "F#", "m7"}, {"Bb", "Bb", ""}, {"Am", "A", "m"},       {"C", "C", ""}, {"Gbmaj7", "Gb", "maj7"},
      {"N", "N", ""},       {"NC", "NC", ""}, {"X", "X", ""},         {"", "", ""},   {"Hm", "Hm", ""},
      {"am", "am", ""},     {"E#", "E#", ""}, {"Dsus4", "D", "sus4"},
  };
  for (const auto& c : cases) {
    const theory::ChordEvent event{c.label, 1.0, 2.0};
    const auto dtos = chord_events_to_dtos(std::span(&event, 1));
    ASSERT_EQ(dtos.size(), 1u);
    // An event carries no confidence, so the field stays empty.
    EXPECT_EQ(dtos[0], (ChordDto{1.0, 2.0, c.root, c.quality, std::nullopt})) << c.label;
  }
}

// Confidence may be missing when read but is written back as an explicit null. Unknown members
// such as "extra" are dropped, and integers are accepted as seconds.
TEST(ChordDto, ReadFromThePageAndWrittenBack) {
  const auto read =
      chord_dto_from_json(Json::parse(R"({"start_sec":1,"end_sec":2.5,"root":"A","quality":"m","extra":true})"));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, (ChordDto{1.0, 2.5, "A", "m", std::nullopt}));
  EXPECT_EQ(chord_dto_json(*read), Json::parse(R"({"start_sec":1.0,"end_sec":2.5,"root":"A","quality":"m",
                                                   "confidence":null})"));
  EXPECT_EQ(chord_dto_from_json(Json::parse(R"({"start_sec":1,"end_sec":2,"root":"A","quality":"","confidence":0.5})"))
                ->confidence,
            0.5);

  // Confidence is optional, yet when it is present it must be a number; text there is refused like
  // in any other numeric field.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"end_sec":2,"root":"A","quality":"m"})", "missing field `start_sec`"},
      {R"({"start_sec":"1","end_sec":2,"root":"A","quality":"m"})", "invalid type: string, expected f64"},
      {R"({"start_sec":1,"end_sec":2,"root":"A"})", "missing field `quality`"},
      {R"({"start_sec":1,"end_sec":2,"root":"A","quality":"m","confidence":"high"})",
       "invalid type: string, expected f64"},
      {"[]", "invalid type: sequence, expected struct ChordDto"},
  };
  for (const auto& [text, error] : refused) {
    EXPECT_EQ(chord_dto_from_json(Json::parse(text)).error(), error) << text;
  }
  // The error of a list names the bad entry by its index from zero: the second chord has a start
  // but no end, hence "chord 1".
  const auto list = Json::parse(R"([{"start_sec":0,"end_sec":1,"root":"C","quality":""},{"start_sec":1}])");
  EXPECT_EQ(chord_dtos_from_json(list).error(), "chord 1: missing field `end_sec`");
  EXPECT_EQ(chord_dtos_from_json(Json::object()).error(), "invalid type: map, expected a sequence");
}

// JSON has no NaN or infinity, so both are written as null. Within beat_times the null keeps its
// place, so the positions of the other beats do not shift.
TEST(SongAnalysisJson, MembersNullsAndReplacedBytes) {
  // The byte e9 on its own is not valid UTF-8, so the title comes out with the replacement
  // character U+FFFD in its place.
  SongAnalysis analysis{.title = "Caf\xe9",
                        .bpm = std::numeric_limits<double>::quiet_NaN(),
                        .duration_sec = 61.25,
                        .chords = {{0.0, 1.0, "C", "", std::nullopt}},
                        .beat_times = {0.5, std::numeric_limits<double>::infinity()},
                        .count_in_bars = 2,
                        .has_original_chords = true,
                        .pitch_semitones = -3,
                        .original_chords = std::vector<ChordDto>{{0.0, 1.0, "A", "m", std::nullopt}}};
  EXPECT_EQ(song_analysis_json(analysis), Json::parse(R"({
      "title":"Caf\ufffd","key":null,"key_root_pc":null,"key_scale":null,"key_confidence":null,"bpm":null,
      "duration_sec":61.25,"chords":[{"start_sec":0.0,"end_sec":1.0,"root":"C","quality":"","confidence":null}],
      "beat_times":[0.5,null],"downbeat_times":[],"count_in_bars":2,"has_original_chords":true,
      "pitch_semitones":-3,
      "original_chords":[{"start_sec":0.0,"end_sec":1.0,"root":"A","quality":"m","confidence":null}]})"));
  analysis.original_chords.reset();
  // The member must be there and be null, not left out: at() throws when the name is missing.
  EXPECT_EQ(song_analysis_json(analysis).at("original_chords"), nullptr);
  // Paths get the same treatment as titles: the stray ff byte becomes U+FFFD, so the reply can
  // still be written as JSON.
  EXPECT_EQ(stem_paths_json(StemPaths{"/k/cache/a/vocals.flac", "/k/\xff/instrumental.flac", std::nullopt}),
            Json::parse(R"({"vocals":"/k/cache/a/vocals.flac","instrumental":"/k/\ufffd/instrumental.flac",
                            "duration_sec":null})"));
}

// The test framework makes a new fixture object for each test, so songs added in one test are not
// seen by another.
class ParseSongAnalysis : public ::testing::Test {
 protected:
  LibraryFixture library_;
};

// Compares the whole struct with one in which just the title and duration are set, so any other
// member that is not at its default fails the test. A missing analysis row is therefore a normal
// answer, not an error.
TEST_F(ParseSongAnalysis, SongWithoutAnalysisRowHasNullsZerosAndEmptyLists) {
  const auto id = library_.add_song({.title = "Blue in Green", .status = "analyzing", .duration_seconds = 200.5});
  auto db = library_.open();
  EXPECT_EQ(parse_song_analysis(db, id), (SongAnalysis{.title = "Blue in Green", .duration_sec = 200.5}));
}

TEST_F(ParseSongAnalysis, ChordsAreTheStoredChordsRecutAtTheBeats) {
  const std::string document = R"({"bpm":120.0,"beat_times":[0.0,0.5,1.0,1.5,2.0],"downbeat_times":[0.0],
      "chords":[{"start":0.0,"end":0.7,"chord":"F#m7"},{"start":0.7,"end":2.0,"chord":"X"}]})";
  const auto id = library_.add_song({.analysis = db::AnalysisUpdate{.key_primary = "A major",
                                                                    .key_root_pc = 9,
                                                                    .key_scale = "major",
                                                                    .key_confidence = 81.5,
                                                                    .bpm = 120.0,
                                                                    .analysis_json = document,
                                                                    .count_in_bars = 2,
                                                                    .original_chords_json = "[]",
                                                                    .pitch_semitones = -2}});
  // The chords of the document above written out by hand, so that the alignment can be called on
  // them directly.
  const std::vector<theory::ChordEvent> stored = {{"F#m7", 0.0, 0.7}, {"X", 0.7, 2.0}};
  const std::vector<double> beats = {0.0, 0.5, 1.0, 1.5, 2.0};
  auto db = library_.open();
  const auto analysis = parse_song_analysis(db, id);
  ASSERT_TRUE(analysis.has_value()) << analysis.error();
  EXPECT_EQ(analysis->chords, chord_events_to_dtos(theory::align_chords_to_beats(stored, beats)));
  // States the result in plain numbers as well; the comparison above would still pass if the
  // alignment itself changed.
  EXPECT_EQ(analysis->chords, (std::vector<ChordDto>{{0.0, 0.5, "F#", "m7", {}}, {0.5, 2.0, "X", "", {}}}));
  EXPECT_EQ(analysis->beat_times, beats);
  EXPECT_EQ(analysis->downbeat_times, std::vector<double>{0.0});
  EXPECT_EQ(analysis->key, "A major");
  EXPECT_EQ(analysis->key_root_pc, 9);
  EXPECT_EQ(analysis->key_scale, "major");
  EXPECT_EQ(analysis->key_confidence, 81.5);
  EXPECT_EQ(analysis->bpm, 120.0);
  EXPECT_EQ(analysis->count_in_bars, 2);
  // The kept list is "[]", which still counts as having original chords.
  EXPECT_TRUE(analysis->has_original_chords);
  EXPECT_EQ(analysis->pitch_semitones, -2);
}

// The flag tells whether a text is kept, not whether it can be read. In the last case the flag is
// true while the list is absent, and the song's own chords are still returned, so code using the
// list must not rely on the flag alone.
TEST_F(ParseSongAnalysis, TheKeptDetectedChordsComeRecutAtTheBeatsOrNotAtAll) {
  const std::string document = R"({"beat_times":[0.0,0.5,1.0,1.5,2.0],
      "chords":[{"start":0.0,"end":1.0,"chord":"Dm"},{"start":1.0,"end":2.0,"chord":"G7"}]})";
  struct Case {
    const char* name;
    std::optional<std::string> kept;
    std::optional<std::vector<ChordDto>> original;
  };
  // The kept list is re-cut at the beats of the current document: its change at 0.7 moves to 0.5.
  // An empty kept list stays an empty list and is not turned into an absent one.
  const Case cases[] = {
      {"none kept", std::nullopt, std::nullopt},
      {"kept, re-cut like the chords", R"([{"start":0.0,"end":0.7,"chord":"Am"},{"start":0.7,"end":2.0,"chord":"G7"}])",
       std::vector<ChordDto>{{0.0, 0.5, "A", "m", {}}, {0.5, 2.0, "G", "7", {}}}},
      {"an empty list", "[]", std::vector<ChordDto>{}},
      {"unreadable: the reply stands without it", R"([{"start":0.0}])", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto id =
        library_.add_song({.analysis = db::AnalysisUpdate{.analysis_json = document, .original_chords_json = c.kept}});
    auto db = library_.open();
    const auto analysis = parse_song_analysis(db, id);
    ASSERT_TRUE(analysis.has_value()) << c.name << ": " << analysis.error();
    EXPECT_EQ(analysis->original_chords, c.original) << c.name;
    EXPECT_EQ(analysis->has_original_chords, c.kept.has_value()) << c.name;
    EXPECT_EQ(analysis->chords, (std::vector<ChordDto>{{0.0, 1.0, "D", "m", {}}, {1.0, 2.0, "G", "7", {}}})) << c.name;
  }
}

TEST_F(ParseSongAnalysis, StoredDocumentsAndMissingSongs) {
  struct Case {
    const char* document;
    const char* error;  // empty: read, with these chords
    std::vector<ChordDto> chords = {};
  };
  const Case cases[] = {
      {"{}", ""},
      {R"({"beat_times":[1.0],"chords":[{"start":0.7,"end":0.2,"chord":"Cm"},{"start":0,"end":0.7,"chord":"N"}]})",
       "",
       {{0.7, 0.2, "C", "m", {}}, {0.0, 0.7, "N", "", {}}}},
      {"null", "parse analysis_json: invalid type: null, expected struct RawAnalysis"},
      {"nope", "parse analysis_json: parse error at line 1, column 2"},
      {R"({"chords":[{"end":1,"chord":"C"}]})", "parse analysis_json: missing field `start`"},
  };
  for (const auto& c : cases) {
    const auto id = library_.add_song({.analysis = db::AnalysisUpdate{.analysis_json = c.document}});
    auto db = library_.open();
    const auto analysis = parse_song_analysis(db, id);
    if (std::string_view(c.error).empty()) {
      ASSERT_TRUE(analysis.has_value()) << c.document << ": " << analysis.error();
      EXPECT_EQ(analysis->chords, c.chords) << c.document;
    } else {
      ASSERT_FALSE(analysis.has_value()) << c.document;
      // Only the beginning is compared, because for malformed text the parser's own explanation
      // follows the position.
      EXPECT_TRUE(analysis.error().starts_with(c.error)) << analysis.error();
    }
  }
  auto db = library_.open();
  EXPECT_EQ(parse_song_analysis(db, 4242).error(), "song 4242 not found");
  // The reply writer hands an error on unchanged, so the page sees the same text that the parser
  // gave.
  EXPECT_EQ(write_song_analysis_reply(parse_song_analysis(db, 4242)).error(), "song 4242 not found");
}

}  // namespace
}  // namespace kivo::app
