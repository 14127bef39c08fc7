#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace orvante {

// An unbounded queue; put never blocks, take waits at most the given time.
// Items come out by rank, lowest first, and in the order they were put among
// equal ranks: with one rank for everything it is first in, first out. Once
// shut down (for good: a queue is not reopened), take no longer waits.
template <typename T>
class TaskQueue {
 public:
  void put(T item, long long rank = 0) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      // A multimap inserts an equal key after those already there.
      items_.emplace(rank, std::move(item));
    }
    ready_.notify_one();
  }

  std::optional<T> take(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> hold(lock_);
    if (!ready_.wait_for(hold, timeout, [&] { return !items_.empty() || shut_down_; })) return std::nullopt;
    if (items_.empty()) return std::nullopt;
    auto first = items_.begin();
    T item = std::move(first->second);
    items_.erase(first);
    return item;
  }

  // Wakes every waiting take at once, and every later take returns at once:
  // an item while any is left, else nothing.
  void shut_down() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      shut_down_ = true;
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
  std::multimap<long long, T> items_;
  bool shut_down_ = false;
};

}  // namespace orvante
