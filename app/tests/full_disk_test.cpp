// A data folder on a small tmpfs that fills up during a job: the job fails with the system's
// "No space left on device", leaves no half-written file behind, releases its song (it can be
// deleted at once), and a reprocess leaves the song's files and row as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "job_fixtures.hpp"
#include "jobs/reprocess_job.hpp"
#include "kivo/app/commands.hpp"
#include "kivo/core/flac_writer.hpp"
#include "kivo/core/stored_audio.hpp"

namespace kivo::app {
namespace {

namespace fs = std::filesystem;
using testing::EventRecorder;

// The system's text for ENOSPC, searched for inside longer messages because the jobs put their own
// words around it.
constexpr const char* kNoSpace = "No space left on device";

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Puts the data folder on a tmpfs of 24 MiB, so a full disk is real and not simulated. Tests fill
// it with `leave_free`, run a job directly and then look at its events, rows and files.
class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(disk_);
    // Mounting needs privileges that many machines and containers withhold, so a refusal skips the
    // test instead of failing it.
    if (::mount("tmpfs", disk_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=24m") != 0) {
      const std::string reason = std::strerror(errno);
      std::printf("FullDisk: tmpfs: skipped: mounting a tmpfs is refused here (%s)\n", reason.c_str());
      GTEST_SKIP() << "mounting a tmpfs is refused here: " << reason;
    }
    mounted_ = true;
    // Creates the library while there is still room, so that the shortage set up later hits the
    // job and not this step.
    ASSERT_TRUE(db::open_database(data_dir_.library_db()).has_value());
  }
  void TearDown() override {
    // TearDown also runs after a skip, hence the flag. It comes before the members are destroyed,
    // so the disk is detached before `folder_` goes; MNT_DETACH works even if a file on it is
    // still open.
    if (mounted_) ::umount2(disk_.c_str(), MNT_DETACH);
  }

  // Fills the disk until `bytes` are left free.
  void leave_free(std::uint64_t bytes) {
    std::error_code ignored;
    // An earlier filler would count as used space, so it goes before the free space is measured.
    fs::remove(filler_, ignored);
    struct statvfs disk {};
    ASSERT_EQ(::statvfs(disk_.c_str(), &disk), 0);
    const std::uint64_t free = disk.f_bavail * disk.f_frsize;
    ASSERT_GT(free, bytes);
    const int fd = ::open(filler_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // Reserves real blocks, where a merely extended file would be sparse and take no room. With 24
    // MiB free and 96 KiB to leave, the filler gets 24480 KiB. The call returns its error number
    // directly, not through errno.
    EXPECT_EQ(::posix_fallocate(fd, 0, static_cast<off_t>(free - bytes)), 0);
    ::close(fd);
  }

  ImportJob import_job(EventRecorder& recorder) {
    return ImportJob{.app = recorder.shared_app(),
                     .id = 1,
                     .handle = std::make_shared<JobHandle>(),
                     .data_dir = data_dir_,
                     .models_dir_variable = models_,
                     .separation = core::SeparationBackend::Spleeter};
  }

  // Opens the library anew each time, so the tests see what was stored and not a job's own copy. A
  // library that does not open gives an empty list.
  std::vector<db::SongRecord> songs() {
    auto library = db::open_database(data_dir_.library_db());
    return library ? *db::query_all_songs(*library) : std::vector<db::SongRecord>{};
  }

  // Runs a command's body directly with this fixture's state; `name` must be in the table. Events
  // the command sends go to a local recorder and are dropped.
  CommandReply run(std::string_view name, const nlohmann::json& args) {
    EventRecorder recorder;
    return commands_.find(name)->body(CommandCall{name, args, state_, recorder.app()});
  }

  // Nothing half-written in the song's folder: every FLAC there is whole, and no temporary file
  // or staging folder is left.
  void expect_nothing_half_written(const db::SongRecord& song) {
    // The error code keeps a missing song folder from throwing; the loop then has nothing to
    // check.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(data_dir_.cache_root() / song.hash, error)) {
      const auto name = entry.path().filename().string();
      EXPECT_FALSE(name.ends_with(".tmp") || name == "stems.new") << name;
      if (name.ends_with(".flac")) {
        EXPECT_TRUE(core::check_stored_audio(entry.path(), song.duration_seconds)) << name;
      }
    }
  }

  // Members are initialized in this order, and the paths below build on each other: the disk lies
  // in the temporary folder, the filler and the data folder on the disk.
  kivo::testing::TempDir folder_;
  fs::path disk_ = folder_ / "disk";
  fs::path filler_ = disk_ / "filler";
  core::DataDir data_dir_{disk_ / "Kivo"};
  std::shared_ptr<ModelsDirVariable> models_ =
      std::make_shared<ModelsDirVariable>(kivo::testing::standin_models_dir().string());
  AppState state_{.data_dir = data_dir_, .models_dir_variable = models_};
  CommandTable commands_ = program_commands();
  bool mounted_ = false;
};

TEST_F(FullDisk, AnImportFailsClearlyReleasesItsSongAndLeavesNothingHalfWritten) {
  // Lies beside the small disk, not on it, so the source uses none of the space being measured.
  const auto song_file = folder_ / "song.flac";
  const auto song = kivo::testing::generated_song(4);
  ASSERT_TRUE(core::write_flac_stereo16(song_file, song.left, song.right, 44100));
  // Room for "original.flac" and a little more, not for all the song's files.
  leave_free(fs::file_size(song_file) + 64 * 1024);

  EventRecorder recorder;
  run_import_file_job(import_job(recorder), song_file);
  const auto events = recorder.events();
  // The job is called directly and its events are read right after, so it must have sent its final
  // event by the time it returns.
  ASSERT_EQ(events.back().name, "import://error");
  const auto message = events.back().payload["message"].get<std::string>();
  EXPECT_NE(message.find(kNoSpace), std::string::npos) << message;

  const auto stored = songs();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].status, "error");
  // The row keeps the very message the page was sent, so the list can show the same reason later.
  EXPECT_EQ(stored[0].error_message, message);
  expect_nothing_half_written(stored[0]);
  const auto listed = run("list_songs", nlohmann::json::object());
  ASSERT_TRUE(listed.has_value()) << listed.error();
  EXPECT_EQ((*listed)[0]["status"], "error");

  // Released: the song can be deleted at once, and its files go with it.
  ASSERT_TRUE(run("delete_song", {{"songId", stored[0].id}}).has_value());
  EXPECT_TRUE(songs().empty());
  EXPECT_FALSE(fs::exists(data_dir_.cache_root() / stored[0].hash));
}

TEST_F(FullDisk, AReprocessLeavesTheSongsFilesAndRowAsTheyWere) {
  const auto song_file = folder_ / "song.flac";
  const auto song = kivo::testing::generated_song(4);
  ASSERT_TRUE(core::write_flac_stereo16(song_file, song.left, song.right, 44100));
  EventRecorder imported;
  run_import_file_job(import_job(imported), song_file);
  auto before = songs();
  ASSERT_EQ(before.size(), 1u);
  // The comparison needs a finished song, so the first import must fit on the disk with no filler.
  ASSERT_EQ(before[0].status, "ready");
  const auto folder = data_dir_.cache_root() / before[0].hash;
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder))
    files[entry.path().filename().string()] = file_bytes(entry.path());

  // Room to open the library, not to stage the new stems.
  leave_free(96 * 1024);
  // A recorder of its own keeps the import's events out of the check of the last event.
  EventRecorder recorder;
  reprocess_worker(ReprocessJob{.app = recorder.shared_app(),
                                .id = 2,
                                .handle = std::make_shared<JobHandle>(),
                                .data_dir = data_dir_,
                                .models_dir_variable = models_,
                                .beat_chroma = std::make_shared<BeatChromaCache>(),
                                .scope = ReprocessScope::Stems,
                                .song = before[0]});
  ASSERT_EQ(recorder.events().back().name, "reprocess://error");
  const auto message = recorder.events().back().payload["message"].get<std::string>();
  // The prefix shows that the failure came at saving the stems, not earlier, such as on opening
  // the library.
  EXPECT_TRUE(message.starts_with("save stems: ")) << message;
  EXPECT_NE(message.find(kNoSpace), std::string::npos) << message;

  const auto after = songs();
  ASSERT_EQ(after.size(), 1u);
  // Asks only that the song is no longer marked as being processed, since such a status would keep
  // it looking busy.
  EXPECT_FALSE(db::is_processing_status(after[0].status));
  EXPECT_EQ(after[0].analysis_json, before[0].analysis_json);
  expect_nothing_half_written(after[0]);
  std::map<std::string, std::string> files_after;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files_after[entry.path().filename().string()] = file_bytes(entry.path());
  }
  // Comparing whole maps catches a changed byte as well as a file that was added, removed or
  // renamed.
  EXPECT_EQ(files_after, files);
}

}  // namespace
}  // namespace kivo::app
