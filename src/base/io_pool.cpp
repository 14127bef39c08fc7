#include "base/io_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "base/thread_name.hpp"

namespace orvante::io_pool {

namespace {

struct Pool {
  std::mutex lock;
  std::condition_variable ready;
  std::deque<std::function<void()>> tasks;
  int threads = 0;
  int idle = 0;
};

// Never destroyed: threads caught in a share outlive every static object.
Pool& pool() {
  static Pool* const the_pool = new Pool;  // NOLINT(cppcoreguidelines-owning-memory): lives as long as its threads
  return *the_pool;
}

void serve(Pool& p) {
  name_this_thread("orvante-io");
  std::unique_lock<std::mutex> hold(p.lock);
  for (;;) {
    ++p.idle;
    // An idle thread waits without end only while it has work to wait for:
    // at rest the pool has no thread.
    const bool came = p.ready.wait_for(hold, kIdleEnd, [&p] { return !p.tasks.empty(); });
    --p.idle;
    if (!came) break;
    std::function<void()> task = std::move(p.tasks.front());
    p.tasks.pop_front();
    hold.unlock();
    task();
    task = nullptr;  // what it holds goes before the lock is taken again
    hold.lock();
  }
  --p.threads;
}

}  // namespace

void run(std::function<void()> task) {
  Pool& p = pool();
  bool start = false;
  {
    std::lock_guard<std::mutex> hold(p.lock);
    p.tasks.push_back(std::move(task));
    // Each idle thread takes one task; more tasks than idle threads start more.
    start = static_cast<int>(p.tasks.size()) > p.idle;
    if (start) ++p.threads;
  }
  if (start) {
    std::thread([&p] { serve(p); }).detach();
  } else {
    p.ready.notify_one();
  }
}

int threads() {
  Pool& p = pool();
  std::lock_guard<std::mutex> hold(p.lock);
  return p.threads;
}

int busy() {
  Pool& p = pool();
  std::lock_guard<std::mutex> hold(p.lock);
  return p.threads - p.idle;
}

}  // namespace orvante::io_pool
