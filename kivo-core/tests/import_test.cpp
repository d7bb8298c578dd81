/*
 * Runs song imports against a real temporary library with a fake analysis, and checks the row, the
 * cache files and the refusals. Library supplies the database and cache root, FakeRun supplies the
 * analysis answer, and Library::import joins them in one call of import_song_with_run. The tests
 * pin down the order of an import: song row, "original.flac", analysis, stems, metadata, beat
 * chroma, and the analysis columns last. FakeRun::during looks at the half-done state from inside
 * the run, and the last test uses it to hold one import open while a second one is tried.
 */
#include "kivo/core/import.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio_fixtures.hpp"
#include "kivo/core/analysis_document.hpp"
#include "kivo/core/audio_decode.hpp"
#include "kivo/core/cache_files.hpp"
#include "kivo/core/song_claims.hpp"
#include "kivo/db/songs.hpp"
#include "kivo/testing/paths.hpp"
#include "run_command.hpp"

namespace kivo::core {
namespace {

namespace fs = std::filesystem;
namespace status = db::song_status;
using RunResult = std::expected<std::pair<PipelineResult, analysis::Stems>, PipelineError>;

// One 16-bit step. Rounding uses up to half of it, and the rest leaves room for a read-back that
// divides by 32768 instead of 32767, which shifts a sample at half scale by up to another half
// step.
constexpr double kFlacStep = 1.0 / 32767.0;

// A song hash of the valid form, distinct per number.
std::string song_hash(int number) { return fmt::format("{:064x}", number); }

// 440 Hz at half scale on the left, 220 Hz at quarter scale on the right, 44,100 Hz.
StereoAudio<double> tone(std::size_t left_frames, std::size_t right_frames) {
  // Pitch and level differ between the channels, so a swap is visible, and the two lengths are
  // separate so that tests can make one channel shorter.
  return {test::sine(440.0, 44100, left_frames, 0.5), test::sine(220.0, 44100, right_frames, 0.25), 44100};
}

// Derives four distinct signals from the song, so that a stem written to the wrong file or channel
// fails the comparison in expect_flac. The factors never exceed 1 in size, so nothing that tone()
// makes is clipped. Each channel has its own loop because their lengths may differ.
analysis::Stems stems_of(const StereoAudio<double>& audio) {
  analysis::Stems stems;
  for (const double sample : audio.left) {
    stems.vocals_left.push_back(0.5 * sample);
    stems.instrumental_left.push_back(-sample);
  }
  for (const double sample : audio.right) {
    stems.vocals_right.push_back(-0.5 * sample);
    stems.instrumental_right.push_back(sample);
  }
  return stems;
}

// A fixed analysis with known values for the stored columns. The beats are 0.6 s apart, which
// matches 60 / 100 bpm. The first key candidate is the one whose pitch class 9, scale "Minor" and
// confidence 100 must reach the row; the second one is there to be passed over.
PipelineResult full_result() {
  PipelineResult result;
  result.bpm = 100.0;
  for (int i = 0; i < 4; ++i) result.beat_times.push_back(0.6 * i);
  result.chords = {{"Am", 0.0, 1.2}, {"F", 1.2, 2.0}};
  result.key.results = {{"A", 9, "Minor", 0.8, 0.7, 0.6, 0.5, 100.0, "Minor"},
                        {"C", 0, "Major", 0.7, 0.6, 0.5, 0.4, 87.5, "Major"}};
  result.key.primary = "A (Minor) — 100%";
  result.key.relatives = {{"C", "Major"}};
  result.beat_chroma = {{1.0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1.0, 0, 0}};
  result.stage_timings = {{"separating", 1.5}, {"beats", 0.25}, {"chords", 0.5}, {"key", 0.125}};
  return result;
}

// A stand-in for the analysis run: counts its calls, runs `during` (if any) while the import
// waits for it, and answers with `answer` (a full result with stems made from the song when
// none is given).
struct FakeRun {
  // Set this to make the run fail or to return a special result. It is copied for each call, so
  // one FakeRun can answer several times.
  std::optional<RunResult> answer;
  // Called on the thread that runs the import, before the answer is made, so whatever it waits for
  // holds up the import too.
  std::function<void()> during;
  // Zero after an import proves that it ended before the analysis, or took the short cut.
  int calls = 0;

  // The returned function keeps a pointer to this object, so the FakeRun must outlive the import
  // that uses it, and changes to `answer` or `during` still take effect after run() was called.
  PipelineRun run() {
    return [this](std::span<const double> left, std::span<const double> right, std::uint32_t sample_rate, ProgressSink&,
                  const CancelFlag&) -> RunResult {
      ++calls;
      if (during) during();
      if (answer) return *answer;
      // The spans only borrow the song's samples, so they are copied into a StereoAudio that
      // stems_of can take.
      StereoAudio<double> audio{{left.begin(), left.end()}, {right.begin(), right.end()}, sample_rate};
      return std::pair{full_result(), stems_of(audio)};
    };
  }
};

// A data directory with an open library and its cache root.
struct Library {
  // Must stay the first member: the cache root and the database are initialized from it in order
  // of declaration, and it is destroyed after them.
  kivo::testing::TempDir dir;
  // Only a path. The folder is not created here, so finding it later means that the import made
  // it.
  fs::path cache_root = dir / "cache";
  db::Database db = open_library();

  // Opens a new connection on each call, which lets a second thread work on the same library file
  // with its own one.
  db::Database open_library() const { return *db::open_database(dir / "library.db"); }
  fs::path song_dir(const std::string& hash) const { return cache_root / hash; }

  // Reads the row afresh from the database. The result has two levels, a failed query and a
  // missing row, and both count as a test failure here.
  db::SongRecord song(const std::string& hash) {
    auto found = db::find_song_by_hash(db, hash);
    EXPECT_TRUE(found && *found);
    // EXPECT does not leave the function, and ASSERT cannot be used where a value is returned, so
    // a missing row yields an empty record and the test goes on.
    return found && *found ? **found : db::SongRecord{};
  }

  std::size_t kSongCount() { return db::query_all_songs(db)->size(); }

  // Runs a whole import on the calling thread. Tests that do not care about title and source path
  // get the defaults.
  std::expected<db::SongRecord, ImportError> import(const std::string& hash, const StereoAudio<double>& audio,
                                                    FakeRun& fake, const CancelFlag& cancel,
                                                    std::string_view title = "Song",
                                                    std::optional<std::string_view> source_path = "/music/song.wav") {
    return import_song_with_run(db, fake.run(), hash, title, source_path, audio, cache_root, cancel);
  }
};

bool is_decimal(const std::string& text) {
  // The time stamps depend on the clock, so only their form can be checked. The empty text needs
  // its own test because a search for a non-digit finds nothing in it.
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Expects the file to be as long as the shorter channel. An ASSERT in here ends only this helper,
// and the calling test continues with its next line.
void expect_flac(const fs::path& path, std::span<const double> left, std::span<const double> right) {
  const auto decoded = load_audio_f64(path);
  ASSERT_TRUE(decoded) << path << ": " << decoded.error();
  EXPECT_EQ(decoded->sample_rate, 44100u);
  const auto frames = std::min(left.size(), right.size());
  ASSERT_EQ(decoded->left.size(), frames);
  // Every 97th frame is enough to notice shifted, swapped or wrongly scaled audio; for 88200
  // frames that makes 910 comparisons per channel.
  for (std::size_t i = 0; i < frames; i += 97) {
    ASSERT_NEAR(decoded->left[i], left[i], kFlacStep) << path << " frame " << i;
    ASSERT_NEAR(decoded->right[i], right[i], kFlacStep) << path << " frame " << i;
  }
}

TEST(ImportSong, NewSongEndsReadyWithItsRowAnalysisAndFiveFiles) {
  Library library;
  const auto hash = song_hash(1);
  const auto audio = tone(88200, 88200);
  const auto dir = library.song_dir(hash);
  CancelFlag cancel{false};
  const CancelFlag* cancel_seen = nullptr;
  FakeRun fake;
  // These checks run in the middle of the import, where the intermediate status and the order of
  // the files can still be seen.
  fake.during = [&] {
    // The analysis runs with the status "analyzing", after "original.flac" and before the stems.
    EXPECT_EQ(library.song(hash).status, status::kAnalyzing);
    EXPECT_TRUE(fs::exists(dir / "original.flac"));
    EXPECT_FALSE(fs::exists(dir / "vocals.flac"));
  };
  auto run = fake.run();
  // FakeRun ignores the cancel flag, so this wrapper notes its address before passing the call on.
  const PipelineRun watching = [&](std::span<const double> left, std::span<const double> right, std::uint32_t rate,
                                   ProgressSink& progress, const CancelFlag& flag) {
    cancel_seen = &flag;
    return run(left, right, rate, progress, flag);
  };

  const auto song =
      import_song_with_run(library.db, watching, hash, "Song", "/music/song.wav", audio, library.cache_root, cancel);
  ASSERT_TRUE(song) << song.error().text();
  EXPECT_EQ(fake.calls, 1);
  // The addresses are compared, not the values: a copy of the flag would never notice a cancel
  // that is set later.
  EXPECT_EQ(cancel_seen, &cancel);
  // The returned record must match what a fresh query finds, so callers need not read the row
  // again.
  EXPECT_EQ(*song, library.song(hash));

  const auto result = full_result();
  EXPECT_GT(song->id, 0);
  EXPECT_EQ(song->hash, hash);
  EXPECT_EQ(song->title, "Song");
  EXPECT_EQ(song->source_type, "local");
  EXPECT_EQ(song->source_path, "/music/song.wav");
  EXPECT_EQ(song->source_url, std::nullopt);
  // 88200 frames at 44100 Hz.
  EXPECT_EQ(song->duration_seconds, 2.0);
  EXPECT_EQ(song->status, status::kReady);
  EXPECT_EQ(song->error_message, std::nullopt);
  EXPECT_TRUE(is_decimal(song->imported_at)) << song->imported_at;
  EXPECT_EQ(song->key_primary, "A (Minor) — 100%");
  // Root, scale and confidence come from the first key candidate.
  EXPECT_EQ(song->key_root_pc, 9);
  EXPECT_EQ(song->key_scale, "Minor");
  EXPECT_EQ(song->key_confidence, 100.0);
  EXPECT_EQ(song->bpm, 100.0);
  ASSERT_TRUE(song->analyzed_at);
  EXPECT_TRUE(is_decimal(*song->analyzed_at)) << *song->analyzed_at;
  EXPECT_EQ(song->analysis_json, analysis_to_json(result));
  EXPECT_EQ(song->original_chords_json, chords_to_json(result.chords));
  EXPECT_EQ(song->user_chords_json, std::nullopt);
  EXPECT_EQ(song->count_in_bars, 0);
  EXPECT_EQ(song->pitch_semitones, 0);

  const auto stems = stems_of(audio);
  expect_flac(dir / "original.flac", audio.left, audio.right);
  expect_flac(dir / "vocals.flac", stems.vocals_left, stems.vocals_right);
  expect_flac(dir / "instrumental.flac", stems.instrumental_left, stems.instrumental_right);
  // The compressed file holds the same text as the database column, byte for byte.
  EXPECT_EQ(test::command_output("gzip -dc < " + test::shell_quoted(dir / "metadata.json.gz")), song->analysis_json);
  // Equal only if the read succeeded, the file exists and its rows match.
  EXPECT_EQ(read_beat_chroma(dir), result.beat_chroma);
}

TEST(ImportSong, ReadySongIsReturnedUnchangedWithoutAnyRunOrWrite) {
  Library library;
  const auto hash = song_hash(2);
  const auto audio = tone(4410, 4410);
  CancelFlag cancel{false};
  FakeRun first;
  const auto imported = library.import(hash, audio, first, cancel);
  ASSERT_TRUE(imported);
  // With the folder gone, any file written by the second import would bring it back, which the
  // last check of this test would notice.
  fs::remove_all(library.song_dir(hash));

  // Even while another job holds the song: the short cut writes nothing.
  const auto other_job = claim_song(hash);
  ASSERT_TRUE(other_job);
  FakeRun second;
  // Audio, title and path all differ from the first import, so overwriting any stored value would
  // show in the comparisons below.
  const auto again = library.import(hash, tone(8820, 8820), second, cancel, "Another title", "/elsewhere.mp3");
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(second.calls, 0);
  EXPECT_EQ(*again, *imported);
  EXPECT_EQ(library.song(hash), *imported);
  EXPECT_FALSE(fs::exists(library.song_dir(hash)));
}

TEST(ImportSong, SongInErrorReusesItsRowAndKeepsItsOwnValues) {
  Library library;
  const auto hash = song_hash(3);
  {
    // The lock lives in its own block, so it is given back before the import uses the same
    // database.
    auto connection = library.db.lock();
    const db::Value song[] = {hash};
    ASSERT_TRUE(connection.execute(
        "INSERT INTO songs (id, hash, title, source_type, source_path, duration_seconds, status, error_message, "
        "imported_at) VALUES (42, ?1, 'Old title', 'local', '/old.wav', 3.5, 'error', 'old failure', '1000')",
        song));
    // Holds both detected values, which the import has to replace, and the user's own settings,
    // which it has to keep.
    ASSERT_TRUE(connection.execute(
        "INSERT INTO analysis (song_id, key_primary, user_chords_json, count_in_bars, pitch_semitones) "
        "VALUES (42, 'old key', '[]', 2, -3)"));
  }
  CancelFlag cancel{false};
  FakeRun fake;
  fake.during = [&] {
    const auto during = library.song(hash);
    EXPECT_EQ(during.status, status::kAnalyzing);
    // The old failure text is already cleared while the new analysis runs, not just at its end.
    EXPECT_EQ(during.error_message, std::nullopt);
  };

  const auto song = library.import(hash, tone(44100, 44100), fake, cancel, "New title", "/new.wav");
  ASSERT_TRUE(song) << song.error().text();
  EXPECT_EQ(library.kSongCount(), 1u);
  // The same id and a count of one show that the row was updated in place. A new id would cut the
  // link to the analysis row that holds the user's settings.
  EXPECT_EQ(song->id, 42);
  EXPECT_EQ(song->title, "Old title");
  EXPECT_EQ(song->source_path, "/old.wav");
  // The new audio lasts 1.0 s, so 3.5 can only be the value stored before.
  EXPECT_EQ(song->duration_seconds, 3.5);
  EXPECT_EQ(song->imported_at, "1000");
  EXPECT_EQ(song->status, status::kReady);
  EXPECT_EQ(song->error_message, std::nullopt);
  // The new analysis replaces the detected fields; the user's own stay.
  EXPECT_EQ(song->key_primary, "A (Minor) — 100%");
  EXPECT_EQ(song->user_chords_json, "[]");
  EXPECT_EQ(song->count_in_bars, 2);
  EXPECT_EQ(song->pitch_semitones, -3);
}

TEST(ImportSong, CancelBeforeTheCallStopsAfterTheOriginalFile) {
  Library library;
  const auto hash = song_hash(4);
  // Already set before the import starts. The row and the original file are still written, and the
  // flag takes effect before the analysis is called.
  CancelFlag cancel{true};
  FakeRun fake;

  const auto song = library.import(hash, tone(4410, 4410), fake, cancel);
  ASSERT_FALSE(song);
  EXPECT_TRUE(song.error().is_cancelled());
  EXPECT_EQ(song.error().text(), "pipeline cancelled");
  EXPECT_EQ(fake.calls, 0);
  const auto row = library.song(hash);
  // A cancelled import is not an error: the row stays at the step it had reached and gets no
  // message.
  EXPECT_EQ(row.status, status::kSeparating);
  EXPECT_EQ(row.error_message, std::nullopt);
  EXPECT_TRUE(fs::exists(library.song_dir(hash) / "original.flac"));
  EXPECT_FALSE(fs::exists(library.song_dir(hash) / "vocals.flac"));
}

TEST(ImportSong, FailedOrCancelledRunLeavesTheOriginalFileAndItsStatus) {
  struct Case {
    const char* name;
    PipelineError error;
    std::string_view status;
    std::optional<std::string> error_message;
  };
  // Cancelling leaves the status that the run started with, while the other failures set "error"
  // and store the text of the pipeline error unchanged.
  const Case cases[] = {
      {"cancelled", PipelineError::cancelled(), status::kAnalyzing, std::nullopt},
      {"failed", PipelineError::other("chord recognition failed: bad model"), status::kError,
       "chord recognition failed: bad model"},
      // A new song has no status to go back to: it fails as any other song would.
      {"a model that would not load", PipelineError::model_load("Protobuf parsing failed"), status::kError,
       "Protobuf parsing failed"},
  };
  int seed = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Library library;
    const auto hash = song_hash(seed++);
    CancelFlag cancel{false};
    FakeRun fake{.answer = std::unexpected(c.error)};

    const auto song = library.import(hash, tone(4410, 4410), fake, cancel);
    ASSERT_FALSE(song);
    EXPECT_EQ(song.error().is_cancelled(), c.error.is_cancelled());
    EXPECT_EQ(song.error().text(), c.error.text());
    const auto row = library.song(hash);
    EXPECT_EQ(row.status, c.status);
    EXPECT_EQ(row.error_message, c.error_message);
    EXPECT_EQ(row.key_primary, std::nullopt);
    EXPECT_TRUE(fs::exists(library.song_dir(hash) / "original.flac"));
    // Stems and metadata are written only after a successful run, so just the original file is
    // left.
    EXPECT_FALSE(fs::exists(library.song_dir(hash) / "vocals.flac"));
    EXPECT_FALSE(fs::exists(library.song_dir(hash) / "metadata.json.gz"));
    // The song is free for the next job.
    EXPECT_TRUE(claim_song(hash));
  }
}

TEST(ImportSong, FailedFolderCreationSetsTheErrorStatusWithItsText) {
  Library library;
  // A plain file takes the place of the cache root, so no folder can be created below it.
  std::ofstream(library.cache_root) << "not a folder";
  const auto hash = song_hash(5);
  CancelFlag cancel{false};
  FakeRun fake;

  const auto song = library.import(hash, tone(4410, 4410), fake, cancel);
  ASSERT_FALSE(song);
  EXPECT_FALSE(song.error().is_cancelled());
  EXPECT_EQ(song.error().text(), "Not a directory");
  EXPECT_EQ(fake.calls, 0);
  // The row exists although no folder could be made, so it is inserted first and can carry the
  // message.
  const auto row = library.song(hash);
  EXPECT_EQ(row.status, status::kError);
  EXPECT_EQ(row.error_message, "Not a directory");
}

TEST(ImportSong, FailedWriteAfterTheRunStopsThereWithTheErrorStatus) {
  // A folder in the place of one of the files makes that write fail; the files after it and
  // the analysis row are not written.
  const std::vector<std::string> files = {"vocals.flac", "instrumental.flac", "metadata.json.gz", "beat_chroma.bin"};
  int seed = 300;
  for (std::size_t blocked = 0; blocked < files.size(); ++blocked) {
    SCOPED_TRACE(files[blocked]);
    Library library;
    const auto hash = song_hash(seed++);
    const auto dir = library.song_dir(hash);
    // The blocking folder is not empty, so neither a rename onto it nor a plain remove can clear
    // it away. This also creates the song's folder in advance, which the import has to accept.
    fs::create_directories(dir / files[blocked] / "occupied");
    CancelFlag cancel{false};
    FakeRun fake;

    const auto song = library.import(hash, tone(4410, 4410), fake, cancel);
    ASSERT_FALSE(song);
    EXPECT_FALSE(song.error().is_cancelled());
    EXPECT_FALSE(song.error().text().empty());
    const auto row = library.song(hash);
    EXPECT_EQ(row.status, status::kError);
    EXPECT_EQ(row.error_message, song.error().text());
    // The analysis columns are filled after the last file, so even a failed chroma file leaves
    // them null.
    EXPECT_EQ(row.key_primary, std::nullopt);
    for (std::size_t later = blocked + 1; later < files.size(); ++later) {
      EXPECT_FALSE(fs::exists(dir / files[later])) << files[later];
    }
    // A failed write must not leave its temporary file behind either.
    for (const auto& entry : fs::directory_iterator(dir)) {
      EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
    }
  }
}

// A model that would not load says nothing about the song: a row that was there before goes back
// to its status and message, and its files stay.
TEST(ImportSong, AModelThatWouldNotLoadPutsAnEarlierRowBackAsItWas) {
  Library library;
  const auto hash = song_hash(7);
  {
    auto connection = library.db.lock();
    const db::Value song[] = {hash};
    // The old message differs from the text of the model failure below, so the two can be told
    // apart afterwards.
    ASSERT_TRUE(connection.execute(
        "INSERT INTO songs (id, hash, title, source_type, duration_seconds, status, error_message, imported_at) "
        "VALUES (7, ?1, 'Old', 'local', 0.1, 'error', 'old failure', '1000')",
        song));
  }
  CancelFlag cancel{false};
  FakeRun fake{.answer = std::unexpected(PipelineError::model_load("Protobuf parsing failed"))};
  const auto song = library.import(hash, tone(4410, 4410), fake, cancel);
  ASSERT_FALSE(song);
  EXPECT_TRUE(song.error().is_model_load());
  const auto row = library.song(hash);
  EXPECT_EQ(row.status, status::kError);
  // The status is "error" in either case; only the message shows that the earlier state was put
  // back and not replaced by the new failure.
  EXPECT_EQ(row.error_message, "old failure");
  EXPECT_TRUE(claim_song(hash));
}

TEST(ImportSong, ResultWithoutBeatChromaOrKeyCandidateStillEndsReady) {
  Library library;
  const auto hash = song_hash(6);
  const auto audio = tone(4410, 4410);
  // Has no chords, no key candidates, no beat chroma and no tempo of its own.
  PipelineResult result;
  result.beat_times = {0.05};
  result.key.primary = "Unknown";
  CancelFlag cancel{false};
  FakeRun fake{.answer = std::pair{result, stems_of(audio)}};

  const auto song = library.import(hash, audio, fake, cancel);
  ASSERT_TRUE(song) << song.error().text();
  EXPECT_EQ(song->status, status::kReady);
  EXPECT_EQ(song->key_primary, "Unknown");
  // Without a candidate the three key columns stay null, while the primary text is stored as it
  // is.
  EXPECT_EQ(song->key_root_pc, std::nullopt);
  EXPECT_EQ(song->key_scale, std::nullopt);
  EXPECT_EQ(song->key_confidence, std::nullopt);
  // The test sets no tempo, and the row is still expected to hold 120 and not null.
  EXPECT_EQ(song->bpm, 120.0);
  EXPECT_TRUE(fs::exists(library.song_dir(hash) / "metadata.json.gz"));
  // No chroma rows means no file at all, not an empty one, and that is not a failure.
  EXPECT_FALSE(fs::exists(library.song_dir(hash) / "beat_chroma.bin"));
}

TEST(ImportSong, DurationIsTheShorterChannelOverTheRate) {
  struct Case {
    std::size_t left_frames;
    std::size_t right_frames;
    double duration;
  };
  // The second case has the shorter left channel, 22050 / 44100 = 0.5, and the third the shorter
  // right one, 33075 / 44100 = 0.75. These quotients are exact in a double, so they can be
  // compared with equality.
  const Case cases[] = {{441000, 441000, 10.0}, {22050, 44100, 0.5}, {44100, 33075, 0.75}};
  int seed = 200;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left_frames);
    Library library;
    const auto hash = song_hash(seed++);
    CancelFlag cancel{false};
    FakeRun fake;
    const auto song = library.import(hash, tone(c.left_frames, c.right_frames), fake, cancel, "Song", std::nullopt);
    ASSERT_TRUE(song) << song.error().text();
    EXPECT_EQ(song->duration_seconds, c.duration);
    EXPECT_EQ(song->source_path, std::nullopt);
  }
}

TEST(ImportSong, RefusesBadInputBeforeWritingAnything) {
  struct Case {
    std::string hash;
    std::uint32_t sample_rate;
    std::string error;
  };
  // The first hash has the right length but upper-case letters, and the second would lead out of
  // the cache root. A rate of zero would leave the duration without a divisor.
  const Case cases[] = {
      {std::string(64, 'A'), 44100, "invalid song hash"},
      {"..", 44100, "invalid song hash"},
      {song_hash(7), 0, "audio has no sample rate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hash);
    Library library;
    auto audio = tone(4410, 4410);
    audio.sample_rate = c.sample_rate;
    CancelFlag cancel{false};
    FakeRun fake;
    const auto song = library.import(c.hash, audio, fake, cancel);
    ASSERT_FALSE(song);
    EXPECT_FALSE(song.error().is_cancelled());
    EXPECT_TRUE(song.error().text().starts_with(c.error)) << song.error().text();
    EXPECT_EQ(library.kSongCount(), 0u);
    // Library only names this folder, so its absence shows that the import stopped before creating
    // anything.
    EXPECT_FALSE(fs::exists(library.cache_root));
  }
}

TEST(ImportSong, SecondImportOfASongBeingImportedIsRefusedAndWritesNothing) {
  Library library;
  const auto hash = song_hash(8);
  const auto audio = tone(4410, 4410);
  // Two latches fix the order of the threads: the first one opens when the first import is inside
  // its analysis, and the second one keeps it there until the other import has been refused.
  std::latch first_running(1);
  std::latch second_done(1);
  FakeRun first;
  first.during = [&] {
    first_running.count_down();
    second_done.wait();
  };
  // Written by the thread and read only after join(), so it needs no lock.
  std::optional<std::expected<db::SongRecord, ImportError>> first_outcome;
  std::thread first_job([&] {
    // Each job has its own connection to the library.
    auto db = library.open_library();
    CancelFlag cancel{false};
    first_outcome =
        import_song_with_run(db, first.run(), hash, "First", "/first.wav", audio, library.cache_root, cancel);
  });

  // From here on the first import holds the song and stands still, so the row cannot change
  // between the two snapshots unless the second import changes it.
  first_running.wait();
  const auto before = library.song(hash);
  CancelFlag cancel{false};
  FakeRun second;
  const auto refused = library.import(hash, audio, second, cancel, "Second", "/second.wav");
  const auto after = library.song(hash);
  second_done.count_down();
  // The assertions come after the join on purpose: a failed ASSERT returns from the test, and
  // destroying a thread that was not joined ends the whole program.
  first_job.join();

  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().is_cancelled());
  EXPECT_EQ(refused.error().text(), kSongAlreadyProcessing);
  EXPECT_EQ(second.calls, 0);
  // Title, path and status of the row are still those of the first import.
  EXPECT_EQ(after, before);
  EXPECT_EQ(after.status, status::kAnalyzing);

  ASSERT_TRUE(first_outcome);
  ASSERT_TRUE(*first_outcome) << first_outcome->error().text();
  EXPECT_EQ((*first_outcome)->title, "First");
  EXPECT_EQ((*first_outcome)->status, status::kReady);
  EXPECT_EQ(library.kSongCount(), 1u);

  // Once the first import has ended, the song is free again: a new import takes the short cut.
  FakeRun third;
  const auto again = library.import(hash, audio, third, cancel);
  ASSERT_TRUE(again);
  EXPECT_EQ(third.calls, 0);
  EXPECT_EQ(*again, **first_outcome);
}

}  // namespace
}  // namespace kivo::core
