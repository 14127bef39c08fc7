/*
 * Runs queued tasks on worker threads while one supervisor thread watches the clock. A put files
 * the task in its lane's map, keyed by rank and arrival; a worker takes the first one its lane
 * allows, runs it unlocked and then gives back its lane place. The supervisor moves delayed tasks
 * into the lanes when due and replaces workers stuck in a task that others wait behind. Queues and
 * counters are shared under lock_, and look_ tells the supervisor that something changed. stop
 * must come before join, or join waits on threads that have no reason to end.
 */
#include "pipeline/pixel_pool.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "base/thread_name.hpp"
#include "settings/log.hpp"

namespace orvante {

namespace {

long long steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A failing task is logged and the worker goes on.
void run_logged(const PixelPool::Task& task) {
  try {
    task();
  } catch (const std::exception& e) {
    log(std::string("worker error: ") + e.what());
  } catch (...) {
    log("worker error: unknown failure");
  }
}

}  // namespace

PixelPool::PixelPool(int workers, int back_workers, std::function<void()> at_thread_end)
    : workers_(std::max(1, workers)),
      back_workers_(std::clamp(back_workers, 1, std::max(1, workers))),
      at_thread_end_(std::move(at_thread_end)) {
  // Held until the supervisor exists: a new thread needs this lock before it looks at the pool, so
  // none acts on a half-built one.
  std::lock_guard<std::mutex> hold(lock_);
  for (int i = 0; i < workers_; ++i) start_worker();
  supervisor_thread_ = std::thread([this] { supervise(); });
}

PixelPool::~PixelPool() {
  stop();
  join();
}

void PixelPool::start_worker() {
  // The thread keeps a reference to its slot for life, which holds because a list never moves its
  // elements when others are added or removed.
  Slot& slot = slots_.emplace_back();
  slot.thread = std::thread([this, &slot] { work(slot); });
}

template <typename Ready>
void PixelPool::wait(std::unique_lock<std::mutex>& hold, std::condition_variable& cv, long long until_ms, Ready ready) {
  if (until_ms == 0) {
    ++waits_.untimed;
    cv.wait(hold, ready);
    --waits_.untimed;
    return;
  }
  ++waits_.timed;
  const std::chrono::steady_clock::time_point until{std::chrono::milliseconds(until_ms)};
  if (!cv.wait_until(hold, until, ready)) ++waits_.timed_out;
  --waits_.timed;
}

bool PixelPool::can_take() const {
  // A front task waits while another runs, even with workers idle; a back task needs a free back
  // place, and a hold blocks both.
  return held_ == 0 && ((!front_.empty() && !front_running_) || (!back_.empty() && back_running_ < back_workers_));
}

void PixelPool::hold() {
  std::lock_guard<std::mutex> hold(lock_);
  ++held_;
}

void PixelPool::release() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (held_ > 0) --held_;
  }
  ready_.notify_all();
}

void PixelPool::put(Task task, Lane lane, long long rank) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (stopped_) return;
    (lane == Lane::front ? front_ : back_).emplace(Key{rank, arrivals_++}, std::move(task));
    look_ = true;
  }
  ready_.notify_one();
  supervisor_.notify_one();
}

void PixelPool::put_after(std::chrono::milliseconds delay, Task task, Lane lane, long long rank) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (stopped_) return;
    delayed_.push_back({steady_ms() + delay.count(), std::move(task), lane, rank});
    look_ = true;
  }
  supervisor_.notify_one();
}

void PixelPool::stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopped_ = true;
  }
  ready_.notify_all();
  supervisor_.notify_all();
}

void PixelPool::join() {
  if (supervisor_thread_.joinable()) supervisor_thread_.join();
  // Only the supervisor adds and removes slots, and it has ended.
  for (Slot& slot : slots_)
    if (slot.thread.joinable()) slot.thread.join();
}

size_t PixelPool::queued() const {
  std::lock_guard<std::mutex> hold(lock_);
  return front_.size() + back_.size();
}

bool PixelPool::idle() const {
  std::lock_guard<std::mutex> hold(lock_);
  if (!front_.empty() || !back_.empty() || !delayed_.empty()) return false;
  return std::all_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.left_behind || s.busy_since_ms == 0; });
}

PixelPool::Waits PixelPool::waits() const {
  std::lock_guard<std::mutex> hold(lock_);
  return waits_;
}

void PixelPool::work(Slot& slot) {
  name_this_thread("orvante-pixel");
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    wait(hold, ready_, 0, [&] { return stopped_ || slot.left_behind || can_take(); });
    if (stopped_ || slot.left_behind) break;
    // can_take has just held under this lock, so when the front lane is empty or occupied, back_
    // has a task and a free place, and begin() is valid.
    const bool back = front_.empty() || front_running_;
    auto& queue = back ? back_ : front_;
    Task task = std::move(queue.begin()->second);
    queue.erase(queue.begin());
    slot.busy_since_ms = steady_ms();
    slot.back = back;
    slot.front = !back;
    back_running_ += back ? 1 : 0;
    front_running_ = front_running_ || !back;
    // With tasks left behind this one, the supervisor times it.
    if (!front_.empty() || !back_.empty()) {
      look_ = true;
      supervisor_.notify_one();
    }
    hold.unlock();
    run_logged(task);
    task = nullptr;  // what it holds goes here, outside the lock
    hold.lock();
    // The slot's flags decide, not the local back: the supervisor may have left this worker behind
    // meanwhile and already given up its place, which must not be counted twice.
    if (slot.back) --back_running_;
    if (slot.front) front_running_ = false;
    // A task of either lane may wait for this worker's place in it.
    if (slot.back || slot.front) ready_.notify_all();
    slot.back = false;
    slot.front = false;
    slot.busy_since_ms = 0;
    // Nothing waits any more: the supervisor's deadline for this worker is
    // void, and it goes back to waiting without one.
    if (front_.empty() && back_.empty() && waits_.timed > 0) {
      look_ = true;
      supervisor_.notify_one();
    }
  }
  slot.ended = true;
  hold.unlock();
  if (at_thread_end_) at_thread_end_();
}

void PixelPool::supervise() {
  std::unique_lock<std::mutex> hold(lock_);
  while (!stopped_) {
    // Reset before the scan and under the lock, so a change made during the wait sets it again and
    // is not missed.
    look_ = false;
    const long long now = steady_ms();
    long long next = 0;
    auto sooner = [&next](long long due) { next = next == 0 ? due : std::min(next, due); };

    // Tasks not yet due move to the front; those from due onward enter their lanes, numbered as
    // they arrive there rather than when put_after was called.
    auto due = std::partition(delayed_.begin(), delayed_.end(), [now](const Delayed& d) { return d.due_ms > now; });
    for (auto it = due; it != delayed_.end(); ++it)
      (it->lane == Lane::front ? front_ : back_).emplace(Key{it->rank, arrivals_++}, std::move(it->task));
    if (due != delayed_.end()) ready_.notify_all();
    delayed_.erase(due, delayed_.end());
    for (const Delayed& d : delayed_) sooner(d.due_ms);

    // A worker left behind that has ended goes; its join returns at once.
    slots_.remove_if([](Slot& s) {
      if (!s.left_behind || !s.ended) return false;
      s.thread.join();
      return true;
    });
    int behind = 0;
    for (const Slot& s : slots_) behind += s.left_behind ? 1 : 0;
    for (Slot& s : slots_) {
      // In the way: a task waits for the lane whose place this worker holds.
      const bool in_way = (!front_.empty() && s.front) || (!back_.empty() && s.back);
      if (s.left_behind || s.busy_since_ms == 0 || !in_way || behind >= kMostLeftBehind) continue;
      // Busy since 10000 and now 11500 makes 1500 ms, under the limit of 2000, so the next look is
      // due at 12000.
      if (now - s.busy_since_ms < kLeftBehindAfter.count()) {
        sooner(s.busy_since_ms + kLeftBehindAfter.count());
        continue;
      }
      s.left_behind = true;
      ++behind;
      if (s.back) {
        s.back = false;
        --back_running_;
      }
      if (s.front) {
        s.front = false;
        front_running_ = false;
      }
      // The new slot joins the list being walked and is reached too, but its busy time is 0, so it
      // is passed over. Its thread cannot take a task until the wait below lets go of the lock.
      start_worker();
    }
    wait(hold, supervisor_, next, [this] { return stopped_ || look_; });
  }
}

}  // namespace orvante
