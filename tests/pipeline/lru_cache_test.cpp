/*
 * Checks which key gets dropped when a full LRUCache, keyed by source path and size pair, or the
 * LruMap template takes one more. The tests fill the cache, touch or rewrite a key, put another
 * and look for the one that is gone. A lookup also refreshes its key, so the order of the gets
 * decides what goes next.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "pipeline/lru_cache.hpp"
#include "support/numbered_name.hpp"

namespace orvante {
namespace {

RenditionKey key(int i, SizePair size = {200, 160}) { return {"/src/" + std::to_string(i) + ".jpg", size}; }

TEST(LRUCache, EleventhKeyDropsTheLeastRecentlyUsed) {
  LRUCache cache(10);
  for (int i = 0; i < 11; ++i) cache.put(key(i), test::numbered_name("r", i));
  EXPECT_EQ(cache.size(), 10u);
  EXPECT_FALSE(cache.get(key(0)));
  for (int i = 1; i < 11; ++i) EXPECT_EQ(cache.get(key(i)), test::numbered_name("r", i));
}

TEST(LRUCache, LookedUpKeyOutlivesKeysPutBeforeTheLookup) {
  LRUCache cache(10);
  for (int i = 0; i < 10; ++i) cache.put(key(i), "r");
  // Key 0 is the oldest of the ten until this lookup; key 10 then pushes out key 1 instead.
  ASSERT_TRUE(cache.get(key(0)));
  cache.put(key(10), "r");
  EXPECT_TRUE(cache.get(key(0)));
  EXPECT_FALSE(cache.get(key(1)));
}

TEST(LRUCache, PutOfAnExistingKeyReplacesAndRefreshes) {
  LRUCache cache(2);
  cache.put(key(0), "old");
  cache.put(key(1), "r1");
  // Leaves key 1 as the oldest, so key 2 drops it.
  cache.put(key(0), "new");
  cache.put(key(2), "r2");
  EXPECT_EQ(cache.get(key(0)), "new");
  EXPECT_FALSE(cache.get(key(1)));
  EXPECT_EQ(cache.size(), 2u);
}

TEST(LRUCache, SizePairIsPartOfTheKey) {
  LRUCache cache;
  cache.put(key(0, {200, 160}), "a");
  cache.put(key(0, {220, 160}), "b");
  cache.put(key(0, {160, 200}), "c");
  EXPECT_EQ(cache.get(key(0, {200, 160})), "a");
  EXPECT_EQ(cache.get(key(0, {220, 160})), "b");
  EXPECT_EQ(cache.get(key(0, {160, 200})), "c");
}

TEST(LRUCache, ClearEmptiesIt) {
  LRUCache cache;
  cache.put(key(0), "a");
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_FALSE(cache.get(key(0)));
}

TEST(LRUCache, StaysConsistentUnderConcurrentUse) {
  LRUCache cache(10);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&cache, t] {
      for (int i = 0; i < 2000; ++i) {
        // Thread 0 puts keys 0 to 24, thread 1 puts 100 to 124, and so on: 100 distinct keys
        // compete for 10 places, so the cache must end exactly full.
        cache.put(key(t * 100 + i % 25), "v");
        (void)cache.get(key((t + 1) * 100 + i % 25));
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(cache.size(), 10u);
}

TEST(LruMap, EraseRemovesOneKeyAndItsPlaceInTheOrder) {
  LruMap<std::string, int> map(3);
  map.put("a", 1);
  map.put("b", 2);
  map.put("c", 3);
  map.erase("b");
  // Erasing an absent key must leave the size at 2.
  map.erase("absent");
  EXPECT_EQ(map.size(), 2u);
  EXPECT_FALSE(map.get("b"));
  // The erased key's place is free: one more key drops nothing.
  map.put("d", 4);
  EXPECT_EQ(map.get("a"), 1);
  EXPECT_EQ(map.get("c"), 3);
  EXPECT_EQ(map.get("d"), 4);
  map.put("e", 5);  // a was looked up first, so it is now the oldest
  EXPECT_FALSE(map.get("a"));
}

}  // namespace
}  // namespace orvante
