#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "scan/scan_runner.hpp"

namespace orvante::test {

// Holds the walks of every folder whose name ends in "held" until released,
// as a share that stops answering holds the thread that asks it.
struct HeldShare {
  // Installs the hook, holding; the destructor releases and removes it.
  HeldShare() {
    walks = 0;
    set(true);
    detail::before_folder_walk = &hook;
  }
  ~HeldShare() {
    set(false);
    detail::before_folder_walk = nullptr;
  }

  static inline std::mutex lock;
  static inline std::condition_variable released_cv;
  static inline bool held = false;
  static inline std::atomic<int> walks{0};

  static void hook(const std::string& folder) {
    if (folder.size() < 4 || folder.compare(folder.size() - 4, 4, "held") != 0) return;
    ++walks;
    std::unique_lock<std::mutex> hold(lock);
    released_cv.wait(hold, [] { return !held; });
  }
  static void set(bool on) {
    {
      std::lock_guard<std::mutex> hold(lock);
      held = on;
    }
    released_cv.notify_all();
  }
};

}  // namespace orvante::test

#include "pipeline/rendition.hpp"

namespace orvante::test {

// Holds every rendition of a source named "h.jpg" after its decoding and
// before its writing, as a share that stops answering holds the worker.
struct HeldRendition {
  HeldRendition() {
    caught = 0;
    set(true);
    detail::before_rendition_write = &hook;
  }
  ~HeldRendition() {
    set(false);
    detail::before_rendition_write = nullptr;
  }
  static inline std::mutex lock;
  static inline std::condition_variable released_cv;
  static inline bool held = false;
  static inline std::atomic<int> caught{0};

  static void hook(const std::filesystem::path& src) {
    if (src.filename() != "h.jpg") return;
    ++caught;
    std::unique_lock<std::mutex> hold(lock);
    released_cv.wait(hold, [] { return !held; });
  }
  static void set(bool on) {
    {
      std::lock_guard<std::mutex> hold(lock);
      held = on;
    }
    released_cv.notify_all();
  }
};

}  // namespace orvante::test
