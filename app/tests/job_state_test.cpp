/*
 * Checks the in-memory state that jobs share: the registry of ids and cancel handles, the set of
 * songs a job holds, and the cache of beat chroma matrices. A job takes an id, gets a handle under
 * it, and is run by a worker that clears the entry when the work ends or throws. Songs are held
 * through guards whose destruction takes the song out of the set again. The tests therefore look
 * mainly at lifetimes and order: who still holds what once an entry, a guard or the whole state is
 * gone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <latch>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "kivo/app/app_state.hpp"
#include "kivo/app/job_worker.hpp"

namespace kivo::app {
namespace {

TEST(NextJobId, CountsFromOneAcrossThreadsWithoutRepeats) {
  JobRegistry registry;
  EXPECT_EQ(next_job_id(registry), 1);
  EXPECT_EQ(next_job_id(registry), 2);

  constexpr int kThreads = 4;
  constexpr int kEach = 250;
  std::vector<std::vector<JobId>> taken(kThreads);
  // Each thread waits here until all four have arrived, so the calls to next_job_id overlap
  // instead of running one thread after another.
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      // Each thread appends only to its own vector, and the outer vector is sized beforehand, so
      // the lists need no lock.
      for (int i = 0; i < kEach; ++i) taken[t].push_back(next_job_id(registry));
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<JobId> all;
  for (const auto& ids : taken) all.insert(ids.begin(), ids.end());
  // A set drops duplicates, so 4 * 250 = 1000 entries means no id was given twice. With 3 as the
  // smallest (1 and 2 were taken above) and 1002 as the largest, no number was skipped either.
  EXPECT_EQ(all.size(), std::size_t{kThreads * kEach});
  EXPECT_EQ(*all.begin(), 3);
  EXPECT_EQ(*all.rbegin(), 2 + kThreads * kEach);
}

TEST(JobRegistry, InsertKeepsThePresentHandleAndRemoveLetsHoldersKeepTheirs) {
  JobRegistry registry;
  EXPECT_EQ(job_registry_get(registry, 1), nullptr);
  const auto handle = job_registry_insert(registry, 1);
  ASSERT_NE(handle, nullptr);
  EXPECT_FALSE(handle->cancel.load());
  handle->cancel.store(true);
  EXPECT_EQ(job_registry_insert(registry, 1), handle);  // not replaced, still cancelled
  EXPECT_TRUE(job_registry_get(registry, 1)->cancel.load());
  EXPECT_NE(job_registry_insert(registry, 2), handle);

  job_registry_remove(registry, 1);
  job_registry_remove(registry, 1);  // already gone: nothing happens
  job_registry_remove(registry, 99);
  EXPECT_EQ(job_registry_get(registry, 1), nullptr);
  EXPECT_NE(job_registry_get(registry, 2), nullptr);
  EXPECT_TRUE(handle->cancel.load());  // the worker's reference outlives the entry
}

// What a job holds (its active-song guard, say): on release it tells whether the job's registry
// entry was already gone.
struct Held {
  Held(std::shared_ptr<JobRegistry> job_registry, JobId job_id) : registry(std::move(job_registry)), id(job_id) {}
  // Runs on whichever thread drops the last reference, and looks the entry up at that very moment.
  ~Held() { released_after_entry.set_value(job_registry_get(*registry, id) == nullptr); }

  std::shared_ptr<JobRegistry> registry;
  JobId id;
  std::promise<bool> released_after_entry;
};

TEST(JobWorker, EveryRoadEndsWithTheEntryRemovedThenWhatTheJobHeldReleased) {
  struct Case {
    const char* name;
    bool throws;
  };
  for (const Case c : {Case{"job ends", false}, Case{"job throws", true}}) {
    SCOPED_TRACE(c.name);
    auto registry = std::make_shared<JobRegistry>();
    const auto id = next_job_id(*registry);
    job_registry_insert(*registry, id);
    auto held = std::make_shared<Held>(registry, id);
    // The future has to be taken before held is moved into the work below; after that the test
    // owns no reference, so the worker's release is the last one.
    auto released = held->released_after_entry.get_future();
    std::string failure;
    ASSERT_TRUE(start_job_worker(registry, id,
                                 JobWork{.run =
                                             [held = std::move(held), throws = c.throws] {
                                               if (throws) throw std::runtime_error("disk gone");
                                             },
                                         .failed = [&failure](const std::string& error) { failure = error; }})
                    .has_value());
    // Blocks until the work has let go of Held. The checks below rely on this wait: by then the
    // worker has reported any failure and removed the entry.
    EXPECT_TRUE(released.get());
    EXPECT_EQ(failure, c.throws ? "disk gone" : "");
    EXPECT_EQ(job_registry_get(*registry, id), nullptr);
  }
}

TEST(ActiveSongs, OneGuardPerSongUntilItIsReleased) {
  auto songs = std::make_shared<ActiveSongs>();
  auto first = active_songs_insert(songs, 7);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->song_id(), 7);
  EXPECT_TRUE(songs->contains(7));
  EXPECT_FALSE(active_songs_insert(songs, 7).has_value());
  auto other = active_songs_insert(songs, 8);
  ASSERT_TRUE(other.has_value());

  // Moving the guard moves the membership; only the last holder releases it.
  std::optional<ActiveSongGuard> moved(std::move(*first));
  first.reset();
  EXPECT_TRUE(songs->contains(7));
  moved.reset();
  EXPECT_FALSE(songs->contains(7));
  EXPECT_TRUE(songs->contains(8));
  EXPECT_TRUE(active_songs_insert(songs, 7).has_value());  // and released again at once
  EXPECT_FALSE(songs->contains(7));
}

TEST(ActiveSongs, AGuardKeepsItsSetAliveAfterTheStateIsGone) {
  auto state = std::make_shared<AppState>();
  auto guard = active_songs_insert(state->active_songs, 3);
  // A weak pointer, so that the test itself does not keep the set alive and only the guard can.
  std::weak_ptr<ActiveSongs> songs = state->active_songs;
  state.reset();
  ASSERT_FALSE(songs.expired());
  EXPECT_TRUE(songs.lock()->contains(3));
  guard.reset();
  EXPECT_TRUE(songs.expired());
}

TEST(BeatChromaCache, FirstMatrixStaysUntilErased) {
  BeatChromaCache cache;
  // A matrix of one row is enough, as only its first number is compared; 0.25 and 0.75 are exact
  // in binary, so plain equality works.
  const auto rows = [](double value) { return analysis::BeatChromaMatrix{analysis::BeatChromaRow{value}}; };
  const auto first_value = [](const analysis::BeatChromaMatrix& m) { return m.front().front(); };
  EXPECT_FALSE(cache.contains(5));
  EXPECT_FALSE(cache.with_matrix(5, first_value).has_value());
  EXPECT_TRUE(cache.insert(5, rows(0.25)));
  // The refused insert leaves the first matrix in place, which the next line shows by reading 0.25
  // and not 0.75.
  EXPECT_FALSE(cache.insert(5, rows(0.75)));
  EXPECT_EQ(cache.with_matrix(5, first_value), 0.25);
  cache.erase(5);
  EXPECT_FALSE(cache.contains(5));
  EXPECT_TRUE(cache.insert(5, rows(0.75)));
  EXPECT_EQ(cache.with_matrix(5, first_value), 0.75);
}

}  // namespace
}  // namespace kivo::app
