// The files of a song folder are whole or absent: written under a temporary name and renamed,
// checked against the song's length before use, a reprocess's results staged until its row is
// written, and what a killed run left put right at the next start.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "file_io.hpp"
#include "gzip_file.hpp"
#include "kivo/core/analysis_document.hpp"
#include "kivo/core/cache_files.hpp"
#include "kivo/core/flac_writer.hpp"
#include "kivo/core/interrupted_work.hpp"
#include "kivo/core/song_status_writes.hpp"
#include "kivo/core/staged_results.hpp"
#include "kivo/core/stored_audio.hpp"
#include "kivo/db/songs.hpp"
#include "kivo/testing/paths.hpp"

namespace kivo::core {
namespace {

namespace fs = std::filesystem;
namespace status = db::song_status;

constexpr std::uint32_t kSongRate = 44100;

// A file that cannot be opened reads as an empty string, not as a failure.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces what the file held. The stream is a temporary, so it is flushed and closed before the
// function returns and the file can be read at once.
void write_file_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Noise-like audio (so the file is not mostly one frame), `seconds` long.
void write_song_audio(const fs::path& path, double seconds) {
  std::vector<double> samples(static_cast<std::size_t>(seconds * kSongRate));
  std::uint32_t state = 7;
  // The unsigned state wraps at 2^32 and is divided by 2^32, giving values from -0.5 up to but not
  // including 0.5. The fixed start makes the audio the same on each run: the first state is
  // 1025555898, so the first sample is about -0.261.
  for (double& x : samples) x = static_cast<double>(state = state * 1664525u + 1013904223u) / 4294967296.0 - 0.5;
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_TRUE(write_flac_stereo16(path, samples, samples, kSongRate));
}

// Directory order is unspecified, so the names are sorted before tests compare them with a list.
// Subfolders are listed by name but not entered, which also makes a leftover temporary file or
// staging folder show up.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

TEST(WriteReplacing, APathHoldsTheWholeNewFileOrWhatItHeldBefore) {
  kivo::testing::TempDir dir;
  const auto path = dir / "metadata.json.gz";
  write_file_text(path, "old");

  // The callback leaves a partial temporary file before it fails, so the checks below cover both
  // the untouched target and the removal of that file.
  const auto failed = file_io::write_replacing(path, [](const fs::path& temporary) -> std::expected<void, std::string> {
    write_file_text(temporary, "half of the ne");
    return std::unexpected(std::string("No space left on device"));
  });
  EXPECT_EQ(failed.error(), "No space left on device");
  EXPECT_EQ(file_bytes(path), "old");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"metadata.json.gz"});

  ASSERT_TRUE(file_io::write_replacing(path, [](const fs::path& temporary) -> std::expected<void, std::string> {
    write_file_text(temporary, "new");
    return {};
  }));
  EXPECT_EQ(file_bytes(path), "new");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"metadata.json.gz"});

  fs::create_directory(dir / "folder");
  fs::create_symlink(path, dir / "link");
  int written = 0;
  // A target that is a folder or a symbolic link is refused before the callback runs, which the
  // count of 0 proves. The link is refused even though it leads to a regular file, and it stays a
  // link.
  for (const auto& refused : {dir / "folder", dir / "link"}) {
    const auto result = file_io::write_replacing(refused, [&](const fs::path&) -> std::expected<void, std::string> {
      ++written;
      return {};
    });
    EXPECT_FALSE(result.has_value()) << refused;
  }
  EXPECT_EQ(written, 0);
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_TRUE(file_io::is_temporary_name("vocals.flac.tmp"));
  // The suffix alone does not count as a temporary name; something must stand before it.
  EXPECT_FALSE(file_io::is_temporary_name(".tmp"));
  EXPECT_FALSE(file_io::is_temporary_name("vocals.flac"));
}

TEST(WriteReplacingTogether, EndsAsIfTheFilesWereWrittenOneAfterAnother) {
  // Three files filled at once; the one that fails decides which are in place afterwards.
  struct Case {
    int failing;  // -1 for none
    std::vector<std::string> in_place;
  };
  // Files before the failing one stay, and those after it are dropped even if they were filled
  // without error: with b failing, c.flac is absent although its callback succeeds.
  const Case cases[] = {
      {-1, {"a.flac", "b.flac", "c.flac"}},
      {0, {}},
      {1, {"a.flac"}},
      {2, {"a.flac", "b.flac"}},
  };
  for (const auto& c : cases) {
    kivo::testing::TempDir dir;
    std::vector<file_io::FileToWrite> files;
    for (int i = 0; i < 3; ++i) {
      const std::string name = std::string(1, static_cast<char>('a' + i)) + ".flac";
      // i and name are captured by value because they end with each pass of the inner loop, before
      // the callbacks run. c outlives the call below, so a reference is enough.
      files.push_back({dir / name, [&c, i, name](const fs::path& temporary) -> std::expected<void, std::string> {
                         write_file_text(temporary, name);
                         // Fails after writing, so there is a temporary file to clean up.
                         if (i == c.failing) return std::unexpected("no room for " + name);
                         return {};
                       }});
    }
    const auto written = file_io::write_replacing_together(files);
    if (c.failing < 0) {
      EXPECT_TRUE(written.has_value());
    } else {
      EXPECT_EQ(written.error(), "no room for " + std::string(1, static_cast<char>('a' + c.failing)) + ".flac");
    }
    EXPECT_EQ(names_in(dir.path()), c.in_place) << "failing " << c.failing;  // no temporary file is left
    for (const auto& name : c.in_place) EXPECT_EQ(file_bytes(dir / name), name);
  }

  // A refused target refuses only itself and what comes after it.
  kivo::testing::TempDir dir;
  fs::create_directory(dir / "b.flac");
  const auto fill = [](const fs::path& temporary) -> std::expected<void, std::string> {
    write_file_text(temporary, "new");
    return {};
  };
  const file_io::FileToWrite files[] = {{dir / "a.flac", fill}, {dir / "b.flac", fill}, {dir / "c.flac", fill}};
  // b.flac is a folder, so its refusal arrives as the system's text for that. a.flac is already
  // ahead of it in order and is kept; c.flac is not.
  EXPECT_EQ(file_io::write_replacing_together(files).error(), "Is a directory");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.flac", "b.flac"}));
  EXPECT_TRUE(fs::is_directory(dir / "b.flac"));
}

TEST(CheckStoredAudio, FindsFilesCutShortOrShorterThanTheSong) {
  kivo::testing::TempDir dir;
  const auto whole = dir / "vocals.flac";
  write_song_audio(whole, 2.0);
  const auto bytes = file_bytes(whole);
  write_file_text(dir / "cut.flac", bytes.substr(0, bytes.size() / 2));
  write_file_text(dir / "header.flac", bytes.substr(0, 200));
  write_file_text(dir / "not.flac", "ID3 not a flac file at all");
  // One frame less short than kStemShortfallFrames, which puts this stem just inside the shortfall
  // that is still accepted for a 2.0 s song.
  const std::vector<double> short_stem(2 * kSongRate - kStemShortfallFrames + 1, 0.0);
  ASSERT_TRUE(write_flac_stereo16(dir / "stem.flac", short_stem, short_stem, kSongRate));

  struct Case {
    fs::path file;
    std::optional<double> duration;
    std::string error;  // the failure's text, or its start; empty: whole
  };
  // With no duration given, only the wholeness of the file is checked. The same whole file passes
  // at 2.0 s and fails at 33.5 s, so the length is judged against the song and not the file alone.
  const Case cases[] = {
      {whole, 2.0, ""},
      {whole, std::nullopt, ""},
      {dir / "stem.flac", 2.0, ""},  // a mask separator's stem: up to a block short
      {whole, 33.5, "vocals.flac holds 2.0 s of the song's 33.5 s"},
      {dir / "cut.flac", 2.0, "cut.flac ends before its last frame"},
      {dir / "header.flac", 2.0, "header.flac ends before its last frame"},
      {dir / "not.flac", 2.0, "not.flac is not a FLAC file we can read: "},
      {dir / "gone.flac", 2.0, "gone.flac is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    const auto checked = check_stored_audio(c.file, c.duration);
    if (c.error.empty()) {
      EXPECT_TRUE(checked.has_value()) << checked.error();
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_TRUE(checked.error().starts_with(c.error)) << checked.error();
    }
  }
  // Tests the length rule without a file: 4.9 * 44100 = 216090 frames are turned back into seconds
  // for the message.
  EXPECT_EQ(check_audio_length("original.flac", 4.9 * kSongRate, kSongRate, 201.0).error(),
            "original.flac holds 4.9 s of the song's 201.0 s");
}

// A song folder with whole files of `seconds` and the document its row holds.
struct SongFolder {
  // Must stay the first member: folder is initialised from its path, and members are initialised
  // in the order they are declared.
  kivo::testing::TempDir dir;
  CacheDir folder = *CacheDir::of_song(dir.path(), std::string(64, 'a'));
  std::string document = R"({"bpm":120.0})";

  explicit SongFolder(double seconds = 1.0) {
    // A constructor cannot use ASSERT, which returns from the function, so failures in this setup
    // are reported with EXPECT and construction goes on.
    for (const auto& file : {folder.original_flac(), folder.vocals_flac(), folder.instrumental_flac()}) {
      write_song_audio(file, seconds);
    }
    EXPECT_TRUE(write_cache_metadata(folder.path(), document));
    // One row is stored so that a later empty staged matrix has a file to remove.
    EXPECT_TRUE(write_beat_chroma(folder.path(), {analysis::BeatChromaRow{1.0}}));
  }
};

TEST(StagedResults, MoveIntoPlaceOnlyOnceTheRowIsTheirs) {
  SongFolder song;
  const auto& folder = song.folder;
  const auto old_vocals = file_bytes(folder.vocals_flac());
  // A constant second of audio encodes to other bytes than the noise in the folder, so comparing
  // vocals.flac with old_vocals shows whether the staged stem was moved in.
  const std::vector<double> quiet(kSongRate, 0.125);
  const analysis::Stems stems{quiet, quiet, quiet, quiet};
  const std::string staged_document = R"({"bpm":90.0})";
  // Fills the staging folder as a reprocess would: stems, beat chroma, then the document that is
  // later compared with the row's. The song's own files are not touched here.
  const auto stage = [&](const analysis::BeatChromaMatrix& rows) {
    ASSERT_TRUE(save_stems(folder.staging(), stems, kSongRate));
    ASSERT_TRUE(stage_beat_chroma(folder.staging(), rows));
    ASSERT_TRUE(write_cache_metadata(folder.staging(), staged_document));
  };

  // The row still holds the old document: a run stopped before its row; its results go.
  stage({});
  // The row's document says 120.0 and the staged one 90.0, so the staged results are not the
  // row's. The old vocals stay, and so does the beat chroma file, even though the staged matrix
  // was empty.
  EXPECT_EQ(settle_staged_results(folder, song.document), StagedOutcome::Dropped);
  EXPECT_FALSE(fs::exists(folder.staging()));
  EXPECT_EQ(file_bytes(folder.vocals_flac()), old_vocals);
  EXPECT_TRUE(fs::exists(folder.beat_chroma_file()));
  EXPECT_EQ(settle_staged_results(folder, song.document), StagedOutcome::None);

  // The row holds the staged document: a run stopped after its row, even part-way through the
  // move; the move is finished. An empty staged matrix removes the old file.
  stage({});
  // Moves one stem by hand to imitate a commit stopped half-way. Settling must then cope with a
  // stem no longer in staging and with the cut temporary file written next.
  ASSERT_EQ(std::rename((folder.staging() / "vocals.flac").c_str(), folder.vocals_flac().c_str()), 0);
  write_file_text(folder.staging() / "instrumental.flac.tmp", "cut");
  // The document passed in now equals the staged one, and that match alone turns the outcome from
  // Dropped to Committed.
  EXPECT_EQ(settle_staged_results(folder, staged_document), StagedOutcome::Committed);
  EXPECT_FALSE(fs::exists(folder.staging()));
  EXPECT_NE(file_bytes(folder.vocals_flac()), old_vocals);
  EXPECT_EQ(*read_gzip_file(folder.metadata_file()), staged_document);
  EXPECT_FALSE(fs::exists(folder.beat_chroma_file()));
  EXPECT_EQ(names_in(folder.path()),
            (std::vector<std::string>{"instrumental.flac", "metadata.json.gz", "original.flac", "vocals.flac"}));

  // A run's own commit: a full matrix replaces the file.
  stage({analysis::BeatChromaRow{0.5}, analysis::BeatChromaRow{0.25}});
  // Commits directly, with no document to compare. The previous step removed the beat chroma file,
  // so the two rows read back can only come from staging.
  ASSERT_TRUE(commit_staged_results(folder));
  EXPECT_EQ(read_beat_chroma(folder.path())->value().size(), 2u);
  EXPECT_FALSE(fs::exists(folder.staging()));
}

struct LibraryFolder {
  // Declaration order matters: cache_root and db are built from dir, and db, being last, is
  // destroyed first, while the folder object still exists.
  kivo::testing::TempDir dir;
  fs::path cache_root = dir / "cache";
  db::Database db = *db::open_database(dir / "library.db");

  // A song with whole files of one second, its row in `status` with `message`, with or without
  // its analysis row.
  std::int64_t add(int number, std::string_view status, std::optional<std::string_view> message, bool analysis = true) {
    // Pads the number to 64 hexadecimal digits, the form of a song hash, so each number gets its
    // own folder: 10 becomes 62 zeros and then 0a.
    const auto hash = fmt::format("{:064x}", number);
    const auto folder = *CacheDir::of_song(cache_root, hash);
    for (const auto& file : {folder.original_flac(), folder.vocals_flac(), folder.instrumental_flac()}) {
      write_song_audio(file, 1.0);
    }
    // Doubled braces are literal ones to fmt, so number 7 gives {"bpm":7.0}. The number makes each
    // song's document different, which matters where documents are compared.
    const std::string document = fmt::format(R"({{"bpm":{}.0}})", number);
    EXPECT_TRUE(write_cache_metadata(folder.path(), document));
    const auto id = *db::find_or_insert_song(
        db, {.hash = hash, .title = "Song", .source_type = "local", .duration_seconds = 1.0, .imported_at = "1"});
    // The message is stored whatever the status, which lets a test build an unfinished song that
    // still carries the error of an earlier run.
    EXPECT_TRUE(db::set_song_status(db, id, status, message));
    if (analysis) {
      db::AnalysisUpdate update;
      // The row gets the same document as the metadata file, so folder and row agree until a test
      // changes one of them.
      update.analysis_json = document;
      EXPECT_TRUE(db::upsert_analysis(db, id, update));
    }
    return id;
  }
  CacheDir folder(std::int64_t id) { return *CacheDir::of_song(cache_root, song(id).hash); }
  // Reads the row anew on each call, so checks see what recovery wrote. The two dereferences take
  // the call's result and then the row found, so the id must exist.
  db::SongRecord song(std::int64_t id) { return **db::find_song_by_id(db, id); }
};

TEST(RecoverInterruptedWork, UnfinishedSongsAreMadeReadyPutBackOrFailedByWhatTheyHold) {
  LibraryFolder library;
  // Three things decide an unfinished song's fate: an error message left in its row, whole files,
  // and an analysis row. Song 2 has whole files but goes back to its error because of the message;
  // songs 3 and 4 have no message and lack a row or a whole stem, so they fail.
  const auto whole = library.add(1, status::kAnalyzing, std::nullopt);
  const auto whole_after_error = library.add(2, status::kSeparating, "model missing");
  const auto no_row = library.add(3, status::kAnalyzing, std::nullopt, /*analysis=*/false);
  const auto cut_stem = library.add(4, status::kSeparating, std::nullopt);
  const auto cut_after_error = library.add(5, status::kSeparating, "decode failed");
  const auto ready = library.add(6, status::kReady, std::nullopt);
  const auto staged = library.add(7, status::kSeparating, std::nullopt);
  const auto failed = library.add(8, status::kError, "an old failure");

  const auto vocals = library.folder(cut_stem).vocals_flac();
  fs::resize_file(vocals, fs::file_size(vocals) / 2);
  const auto cut = library.folder(cut_after_error).instrumental_flac();
  fs::resize_file(cut, fs::file_size(cut) / 3);
  write_file_text(library.folder(whole).path() / "vocals.flac.tmp", "half");
  // A reprocess that had written its row but not yet moved its results.
  const auto staged_folder = library.folder(staged);
  const std::vector<double> silence(kSongRate, 0.0);
  ASSERT_TRUE(save_stems(staged_folder.staging(), analysis::Stems{silence, silence, silence, silence}, kSongRate));
  ASSERT_TRUE(stage_beat_chroma(staged_folder.staging(), {}));
  ASSERT_TRUE(write_cache_metadata(staged_folder.staging(), R"({"bpm":70.0})"));
  db::AnalysisUpdate row;
  // This row now holds 70.0 like the staged document, while the folder's own metadata still says
  // 7.0. Without this update the staged results would be dropped instead of moved into place.
  row.analysis_json = R"({"bpm":70.0})";
  ASSERT_TRUE(db::upsert_analysis(library.db, staged, row));
  // A folder of no song, one of another name, and a reprocess's leftover beside a ready song.
  const auto orphan = library.cache_root / fmt::format("{:064x}", 99);
  fs::create_directories(orphan);
  fs::create_directories(library.cache_root / "not-a-song");
  // The staged {} differs from the ready song's document, so this leftover is dropped and the song
  // keeps its status.
  ASSERT_TRUE(write_cache_metadata(library.folder(ready).staging(), "{}"));

  const auto work = recover_interrupted_work(library.db, library.cache_root);
  ASSERT_TRUE(work.has_value()) << work.error().message;
  // Ready are songs 1 and 7, back to error 2 and 5, failed 3 and 4. Songs 6 and 8 had finished and
  // are not counted by status, but 6 counts as settled together with 7.
  EXPECT_EQ(work->ready, 2);
  EXPECT_EQ(work->back_to_error, 2);
  EXPECT_EQ(work->failed, 2);
  EXPECT_EQ(work->staged_settled, 2);
  EXPECT_EQ(work->orphan_folders, 1);

  struct Expected {
    std::int64_t id;
    std::string_view status;
    std::optional<std::string> message;
  };
  const std::optional<std::string> interrupted = "interrupted (app exited during processing)";
  for (const auto& e :
       {Expected{whole, status::kReady, std::nullopt}, Expected{whole_after_error, status::kError, "model missing"},
        Expected{no_row, status::kError, interrupted}, Expected{cut_stem, status::kError, interrupted},
        Expected{cut_after_error, status::kError, "decode failed"}, Expected{ready, status::kReady, std::nullopt},
        Expected{staged, status::kReady, std::nullopt}, Expected{failed, status::kError, "an old failure"}}) {
    SCOPED_TRACE(e.id);
    EXPECT_EQ(library.song(e.id).status, e.status);
    EXPECT_EQ(library.song(e.id).error_message, e.message);
  }
  // The half-written vocals.flac.tmp is gone and the whole files beside it remain.
  EXPECT_EQ(names_in(library.folder(whole).path()),
            (std::vector<std::string>{"instrumental.flac", "metadata.json.gz", "original.flac", "vocals.flac"}));
  EXPECT_FALSE(fs::exists(library.folder(ready).staging()));
  EXPECT_FALSE(fs::exists(staged_folder.staging()));
  EXPECT_TRUE(check_song_files(staged_folder, library.song(staged)));
  EXPECT_FALSE(fs::exists(orphan));
  EXPECT_TRUE(fs::exists(library.cache_root / "not-a-song"));
}

TEST(RecoverInterruptedWork, AnEmptyLibraryRemovesNoFolder) {
  LibraryFolder library;
  // The name has the form of a song hash, so in a library with songs this folder would be removed
  // as an orphan, as in the test above.
  const auto folder = library.cache_root / fmt::format("{:064x}", 1);
  fs::create_directories(folder);
  const auto work = recover_interrupted_work(library.db, library.cache_root);
  ASSERT_TRUE(work.has_value());
  EXPECT_EQ(work->orphan_folders, 0);
  EXPECT_TRUE(fs::exists(folder));
}

// The library cannot take a job's last status: it is remembered, shown, and written at the next
// chance; a later status of the song replaces it.
TEST(SongStatusWrites, ALastStatusTheLibraryCannotTakeIsRememberedUntilWritten) {
  LibraryFolder library;
  const auto id = library.add(1, status::kSeparating, std::nullopt);
  const auto other = library.add(2, status::kAnalyzing, std::nullopt);
  // SQLite then refuses writes on this connection while reads still work, so a failed status write
  // can be tested with the rows still readable.
  ASSERT_TRUE(library.db.lock().execute_batch("PRAGMA query_only = 1"));

  EXPECT_FALSE(write_song_status(library.db, other, status::kReady, std::nullopt));
  EXPECT_EQ(remembered_status(library.db, other), std::nullopt);  // not a last status
  // False reports that the row was not written, yet the status is kept in memory, unlike the ready
  // status refused just above.
  EXPECT_FALSE(write_final_song_status(library.db, id, status::kError, "No space left on device"));
  const auto remembered = remembered_status(library.db, id);
  ASSERT_TRUE(remembered.has_value());
  EXPECT_EQ(remembered->status, status::kError);
  EXPECT_EQ(remembered->error_message, "No space left on device");
  auto shown = library.song(id);
  // Changes only the record passed in; the row in the library still says separating.
  use_remembered_status(library.db, shown);
  EXPECT_EQ(shown.status, status::kError);
  EXPECT_EQ(shown.error_message, "No space left on device");
  // A failed attempt must not forget the status, or the write after the library opens up again
  // would have nothing to store.
  write_remembered_statuses(library.db);
  EXPECT_EQ(library.song(id).status, status::kSeparating);  // still not written

  // Another library never sees it.
  LibraryFolder elsewhere;
  EXPECT_EQ(remembered_status(elsewhere.db, id), std::nullopt);

  ASSERT_TRUE(library.db.lock().execute_batch("PRAGMA query_only = 0"));
  // Now the write succeeds, and a status that has reached its row is no longer remembered.
  write_remembered_statuses(library.db);
  EXPECT_EQ(library.song(id).status, status::kError);
  EXPECT_EQ(library.song(id).error_message, "No space left on device");
  EXPECT_EQ(remembered_status(library.db, id), std::nullopt);

  ASSERT_TRUE(library.db.lock().execute_batch("PRAGMA query_only = 1"));
  EXPECT_FALSE(write_final_song_status(library.db, id, status::kError, "again"));
  ASSERT_TRUE(library.db.lock().execute_batch("PRAGMA query_only = 0"));
  // A newer status that is stored discards the remembered error. If it stayed, the next
  // write_remembered_statuses would put the old error over the running job's status.
  ASSERT_TRUE(write_song_status(library.db, id, status::kSeparating, std::nullopt));  // a new job's status
  EXPECT_EQ(remembered_status(library.db, id), std::nullopt);
  EXPECT_EQ(library.song(id).status, status::kSeparating);
}

}  // namespace
}  // namespace kivo::core
