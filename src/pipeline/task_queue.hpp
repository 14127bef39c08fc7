#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace orvante {

// An unbounded first-in-first-out queue; put never blocks, take waits at most
// the given time.
template <typename T>
class TaskQueue {
 public:
  void put(T item) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      items_.push_back(std::move(item));
    }
    ready_.notify_one();
  }

  std::optional<T> take(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> hold(lock_);
    if (!ready_.wait_for(hold, timeout, [&] { return !items_.empty() || woken_; })) return std::nullopt;
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

  // Wakes every waiting take at once (they return nothing unless an item is there).
  void wake_all() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      woken_ = true;
    }
    ready_.notify_all();
  }

  size_t size() const {
    std::lock_guard<std::mutex> hold(lock_);
    return items_.size();
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable ready_;
  std::deque<T> items_;
  bool woken_ = false;
};

}  // namespace orvante
