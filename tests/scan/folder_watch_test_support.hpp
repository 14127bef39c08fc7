#pragma once

// A folder watch under test, on Linux and on Windows: the changes it reports,
// counted, and waits on what it does.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "scan/folder_watch.hpp"
#include "support/temp_dir.hpp"

namespace orvante::test {

template <class F>
bool wait_for(F done, int timeout_ms = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A watch over one folder that counts the changes it reports, ready once its
// listener has looked at the folder.
struct Watched {
  explicit Watched(const std::filesystem::path& folder)
      : watch({folder.string()}, [c = changes, w = whole](bool whole_change) {
          w->store(whole_change);
          ++*c;
        }) {
    EXPECT_TRUE(wait_for([&] { return watch.activity().looks >= 1; }));
  }
  int reported() const { return changes->load(); }
  // A tick's recheck, waited for until the listener has looked.
  bool recheck() {
    const int looks = watch.activity().looks;
    watch.recheck();
    return wait_for([&] { return watch.activity().looks > looks; });
  }
  bool set_again(int sets) {
    return wait_for([&] { return watch.activity().sets > sets; });
  }
  // Whether a picture saved into `dir` now is reported.
  bool reports_picture(const std::filesystem::path& dir, const std::string& name) {
    const int seen = changes->load();
    write_file(dir / name, "picture");
    return wait_for([&] { return changes->load() > seen; });
  }
  // Whether the last change reported was whole.
  bool last_whole() const { return whole->load(); }
  std::shared_ptr<std::atomic<int>> changes = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<bool>> whole = std::make_shared<std::atomic<bool>>(false);
  FolderWatch watch;
};

}  // namespace orvante::test
