// Two connections writing at once: the second waits for the first instead of failing.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <latch>
#include <thread>

#include "kivo/db/songs.hpp"
#include "kivo/testing/paths.hpp"

namespace kivo::db {
namespace {

// SQLite sleeps through its VFS while a busy timeout waits for a lock. A VFS that forwards
// everything to the default one and counts down a latch on the first sleep tells the test,
// without any timing, that a connection opened on it is waiting.
class SleepSignallingVfs {
 public:
  SleepSignallingVfs() : base_(sqlite3_vfs_find(nullptr)) {
    vfs_ = *base_;
    vfs_.zName = "kivo_test_sleep_signal";
    vfs_.pNext = nullptr;
    vfs_.xSleep = &SleepSignallingVfs::sleep;
    instance_ = this;
  }
  ~SleepSignallingVfs() { instance_ = nullptr; }

  // Connections opened while this is in force use the signalling VFS.
  void make_default() { sqlite3_vfs_register(&vfs_, 1); }
  void restore_default() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(base_, 1);
  }

  std::latch& first_sleep() { return first_sleep_; }

 private:
  static int sleep(sqlite3_vfs*, int microseconds) {
    if (!instance_->signalled_.exchange(true)) instance_->first_sleep_.count_down();
    return instance_->base_->xSleep(instance_->base_, microseconds);
  }

  static inline SleepSignallingVfs* instance_ = nullptr;
  sqlite3_vfs* base_;
  sqlite3_vfs vfs_;
  std::latch first_sleep_{1};
  std::atomic<bool> signalled_{false};
};

TEST(BusyWait, ASecondWriterWaitsForTheFirstInsteadOfFailing) {
  kivo::testing::TempDir dir;
  const auto path = dir / "library.db";
  auto first = open_database(path);
  ASSERT_TRUE(first.has_value()) << first.error().message;
  {
    auto connection = first->lock();
    ASSERT_TRUE(
        connection.execute("INSERT INTO songs (hash, title, source_type, imported_at) "
                           "VALUES ('h1', 'One', 'local', '1')"));
  }

  SleepSignallingVfs vfs;
  vfs.make_default();
  auto second = open_database(path);
  vfs.restore_default();
  ASSERT_TRUE(second.has_value()) << second.error().message;

  // The first connection holds the write lock until the second is seen waiting for it.
  auto held = first->lock();
  ASSERT_TRUE(held.execute_batch("BEGIN IMMEDIATE; UPDATE songs SET title = 'Held' WHERE id = 1;"));

  std::expected<void, DbError> written;
  std::thread writer([&] { written = set_song_status(*second, 1, "error", "interrupted"); });
  vfs.first_sleep().wait();
  ASSERT_TRUE(held.execute_batch("COMMIT"));
  writer.join();

  ASSERT_TRUE(written.has_value()) << written.error().message;
  const auto song = find_song_by_id(*second, 1);
  ASSERT_TRUE(song.has_value() && song->has_value());
  EXPECT_EQ((*song)->title, "Held");
  EXPECT_EQ((*song)->status, "error");
  EXPECT_EQ((*song)->error_message, "interrupted");
}

}  // namespace
}  // namespace kivo::db
