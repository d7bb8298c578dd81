// A job killed part-way, at random moments (seeded, so each run kills at the same moments) and at
// each of its file writes, then the start of the program that follows (recover_previous_run): no
// song is left busy, none is "ready" with a short or damaged file, none that is whole is left
// "error", no temporary file, staging folder or folder of no song is left, and the songs that
// were there before are byte for byte as they were. The job runs in kivo_kill_child.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "job_fixtures.hpp"
#include "kivo/app/setup.hpp"
#include "kivo/core/audio_decode.hpp"
#include "kivo/core/cache_files.hpp"
#include "kivo/core/interrupted_work.hpp"
#include "kivo/core/stored_audio.hpp"
#include "kivo/process/child.hpp"
#include "kivo/shell/executable_dir.hpp"

namespace kivo::app {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kSeed = 34;
constexpr std::size_t kRandomKills = 10;  // per job kind: 20 in all
const std::set<std::string> kSongFiles = {"original.flac", "vocals.flac", "instrumental.flac", "metadata.json.gz",
                                          "beat_chroma.bin"};

std::string stored_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string gunzip(const std::string& bytes) {
  z_stream stream{};
  inflateInit2(&stream, 15 + 16);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::string text;
  char buffer[16384];
  int code = Z_OK;
  while (code == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    code = inflate(&stream, Z_NO_FLUSH);
    text.append(buffer, sizeof buffer - stream.avail_out);
  }
  inflateEnd(&stream);
  return code == Z_STREAM_END ? text : "<damaged gzip>";
}

// One song as the library and its folder hold it.
struct StoredSong {
  db::SongRecord row;
  std::map<std::string, std::string> files;  // name, bytes
};

std::map<std::int64_t, StoredSong> stored_songs(const testing::JobLibrary& library) {
  std::map<std::int64_t, StoredSong> songs;
  for (auto& row : library.songs()) {
    StoredSong song{row, {}};
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(library.data_dir.cache_root() / row.hash, error)) {
      song.files[entry.path().filename().string()] = stored_bytes(entry.path());
    }
    songs.emplace(row.id, std::move(song));
  }
  return songs;
}

struct ChildEnd {
  bool killed = false;
  std::vector<std::string> events;  // "<message>\t<file>", for a run without a kill
};

ChildEnd run_child(const core::DataDir& data_dir, const std::string& job, const std::string& subject,
                   const std::string& moment) {
  const auto program = *shell::executable_dir() / "kivo_kill_child";
  auto started = process::start(process::Command{"kivo_kill_child",
                                                 program.string(),
                                                 {data_dir.root.string(), job, subject, moment},
                                                 {},
                                                 process::Output::Capture});
  EXPECT_TRUE(started.has_value()) << started.error();
  if (!started) return {};
  ChildEnd end;
  while (auto line = started->output.next_line()) end.events.push_back(std::move(*line));
  const auto status = started->child.wait();
  EXPECT_TRUE(status.has_value());
  end.killed = status && !status->code;
  if (status && status->code) {
    EXPECT_EQ(*status->code, 0) << moment << ": " << started->output.read_error_rest();
  }
  return end;
}

// Everything a restart must have put right, for every song of the library.
void expect_whole_after_restart(const testing::JobLibrary& library,
                                const std::map<std::int64_t, StoredSong>& earlier_songs, const std::string& moment) {
  SCOPED_TRACE(moment);
  const auto cache_root = library.data_dir.cache_root();
  std::set<std::string> hashes;
  for (const auto& song : library.songs()) {
    SCOPED_TRACE(song.title + " (" + song.status + ")");
    hashes.insert(song.hash);
    EXPECT_FALSE(db::is_processing_status(song.status));
    const auto folder = *core::CacheDir::of_song(cache_root, song.hash);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder.path(), error)) {
      EXPECT_TRUE(kSongFiles.contains(entry.path().filename().string())) << "left over: " << entry.path();
    }
    const auto whole = core::check_song_files(folder, song);
    if (song.status == db::song_status::kReady) {
      ASSERT_TRUE(whole.has_value()) << whole.error();
      // Decoded in full, not only by their headers.
      for (const auto& file : {folder.original_flac(), folder.vocals_flac(), folder.instrumental_flac()}) {
        const auto audio = core::load_audio_f64(file);
        ASSERT_TRUE(audio.has_value()) << audio.error();
        EXPECT_TRUE(core::check_audio_length(file.filename().string(), audio->left.size(), audio->sample_rate,
                                             song.duration_seconds));
      }
      // The files and the row are of one run.
      EXPECT_EQ(gunzip(stored_bytes(folder.metadata_file())), song.analysis_json.value_or(""));
      EXPECT_TRUE(core::read_beat_chroma(folder.path()).has_value());
    } else {
      EXPECT_FALSE(whole.has_value()) << "a whole song left \"" << song.status << "\"";
    }
  }
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(cache_root, error)) {
    EXPECT_TRUE(hashes.contains(entry.path().filename().string())) << "a folder of no song: " << entry.path();
  }
  const auto now = stored_songs(library);
  for (const auto& [id, before] : earlier_songs) {
    ASSERT_TRUE(now.contains(id)) << "song " << id << " is gone";
    EXPECT_EQ(now.at(id).row, before.row);
    EXPECT_EQ(now.at(id).files, before.files) << "song " << id << " changed";
  }
}

// The data folder of the test: a song imported before the killed job, and a copy of it under
// another hash, so that a reprocess of one has another earlier song beside it.
class KillAndRestart : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EventRecorder recorder;
    run_import_file_job(base_.import_job(recorder), base_.song_file("earlier.flac", 2));
    auto songs = base_.songs();
    ASSERT_EQ(songs.size(), 1u);
    ASSERT_EQ(songs[0].status, "ready");
    copy_song(songs[0], std::string(64, 'c'));
    next_song_ = base_.song_file("next.flac", 3);
  }

  // The same files and row under another hash and title.
  void copy_song(const db::SongRecord& song, const std::string& hash) {
    fs::copy(base_.data_dir.cache_root() / song.hash, base_.data_dir.cache_root() / hash);
    auto library = base_.open();
    const auto id = db::find_or_insert_song(library, {.hash = hash,
                                                      .title = "Copy",
                                                      .source_type = "local",
                                                      .duration_seconds = *song.duration_seconds,
                                                      .imported_at = song.imported_at});
    ASSERT_TRUE(id.has_value());
    ASSERT_TRUE(db::set_song_status(library, *id, "ready", std::nullopt));
    db::AnalysisUpdate analysis;
    analysis.analysis_json = song.analysis_json;
    analysis.bpm = song.bpm;
    analysis.key_primary = song.key_primary;
    analysis.original_chords_json = song.original_chords_json;
    ASSERT_TRUE(db::upsert_analysis(library, *id, analysis));
  }

  // A fresh copy of the data folder for one killed run.
  std::unique_ptr<testing::JobLibrary> fresh_copy() const {
    auto copy = std::make_unique<testing::JobLibrary>();
    fs::copy(base_.data_dir.root, copy->data_dir.root, fs::copy_options::recursive);
    return copy;
  }

  // Kills `job` at each moment in turn, each time in a fresh copy, and checks the restart.
  // Prints how the job's song came out of each.
  void kill_at(const std::string& job, const std::string& subject, const std::vector<std::string>& moments) {
    std::map<std::string, int> outcomes;
    for (const auto& moment : moments) {
      const auto copy = fresh_copy();
      const auto earlier = earlier_songs(*copy, job, subject);
      const auto before = stored_songs(*copy);
      const auto end = run_child(copy->data_dir, job, subject, moment);
      EXPECT_TRUE(end.killed) << moment << " did not kill the job";
      recover_previous_run(copy->data_dir, copy->folder / "tmp");
      expect_whole_after_restart(*copy, earlier, moment);
      ++outcomes[outcome(before, stored_songs(*copy), earlier)];
    }
    std::string summary;
    for (const auto& [what, count] : outcomes) summary += " " + std::to_string(count) + " " + what + ";";
    std::printf("kill test: %s, %zu kills:%s\n", job.c_str(), moments.size(), summary.c_str());
  }

  // How the job's song came out of a killed run: no row, or its status, with new or old files
  // for a song that was there before.
  static std::string outcome(const std::map<std::int64_t, StoredSong>& before,
                             const std::map<std::int64_t, StoredSong>& after,
                             const std::map<std::int64_t, StoredSong>& earlier) {
    for (const auto& [id, song] : after) {
      if (earlier.contains(id)) continue;
      if (!before.contains(id)) return song.row.status + " (new row)";
      return song.row.status + (song.files == before.at(id).files ? " (as before)" : " (new results)");
    }
    return "no row";
  }

  // The songs that must come through unchanged: all of them for an import, the others for a
  // reprocess.
  static std::map<std::int64_t, StoredSong> earlier_songs(const testing::JobLibrary& library, const std::string& job,
                                                          const std::string& subject) {
    auto songs = stored_songs(library);
    if (job == "reprocess") songs.erase(std::stoll(subject));
    return songs;
  }

  // The job's events from a run without a kill, which must leave everything whole too.
  std::vector<std::string> events_of(const std::string& job, const std::string& subject) {
    const auto copy = fresh_copy();
    const auto earlier = earlier_songs(*copy, job, subject);
    const auto end = run_child(copy->data_dir, job, subject, "none");
    EXPECT_FALSE(end.killed);
    recover_previous_run(copy->data_dir, copy->folder / "tmp");
    expect_whole_after_restart(*copy, earlier, "no kill");
    return end.events;
  }

  // kRandomKills event numbers drawn without repeats from the job's events.
  static std::vector<std::string> random_moments(std::size_t events) {
    std::vector<std::size_t> numbers(events);
    std::iota(numbers.begin(), numbers.end(), 1);
    std::mt19937 random(kSeed);
    std::shuffle(numbers.begin(), numbers.end(), random);
    numbers.resize(std::min(kRandomKills, numbers.size()));
    std::ranges::sort(numbers);
    std::vector<std::string> moments;
    for (const auto n : numbers) moments.push_back("at:" + std::to_string(n));
    return moments;
  }

  // A cut in the middle of each file the job writes, and a kill after each given event.
  static std::vector<std::string> aimed_moments(const std::vector<std::string>& events,
                                                const std::vector<std::string>& kills_after) {
    std::vector<std::string> moments;
    for (const auto& event : events) {
      const auto tab = event.find('\t');
      const auto message = event.substr(0, tab);
      const auto file = event.substr(tab + 1);
      if (message == "song file: writing") moments.push_back("cut:" + message + ":" + file);
      if (std::ranges::find(kills_after, message) != kills_after.end()) moments.push_back("kill:" + message + ":");
    }
    return moments;
  }

  std::string first_song_id() { return std::to_string(base_.songs().at(0).id); }

  testing::JobLibrary base_;
  fs::path next_song_;
};

TEST_F(KillAndRestart, AnImportKilledAtRandomMoments) {
  const auto events = events_of("import", next_song_.string());
  ASSERT_GT(events.size(), kRandomKills);
  kill_at("import", next_song_.string(), random_moments(events.size()));
}

TEST_F(KillAndRestart, AnImportKilledInEachFileWriteAndAfterItsRow) {
  const auto events = events_of("import", next_song_.string());
  const auto moments = aimed_moments(events, {"import: analysis row written"});
  ASSERT_EQ(moments.size(), 6u) << "five files and the row";
  kill_at("import", next_song_.string(), moments);
}

TEST_F(KillAndRestart, AReprocessKilledAtRandomMoments) {
  const auto events = events_of("reprocess", first_song_id());
  ASSERT_GT(events.size(), kRandomKills);
  kill_at("reprocess", first_song_id(), random_moments(events.size()));
}

TEST_F(KillAndRestart, AReprocessKilledInEachFileWriteAndAfterItsRow) {
  const auto events = events_of("reprocess", first_song_id());
  const auto moments = aimed_moments(events, {"reprocess: analysis row written", "reprocess: results in place"});
  ASSERT_EQ(moments.size(), 6u) << "four staged files, the row and the move";
  kill_at("reprocess", first_song_id(), moments);
}

}  // namespace
}  // namespace kivo::app
