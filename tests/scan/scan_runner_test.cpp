// Scans off the caller's thread: a folder whose walk stops answering is left
// out after the patience and comes back when it answers; one walk per folder.
#include "scan/scan_runner.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "settings/app_paths.hpp"
#include "support/held_share.hpp"
#include "support/temp_dir.hpp"

namespace orvante {
namespace {

using namespace std::chrono_literals;
using test::HeldShare;
using test::TempDir;

class HungFolder : public ::testing::Test {
 protected:
  HungFolder() {
    set_paths(tmp.path(), tmp.path());
    test::write_file(tmp / "ok" / "a.jpg", "x");
    test::write_file(tmp / "held" / "h.jpg", "x");
  }
  std::vector<std::string> listed(ScanRunner& runner) {
    std::vector<std::string> out;
    for (const ScannedFile& f : runner.scan(inputs)) {
      out.push_back(f.path.filename().string());
      EXPECT_TRUE(f.modified.has_value());
    }
    return out;
  }
  HeldShare share;
  TempDir tmp;
  ScanInputs inputs{{(tmp / "held").string(), (tmp / "ok").string()}, false, 20};
};

TEST_F(HungFolder, IsLeftOutWhileItHangsAndComesBackWhenItAnswers) {
  ScanRunner runner(100ms);
  EXPECT_EQ(listed(runner), std::vector<std::string>{"a.jpg"});
  // A second scan finds the walk still caught and starts no other.
  EXPECT_EQ(listed(runner), std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(HeldShare::walks.load(), 1);

  HeldShare::set(false);
  // The caught walk ends and its folder is in the next scans again.
  std::vector<std::string> back;
  for (int i = 0; i < 200 && back.size() < 2; ++i) back = listed(runner);
  EXPECT_EQ(back.size(), 2u);
}

TEST_F(HungFolder, AScanDuringAWalkStillMovingTakesTheFolderLastWalk) {
  ScanRunner runner(30s);
  HeldShare::set(false);
  ASSERT_EQ(listed(runner).size(), 2u);  // a walk of the held folder has ended
  HeldShare::set(true);
  std::atomic<bool> first_done{false};
  runner.start(inputs, [&](ScanResult) { first_done = true; });  // starts a walk, which is held
  ASSERT_TRUE([&] {
    for (int i = 0; i < 3000 && HeldShare::walks.load() < 2; ++i) std::this_thread::sleep_for(1ms);
    return HeldShare::walks.load() == 2;
  }());
  // Within the patience the held walk counts as moving: this scan does not
  // wait for it and takes the folder's last walk.
  EXPECT_EQ(listed(runner), (std::vector<std::string>{"h.jpg", "a.jpg"}));
  EXPECT_FALSE(first_done.load());
  HeldShare::set(false);
  for (int i = 0; i < 3000 && !first_done.load(); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(first_done.load());
}

TEST_F(HungFolder, StartReturnsAtOnceAndDeliversOnItsOwnThread) {
  ScanRunner runner(100ms);
  std::mutex m;
  std::condition_variable cv;
  std::optional<ScanResult> got;
  runner.start(inputs, [&](ScanResult r) {
    std::lock_guard<std::mutex> hold(m);
    got = std::move(r);
    cv.notify_all();
  });
  std::unique_lock<std::mutex> hold(m);
  ASSERT_TRUE(cv.wait_for(hold, 30s, [&] { return got.has_value(); }));
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].path, tmp / "ok" / "a.jpg");
}

}  // namespace
}  // namespace orvante
