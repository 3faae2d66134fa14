// The blocks a thread keeps for its next users: what is kept and what is
// freed at once, the bounds per user and over all users, and giving all of
// it back.  Each case runs on a thread of its own, so that it starts with
// nothing kept.
#include "core/kept_blocks.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace caldrakit {
namespace {

struct First;
struct Second;

std::vector<char> block_of(std::size_t bytes) {
  std::vector<char> b;
  b.reserve(bytes);
  return b;
}

template <class F>
void on_a_fresh_thread(F f) {
  std::thread t(f);
  t.join();
}

TEST(KeptBlocks, SmallBlocksAndBlocksPastTheUsersBoundAreFreed) {
  on_a_fresh_thread([] {
    auto* kept = kept_blocks<First, char>();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept, (kept_blocks<First, char>()));
    EXPECT_NE(static_cast<void*>(kept), static_cast<void*>(kept_blocks<Second, char>()));

    std::vector<char> small = block_of(kept_block_min_bytes - 1);
    kept->push_back(std::move(small));
    EXPECT_TRUE(kept->empty());
    EXPECT_EQ(small.capacity(), 0u);  // freed, not left to the caller

    for (std::size_t k = 0; k < kept_blocks_per_user; ++k) kept->push_back(block_of(kept_block_min_bytes));
    EXPECT_EQ(kept->size(), kept_blocks_per_user);
    EXPECT_FALSE(kept->room_for(kept_block_min_bytes));
    std::vector<char> one_more = block_of(kept_block_min_bytes);
    kept->push_back(std::move(one_more));
    EXPECT_EQ(kept->size(), kept_blocks_per_user);
    EXPECT_EQ(one_more.capacity(), 0u);
    EXPECT_GE(kept_block_bytes(), kept_blocks_per_user * kept_block_min_bytes);
  });
}

TEST(KeptBlocks, TheBoundOverAllUsersHolds) {
  on_a_fresh_thread([] {
    auto* first = kept_blocks<First, char>();
    auto* second = kept_blocks<Second, double>();
    const std::size_t half = kept_blocks_bytes / 2;
    first->push_back(block_of(half));
    ASSERT_EQ(first->size(), 1u);
    const std::size_t left = kept_blocks_bytes - kept_block_bytes();
    EXPECT_TRUE(second->room_for(left));
    EXPECT_FALSE(second->room_for(left + 1));
    // A block the other user's list has room for, but not the thread.
    std::vector<double> too_large;
    too_large.reserve(left / sizeof(double) + 1);
    second->push_back(std::move(too_large));
    EXPECT_TRUE(second->empty());
    EXPECT_EQ(too_large.capacity(), 0u);
    EXPECT_LE(kept_block_bytes(), kept_blocks_bytes);
  });
}

TEST(KeptBlocks, ReleaseGivesBackEverythingAndTheListsStayUsable) {
  on_a_fresh_thread([] {
    EXPECT_FALSE(release_kept_blocks());
    auto* first = kept_blocks<First, char>();
    auto* second = kept_blocks<Second, double>();
    first->push_back(block_of(kept_block_min_bytes));
    std::vector<double> d;
    d.reserve(kept_block_min_bytes / sizeof(double));
    second->push_back(std::move(d));
    ASSERT_EQ(first->size() + second->size(), 2u);
    EXPECT_TRUE(release_kept_blocks());
    EXPECT_TRUE(first->empty());
    EXPECT_TRUE(second->empty());
    EXPECT_EQ(kept_block_bytes(), 0u);
    EXPECT_FALSE(release_kept_blocks());
    first->push_back(block_of(kept_block_min_bytes));
    EXPECT_EQ(first->size(), 1u);
  });
}

// Something a thread keeps besides blocks: a store it lets go of when the
// thread's blocks are given back.
struct KeptStore : KeptByThread {
  std::vector<char> store;
  std::size_t bytes() const override { return store.capacity(); }
  void release() override { std::vector<char>().swap(store); }
};

TEST(KeptBlocks, WhatAThreadKeepsBesidesBlocksIsCountedAndGivenBackWhileItLives) {
  on_a_fresh_thread([] {
    auto* first = kept_blocks<First, char>();
    first->push_back(block_of(kept_block_min_bytes));
    const std::size_t blocks = kept_block_bytes();
    {
      KeptStore held;
      held.store.reserve(1000);
      EXPECT_EQ(kept_block_bytes(), blocks + held.store.capacity());
      {
        KeptStore inner;  // unlinked first, from the list's head
        inner.store.reserve(500);
        EXPECT_EQ(kept_block_bytes(), blocks + held.store.capacity() + inner.store.capacity());
      }
      EXPECT_EQ(kept_block_bytes(), blocks + held.store.capacity());
      EXPECT_TRUE(release_kept_blocks());
      EXPECT_EQ(held.store.capacity(), 0u);
      EXPECT_TRUE(first->empty());
      held.store.reserve(1000);
      first->push_back(block_of(kept_block_min_bytes));
    }
    // Gone, it is no longer counted nor released (which would touch it).
    EXPECT_EQ(kept_block_bytes(), blocks);
    EXPECT_TRUE(release_kept_blocks());
    EXPECT_EQ(kept_block_bytes(), 0u);
  });
}

// A store unlinked from the middle of the list leaves the others linked.
TEST(KeptBlocks, AnyOfTheThreadsKeptThingsMayGoFirst) {
  on_a_fresh_thread([] {
    auto oldest = std::make_unique<KeptStore>();
    auto middle = std::make_unique<KeptStore>();
    auto newest = std::make_unique<KeptStore>();
    oldest->store.reserve(100);
    middle->store.reserve(200);
    newest->store.reserve(400);
    const std::size_t all = kept_block_bytes();
    const std::size_t middles = middle->store.capacity();
    middle.reset();
    EXPECT_EQ(kept_block_bytes(), all - middles);
    oldest.reset();
    EXPECT_EQ(kept_block_bytes(), newest->store.capacity());
    EXPECT_TRUE(release_kept_blocks());
    EXPECT_EQ(newest->store.capacity(), 0u);
  });
}

}  // namespace
}  // namespace caldrakit
