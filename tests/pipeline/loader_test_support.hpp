#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pipeline/image_loader.hpp"
#include "support/platform.hpp"

namespace orvante::test {

using namespace std::chrono_literals;

// Polls until `done` holds, up to `limit`.
template <typename F>
bool eventually(F done, std::chrono::milliseconds limit = 20s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A completion callback that records what it was called with.
struct Calls {
  std::mutex lock;
  std::vector<std::pair<std::filesystem::path, std::string>> seen;
  CompletionCallback callback() {
    return [this](const std::filesystem::path& src, const std::string& made) {
      std::lock_guard<std::mutex> hold(lock);
      seen.emplace_back(src, made);
    };
  }
  size_t count() {
    std::lock_guard<std::mutex> hold(lock);
    return seen.size();
  }
  std::pair<std::filesystem::path, std::string> at(size_t i) {
    std::lock_guard<std::mutex> hold(lock);
    return seen.at(i);
  }
};

// A gate that blocks workers inside a callback until the test opens it.
struct Gate {
  std::mutex lock;
  std::condition_variable cv;
  bool open = false;
  int entered = 0;
  CompletionCallback callback() {
    return [this](const std::filesystem::path&, const std::string&) {
      std::unique_lock<std::mutex> hold(lock);
      ++entered;
      cv.notify_all();
      cv.wait(hold, [&] { return open; });
    };
  }
  // True once `n` callbacks are inside at the same time (bounded wait).
  bool wait_entered(int n = 1) {
    std::unique_lock<std::mutex> hold(lock);
    return cv.wait_for(hold, 20s, [&] { return entered >= n; });
  }
  void release() {
    std::lock_guard<std::mutex> hold(lock);
    open = true;
    cv.notify_all();
  }
};

}  // namespace orvante::test
