// The cache's deletion against what Linux lets another program do meanwhile:
// swap a directory inside the cache for a link to the user's folder, or mount
// a file system inside it.
#ifdef __linux__

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "base/system_error_text.hpp"
#include "settings/config_store.hpp"
#include "settings_fixture.hpp"
#include "support/numbered_name.hpp"

namespace orvante {
namespace {

namespace fs = std::filesystem;
using test::write_file;

size_t files_in(const fs::path& dir) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) n += e.is_regular_file() ? 1 : 0;
  return n;
}

// A thread that keeps exchanging two names in one directory, atomically
// (renameat2 with RENAME_EXCHANGE), until it is stopped.
class NameSwapper {
 public:
  NameSwapper(const fs::path& dir, const char* a, const char* b)
      : dir_fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY)) {
    worker_ = std::thread([this, a, b] {
      while (!stop_.load()) {
        if (::renameat2(dir_fd_, a, dir_fd_, b, RENAME_EXCHANGE) == 0)
          swaps_.fetch_add(1);
        else if (errno == EINVAL || errno == ENOSYS)
          unsupported_.store(true);
      }
    });
  }
  ~NameSwapper() {
    stop_.store(true);
    worker_.join();
    ::close(dir_fd_);
  }
  // True once the swapping has got going; false when it cannot here.
  bool running() const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (swaps_.load() < 10 && !unsupported_.load() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    return swaps_.load() >= 10;
  }

 private:
  int dir_fd_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> unsupported_{false};
  std::atomic<long> swaps_{0};
  std::thread worker_;
};

class CacheCleanupRace : public test::SettingsFiles {};

// cache/thumbs and a link beside it to the user's folder change places again
// and again while the cache is deleted: every file of the user's folder stays.
TEST_F(CacheCleanupRace, DirectorySwappedForALinkNeverLeadsTheDeletionOutside) {
  const fs::path outside = tmp_ / "user-pictures";
  constexpr size_t precious = 20;
  for (size_t i = 0; i < precious; ++i) write_file(outside / ("precious-" + std::to_string(i) + ".jpg"), "x");
  for (int round = 0; round < 200; ++round) {
    ensure_dirs();
    for (int i = 0; i < 20; ++i) write_file(paths().THUMB_DIR / test::numbered_name("t", i, ".jpg"), "x");
    fs::create_directory_symlink(outside, paths().CACHE_DIR / "swap");
    {
      NameSwapper swapper(paths().CACHE_DIR, "thumbs", "swap");
      if (!swapper.running()) GTEST_SKIP() << "this file system cannot exchange names atomically";
      cleanup_cache();
    }
    ASSERT_EQ(files_in(outside), precious) << "files outside the cache deleted in round " << round;
    std::error_code ec;
    fs::remove_all(paths().CACHE_DIR, ec);  // what the race left; remove_all never follows links
  }
}

class CacheWithAMountInside : public test::SettingsFiles {
 protected:
  void TearDown() override {
    if (mounted_) ::umount2(point_.c_str(), MNT_DETACH);
  }
  bool mount_tmpfs(const fs::path& point) {
    point_ = point;
    fs::create_directories(point);
    mounted_ = ::mount("orvante-test", point.c_str(), "tmpfs", 0, nullptr) == 0;
    return mounted_;
  }
  fs::path point_;
  bool mounted_ = false;
};

TEST_F(CacheWithAMountInside, IsDeletedAroundTheMountWhichIsNotEntered) {
  ensure_dirs();
  const fs::path point = paths().THUMB_DIR / "mounted";
  if (!mount_tmpfs(point)) GTEST_SKIP() << "cannot mount a tmpfs here: " << errno_text(errno);
  write_file(point / "theirs.jpg", "x");
  write_file(point / "sub" / "theirs-too.jpg", "x");
  write_file(paths().THUMB_DIR / "ours.jpg", "x");
  write_file(paths().PREV_DIR / "ours.jpg", "x");
  cleanup_cache();
  EXPECT_TRUE(fs::exists(point / "theirs.jpg"));
  EXPECT_TRUE(fs::exists(point / "sub" / "theirs-too.jpg"));
  EXPECT_FALSE(fs::exists(paths().THUMB_DIR / "ours.jpg"));
  EXPECT_FALSE(fs::exists(paths().PREV_DIR));
  EXPECT_TRUE(log_messages().empty());
}

}  // namespace
}  // namespace orvante

#endif  // __linux__
