#include "pipeline/task_queue.hpp"

#include <gtest/gtest.h>
#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace orvante {
namespace {

using namespace std::chrono_literals;

// A take that a broken shut-down leaves waiting would hold the test for this
// long; the test gives up on it well before.
constexpr auto kForever = std::chrono::hours(1);

TEST(TaskQueue, ServesLowestRankFirstAndEqualRanksInOrderPut) {
  TaskQueue<std::string> q;
  q.put("tile 2", 2);
  q.put("first request", 0);
  q.put("tile 1", 1);
  q.put("second request", 0);
  std::vector<std::string> out;
  while (std::optional<std::string> item = q.take(0ms)) out.push_back(*item);
  EXPECT_EQ(out, (std::vector<std::string>{"first request", "second request", "tile 1", "tile 2"}));
  EXPECT_EQ(q.size(), 0u);
}

TEST(TaskQueue, TakeOnAnEmptyOpenQueueGivesNothingAfterItsWait) {
  TaskQueue<int> q;
  EXPECT_FALSE(q.take(1ms));
  q.put(7);
  EXPECT_EQ(q.take(1ms), 7);
}

// The stop of the loader: a worker waiting in take is released at once, and
// a shut-down queue stays shut, so a worker that comes back to take after the
// stop is not held for its whole wait again.
TEST(TaskQueue, ShutDownReleasesWaitingTakesAndEveryLaterOne) {
  TaskQueue<int> q;
  auto waiting = std::async(std::launch::async, [&] { return q.take(kForever); });
  // Whether the take is already waiting or not, the shut-down must release it.
  q.shut_down();
  ASSERT_EQ(waiting.wait_for(30s), std::future_status::ready) << "a waiting take was not released";
  EXPECT_FALSE(waiting.get());

  for (int later = 0; later < 3; ++later) {
    auto again = std::async(std::launch::async, [&] { return q.take(kForever); });
    ASSERT_EQ(again.wait_for(30s), std::future_status::ready) << "take " << later << " waited after the shut-down";
    EXPECT_FALSE(again.get());
  }
}

TEST(TaskQueue, ItemsLeftAtTheShutDownAreStillHandedOut) {
  TaskQueue<int> q;
  q.put(1);
  q.put(2);
  q.shut_down();
  EXPECT_EQ(q.take(kForever), 1);
  EXPECT_EQ(q.take(kForever), 2);
  auto empty = std::async(std::launch::async, [&] { return q.take(kForever); });
  ASSERT_EQ(empty.wait_for(30s), std::future_status::ready);
  EXPECT_FALSE(empty.get());
}

}  // namespace
}  // namespace orvante
