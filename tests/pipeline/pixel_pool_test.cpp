#include "pipeline/pixel_pool.hpp"

#include <gtest/gtest.h>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pipeline/loader_test_support.hpp"

namespace orvante {
namespace {

using namespace std::chrono_literals;
using Lane = PixelPool::Lane;
using test::eventually;

// Tasks that note their name as they run, and a task that holds its worker
// until let go.
struct Journal {
  std::mutex lock;
  std::vector<std::string> names;
  PixelPool::Task note(std::string name) {
    return [this, name] {
      std::lock_guard<std::mutex> hold(lock);
      names.push_back(name);
    };
  }
  std::vector<std::string> read() {
    std::lock_guard<std::mutex> hold(lock);
    return names;
  }
};

struct Hold {
  std::promise<void> go;
  std::shared_future<void> released = go.get_future().share();
  std::atomic<int> entered{0};
  PixelPool::Task task() {
    return [this] {
      ++entered;
      released.wait();
    };
  }
  void release() { go.set_value(); }
};

// Every thread of an idle pool, the workers and the one that times the
// delayed and the stuck tasks, waits without a deadline: an idle pool wakes
// nobody. Only work that needs timing gives a wait a deadline.
TEST(PixelPool, AnIdlePoolWaitsWithoutADeadline) {
  Journal journal;
  PixelPool pool(3, 2);
  const int threads = 3 + 1;
  ASSERT_TRUE(eventually([&] { return pool.waits().untimed == threads; }));
  EXPECT_EQ(pool.waits().timed, 0);

  for (int i = 0; i < 20; ++i) pool.put(journal.note("t"), i % 2 ? Lane::front : Lane::back, i);
  ASSERT_TRUE(eventually([&] { return journal.read().size() == 20 && pool.waits().untimed == threads; }));
  EXPECT_EQ(pool.waits().timed, 0);
  EXPECT_EQ(pool.waits().timed_out, 0);

  // A delayed task is the one thing timed, and it runs when due.
  pool.put_after(30ms, journal.note("later"), Lane::front, 0);
  ASSERT_TRUE(eventually([&] { return journal.read().size() == 21; }));
  EXPECT_EQ(journal.read().back(), "later");
  ASSERT_TRUE(eventually([&] { return pool.waits().untimed == threads; }));
  EXPECT_EQ(pool.waits().timed, 0);
}

// With one worker held and a full queue: front tasks by rank, then back
// tasks by rank, equal ranks in the order put.
TEST(PixelPool, AFullQueueRunsTheFrontLaneFirstThenEachLaneByRank) {
  Hold hold;  // outlives the pool, whose workers run its task
  Journal journal;
  PixelPool pool(1, 1);
  pool.put(hold.task(), Lane::front, 0);
  ASSERT_TRUE(eventually([&] { return hold.entered == 1; }));
  struct Put {
    const char* name;
    Lane lane;
    long long rank;
  };
  const Put puts[] = {
      {"tile 2", Lane::back, 2},        {"tile 0", Lane::back, 0},       {"read-ahead", Lane::front, 0},
      {"tile 1", Lane::back, 1},        {"last", Lane::front, 1 << 30},  {"shown", Lane::front, -5},
      {"read-ahead 2", Lane::front, 0}, {"tile 0 again", Lane::back, 0},
  };
  for (const Put& p : puts) pool.put(journal.note(p.name), p.lane, p.rank);
  hold.release();
  ASSERT_TRUE(eventually([&] { return journal.read().size() == std::size(puts); }));
  EXPECT_EQ(journal.read(), (std::vector<std::string>{"shown", "read-ahead", "read-ahead 2", "last", "tile 0",
                                                      "tile 0 again", "tile 1", "tile 2"}));
}

// A refresh asks for its tiles before the preview it selects. Without the
// hold the idle worker would take the first tile at once.
TEST(PixelPool, WhileHeldTasksWaitAndAreThenTakenByRank) {
  Journal journal;
  PixelPool pool(1, 1);
  const auto all_waiting = [&] { return pool.waits().untimed == 2; };  // the worker and the supervisor
  ASSERT_TRUE(eventually(all_waiting));
  pool.hold();
  pool.put(journal.note("tile 0"), Lane::back, 0);
  // Woken by the put, the worker has looked and waits again, taking nothing.
  ASSERT_TRUE(eventually(all_waiting));
  pool.put(journal.note("shown"), Lane::front, -1);
  EXPECT_EQ(pool.queued(), 2u);
  pool.release();
  ASSERT_TRUE(eventually([&] { return journal.read().size() == 2; }));
  EXPECT_EQ(journal.read(), (std::vector<std::string>{"shown", "tile 0"}));
}

// The back lane keeps a worker free for the front: with every back place
// taken and back tasks waiting, a front task still runs at once.
TEST(PixelPool, BackTasksNeverTakeTheLastWorker) {
  Hold hold;
  Journal journal;
  PixelPool pool(3, 2);
  for (int i = 0; i < 5; ++i) pool.put(hold.task(), Lane::back, i);
  ASSERT_TRUE(eventually([&] { return hold.entered == 2; }));
  pool.put(journal.note("preview"), Lane::front, 0);
  EXPECT_TRUE(eventually([&] { return journal.read().size() == 1; }));
  EXPECT_EQ(hold.entered, 2);
  EXPECT_EQ(pool.queued(), 3u);
  hold.release();
}

// Front tasks run one at a time, whatever workers are free: the next
// preview waits for the one before, and back tasks go on beside it.
TEST(PixelPool, FrontTasksRunOneAtATime) {
  Hold hold;
  Journal journal;
  PixelPool pool(3, 1);
  pool.put(hold.task(), Lane::front, 0);
  ASSERT_TRUE(eventually([&] { return hold.entered == 1; }));
  pool.put(journal.note("next preview"), Lane::front, 0);
  pool.put(journal.note("tile"), Lane::back, 0);
  ASSERT_TRUE(eventually([&] { return journal.read().size() == 1; }));
  EXPECT_EQ(journal.read(), std::vector<std::string>{"tile"});
  EXPECT_EQ(pool.queued(), 1u);
  hold.release();
  EXPECT_TRUE(eventually([&] { return journal.read().size() == 2; }));
}

// At the stop the workers end after their own task; what is queued or
// delayed never runs, and what it holds is freed with the pool.
TEST(PixelPool, QueuedAndDelayedWorkIsDroppedAtTheStop) {
  Hold hold;
  auto pool = std::make_unique<PixelPool>(2, 1);
  pool->put(hold.task(), Lane::front, 0);
  pool->put(hold.task(), Lane::back, 0);
  ASSERT_TRUE(eventually([&] { return hold.entered == 2; }));
  auto held = std::make_shared<int>(0);
  std::atomic<int> ran{0};
  for (Lane lane : {Lane::front, Lane::back}) pool->put([held, &ran] { ++ran; }, lane, 0);
  pool->put_after(
      1ms, [held, &ran] { ++ran; }, Lane::front, 0);
  pool->stop();
  pool->put([held, &ran] { ++ran; }, Lane::front, 0);  // after the stop: dropped at once
  hold.release();
  pool->join();
  pool.reset();
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(held.use_count(), 1);
}

// A worker caught in one task while others wait is left behind and another
// takes its place; it ends once its task returns, and the join waits for it.
TEST(PixelPool, AWorkerStuckWhileTasksWaitIsLeftBehind) {
  Hold hold;
  Journal journal;
  PixelPool pool(1, 1);
  pool.put(hold.task(), Lane::front, 0);
  ASSERT_TRUE(eventually([&] { return hold.entered == 1; }));
  pool.put(journal.note("behind the stuck one"), Lane::front, 0);
  EXPECT_TRUE(eventually([&] { return journal.read().size() == 1; }, PixelPool::kLeftBehindAfter * 5));
  hold.release();
  pool.stop();
  pool.join();
}

}  // namespace
}  // namespace orvante
