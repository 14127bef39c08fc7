// Scans off the caller's thread: a folder whose walk stops answering is left
// out after the patience and comes back when it answers; one walk per folder.
#include "scan/scan_runner.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "settings/app_paths.hpp"
#include "support/held_share.hpp"
#include "support/temp_dir.hpp"

namespace orvante {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::HeldCanonical;
using test::HeldShare;
using test::HeldTimeRead;
using test::TempDir;

// A scan started on its own thread, whose result the test waits for with a
// bound: a scan caught in a share must fail the test, not hang it.
struct Started {
  struct Box {
    std::mutex m;
    std::condition_variable cv;
    std::optional<ScanResult> got;
  };
  std::shared_ptr<Box> box = std::make_shared<Box>();
  Started(ScanRunner& runner, const ScanInputs& inputs) {
    runner.start(inputs, [box = box](ScanResult r) {
      std::lock_guard<std::mutex> hold(box->m);
      box->got = std::move(r);
      box->cv.notify_all();
    });
  }
  // The names listed, or nothing when no result came in time.
  std::optional<std::vector<std::string>> names(std::chrono::milliseconds within = 20s) {
    std::unique_lock<std::mutex> hold(box->m);
    if (!box->cv.wait_for(hold, within, [&] { return box->got.has_value(); })) return std::nullopt;
    std::vector<std::string> out;
    for (const ScannedFile& f : *box->got) out.push_back(f.path.filename().string());
    return out;
  }
};

void set_time(const fs::path& file, std::chrono::seconds from_now) {
  fs::last_write_time(file, fs::file_time_type::clock::now() + from_now);
}

bool wait_until(const std::function<bool()>& done) {
  for (int i = 0; i < 5000 && !done(); ++i) std::this_thread::sleep_for(1ms);
  return done();
}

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

// A share that answered its last walk and stops answering in the next one,
// at its very first open or at the canonical path of a file it listed: every
// later scan leaves it out within the patience, the local folder's new
// picture comes with each, and only the caught walk's thread stays.
enum class HangAt { first_open, canonical_path };

std::string hang_name(HangAt at) { return at == HangAt::first_open ? "FirstOpen" : "CanonicalPath"; }

void PrintTo(HangAt at, std::ostream* os) { *os << hang_name(at); }

class StopsBetweenWalks : public ::testing::TestWithParam<HangAt> {
 protected:
  StopsBetweenWalks() {
    set_paths(tmp.path(), tmp.path());
    test::write_file(tmp / "ok" / "a.jpg", "x");
    test::write_file(tmp / "held" / "h.jpg", "x");
    set_time(tmp / "ok" / "a.jpg", -20s);
    set_time(tmp / "held" / "h.jpg", -10s);
    if (GetParam() == HangAt::first_open) {
      HeldShare::set(false);
    } else {
      share.reset();
      canonical.emplace();
      HeldCanonical::set(false);
    }
  }
  void hold() {
    if (share) HeldShare::set(true);
    if (canonical) HeldCanonical::set(true);
  }
  std::optional<HeldShare> share{std::in_place};
  std::optional<HeldCanonical> canonical;
  TempDir tmp;
  ScanInputs inputs{{(tmp / "held").string(), (tmp / "ok").string()}, false, 20};
};

TEST_P(StopsBetweenWalks, IsLeftOutAndTheOtherFolderNewPicturesStillCome) {
  // Longer than a scan's wait for a fresh walk: caught at its first open, a
  // walk has never moved; caught after its listing, it has not moved lately.
  // Neither counts as moving for its last walk to stand in.
  ScanRunner runner(600ms);
  ASSERT_EQ(Started(runner, inputs).names(), (std::vector<std::string>{"h.jpg", "a.jpg"}));
  ASSERT_TRUE(wait_until([] { return ScanRunner::threads_running() == 0; }));
  hold();
  for (int tick = 0; tick < 4; ++tick) {
    const std::string name = "new" + std::to_string(tick) + ".jpg";
    test::write_file(tmp / "ok" / name, "x");
    set_time(tmp / "ok" / name, std::chrono::seconds(tick));
    std::vector<std::string> want = {name};
    for (int older = tick - 1; older >= 0; --older) want.push_back("new" + std::to_string(older) + ".jpg");
    want.push_back("a.jpg");
    EXPECT_EQ(Started(runner, inputs).names(), want) << "tick " << tick;
  }
  // The scans and the local walks have ended; the caught walk alone stays.
  EXPECT_TRUE(wait_until([] { return ScanRunner::threads_running() == 1; })) << ScanRunner::threads_running();
}

INSTANTIATE_TEST_SUITE_P(Hangs, StopsBetweenWalks, ::testing::Values(HangAt::first_open, HangAt::canonical_path),
                         [](const ::testing::TestParamInfo<HangAt>& info) { return hang_name(info.param); });

// Counts the scans that have asked for their walks; holds none.
struct ScansAsked : test::HookHold<detail::scan_asked, ScansAsked> {
  static bool holds(const ScanInputs&) {
    ++caught;
    return false;
  }
};

// A scan asked for while a walk of the same folder is under way, after that
// walk listed the folder: it waits for a walk that starts after the one in
// flight, so that a picture that came meanwhile is in its result.
TEST(WalkInFlight, AScanAskedForDuringItWaitsForTheWalkAfterIt) {
  TempDir tmp;
  set_paths(tmp.path(), tmp.path());
  test::write_file(tmp / "f" / "a.jpg", "x");
  test::write_file(tmp / "f" / "sub" / "slow.jpg", "x");
  set_time(tmp / "f" / "a.jpg", -20s);
  set_time(tmp / "f" / "sub" / "slow.jpg", -10s);
  const ScanInputs inputs{{(tmp / "f").string()}, false, 20};
  ScanRunner runner(30s);
  HeldTimeRead held;
  ScansAsked asked;
  HeldTimeRead::set(false);
  ASSERT_EQ(Started(runner, inputs).names(), (std::vector<std::string>{"slow.jpg", "a.jpg"}));
  HeldTimeRead::set(true);
  Started first(runner, inputs);
  ASSERT_TRUE(wait_until([] { return HeldTimeRead::caught.load() == 2; }));
  test::write_file(tmp / "f" / "new.jpg", "x");
  Started second(runner, inputs);
  ASSERT_TRUE(wait_until([] { return ScansAsked::caught.load() == 3; }));
  HeldTimeRead::set(false);
  EXPECT_EQ(second.names(), (std::vector<std::string>{"new.jpg", "slow.jpg", "a.jpg"}));
  EXPECT_TRUE(first.names().has_value());
}

}  // namespace
}  // namespace orvante
