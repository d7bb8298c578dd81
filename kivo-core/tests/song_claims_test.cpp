#include "kivo/core/song_claims.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kivo::core {
namespace {

const std::string kHashA(64, 'a');
const std::string kHashB(64, 'b');

TEST(SongClaims, SecondClaimOfAHashIsRefusedUntilTheFirstIsReleased) {
  {
    auto first = claim_song(kHashA);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->hash(), kHashA);

    const auto second = claim_song(kHashA);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), kSongAlreadyProcessing);

    // Another song is independent.
    EXPECT_TRUE(claim_song(kHashB));

    // Moving the claim keeps the hash held; only the last holder releases it.
    std::optional<SongClaim> moved(std::move(*first));
    EXPECT_FALSE(claim_song(kHashA));
  }
  EXPECT_TRUE(claim_song(kHashA));
}

TEST(SongClaims, OnlyOneOfManyRacingClaimsWins) {
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::latch all_tried(kThreads);
  std::atomic<int> granted{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      const auto claim = claim_song(kHashA);
      if (claim) ++granted;
      // Every claim stays held until every thread has tried.
      all_tried.arrive_and_wait();
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(granted.load(), 1);
  EXPECT_TRUE(claim_song(kHashA));
}

}  // namespace
}  // namespace kivo::core
