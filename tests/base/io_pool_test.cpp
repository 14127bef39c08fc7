#include "base/io_pool.hpp"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace orvante {
namespace {

using namespace std::chrono_literals;

bool within(std::chrono::seconds limit, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Tasks caught in a share that never answers (here: a wait that only the
// test's end lets go) hold their own threads and nothing else: the tasks
// after them run at once, and whoever put them never waits for them.
TEST(IoPool, TasksStuckInAShareHoldUpNoOtherTask) {
  auto let_go = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = let_go->get_future().share();
  std::atomic<int> stuck{0};
  constexpr int kStuck = 16;
  const int busy_before = io_pool::busy();
  for (int i = 0; i < kStuck; ++i)
    io_pool::run([released, &stuck] {
      ++stuck;
      released.wait();
      --stuck;
    });
  ASSERT_TRUE(within(20s, [&] { return stuck == kStuck; }));
  EXPECT_GE(io_pool::busy(), busy_before + kStuck);

  std::atomic<int> later{0};
  for (int i = 0; i < 4; ++i) io_pool::run([&later] { ++later; });
  EXPECT_TRUE(within(20s, [&] { return later == 4; }));
  EXPECT_EQ(stuck.load(), kStuck);

  let_go->set_value();
  EXPECT_TRUE(within(20s, [&] { return stuck == 0; }));
}

// Idle threads are taken for new tasks instead of starting more.
TEST(IoPool, IdleThreadsServeTheNextTasks) {
  std::atomic<int> ran{0};
  io_pool::run([&ran] { ++ran; });
  ASSERT_TRUE(within(20s, [&] { return ran == 1 && io_pool::busy() == 0; }));
  const int threads = io_pool::threads();
  for (int i = 0; i < 20; ++i) {
    io_pool::run([&ran] { ++ran; });
    ASSERT_TRUE(within(20s, [&] { return ran == 2 + i && io_pool::busy() == 0; }));
  }
  EXPECT_LE(io_pool::threads(), threads);
}

}  // namespace
}  // namespace orvante
