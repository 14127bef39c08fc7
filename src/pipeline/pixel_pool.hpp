#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

namespace orvante {

// The threads that decode and scale pictures: a fixed number of workers over
// one queue ordered by rank, lowest first, and among equal ranks by the order
// tasks were put. Tasks of the back lane (thumbnails) occupy at most
// `back_workers` workers at once, so that a front task (a preview) always
// finds one free of them. Front tasks run one at a time, in rank order: a
// zoom step's decode finds what the step before it decoded, and a newer
// request can make an older one still queued stale before it starts. An idle pool waits without a deadline: nothing
// runs and nothing wakes until a task comes.
//
// A worker that has been inside one task for kLeftBehindAfter while tasks
// wait (a share that stopped answering) is left behind: another worker takes
// its place, and it ends once its task does; at most kMostLeftBehind at once.
class PixelPool {
 public:
  using Task = std::function<void()>;
  enum class Lane { front, back };

  static constexpr std::chrono::milliseconds kLeftBehindAfter{2000};
  static constexpr int kMostLeftBehind = 8;

  // at_thread_end: run on each worker as it ends (the image library's own
  // per-thread state).
  PixelPool(int workers, int back_workers, std::function<void()> at_thread_end = {});
  // Stops and joins.
  ~PixelPool();
  PixelPool(const PixelPool&) = delete;
  PixelPool& operator=(const PixelPool&) = delete;

  void put(Task task, Lane lane, long long rank);
  // The same once `delay` has passed.
  void put_after(std::chrono::milliseconds delay, Task task, Lane lane, long long rank);

  // While held, workers take no new task: tasks put meanwhile are then
  // taken by rank, not by who came first. Holds nest.
  void hold();
  void release();

  // Queued and delayed tasks never run; the workers end after their current
  // task. Returns at once. Tasks put later are dropped.
  void stop();
  // After stop: waits for every worker to end.
  void join();

  // The workers the pool keeps (not counting those left behind).
  int workers() const { return workers_; }
  // Tasks queued and not yet taken (delayed ones not counted).
  size_t queued() const;
  // Nothing queued, delayed or running but in workers left behind: what a
  // test waits for to see every task put so far done.
  bool idle() const;

  // What the pool's threads are doing right now, for tests: how many wait
  // for work without a deadline, how many with one, and how many waits have
  // ended with the deadline passed since the start.
  struct Waits {
    int untimed = 0;
    int timed = 0;
    long long timed_out = 0;
  };
  Waits waits() const;

 private:
  struct Slot {
    std::thread thread;
    long long busy_since_ms = 0;  // steady clock; 0 while waiting for a task
    bool back = false;            // running a back-lane task
    bool front = false;           // running the front lane's task
    bool left_behind = false;
    bool ended = false;
  };
  struct Delayed {
    long long due_ms;
    Task task;
    Lane lane;
    long long rank;
  };
  using Key = std::tuple<long long, uint64_t>;  // rank, then order of arrival

  void work(Slot& slot);
  void supervise();
  void start_worker();  // under lock_
  bool can_take() const;
  // Under lock_: waits on cv for `ready`, until `until_ms` when not 0,
  // counting the wait for waits().
  template <typename Ready>
  void wait(std::unique_lock<std::mutex>& hold, std::condition_variable& cv, long long until_ms, Ready ready);

  const int workers_;
  const int back_workers_;
  const std::function<void()> at_thread_end_;

  mutable std::mutex lock_;
  std::condition_variable ready_;       // workers: a task to take, or the stop
  std::condition_variable supervisor_;  // the supervisor: something to time, or the stop
  std::map<Key, Task> front_;
  std::map<Key, Task> back_;
  std::vector<Delayed> delayed_;
  uint64_t arrivals_ = 0;
  int back_running_ = 0;
  bool front_running_ = false;
  bool stopped_ = false;
  bool look_ = false;
  int held_ = 0;  // the supervisor has something new to look at
  std::list<Slot> slots_;
  std::thread supervisor_thread_;
  Waits waits_;
};

}  // namespace orvante
