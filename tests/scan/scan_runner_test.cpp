// Scans off the caller's thread: a folder whose walk stops answering is left
// out after the patience and comes back when it answers; one walk per folder.
#include "scan/scan_runner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "scan/folder_scan.hpp"
#include "settings/app_paths.hpp"
#include "support/held_share.hpp"
#include "support/temp_dir.hpp"
#include "support/work_count.hpp"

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
  ScanRunner runner(100ms, {.folder_walk = share.seam()});
  EXPECT_EQ(listed(runner), std::vector<std::string>{"a.jpg"});
  // A second scan finds the walk still caught and starts no other.
  EXPECT_EQ(listed(runner), std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(share.caught(), 1);

  share.set(false);
  // The caught walk ends and its folder is in the next scans again.
  std::vector<std::string> back;
  for (int i = 0; i < 200 && back.size() < 2; ++i) back = listed(runner);
  EXPECT_EQ(back.size(), 2u);
}

TEST_F(HungFolder, StartReturnsAtOnceAndDeliversOnItsOwnThread) {
  ScanRunner runner(100ms, {.folder_walk = share.seam()});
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
    share.set(false);
    canonical.set(false);
  }
  void hold() {
    if (GetParam() == HangAt::first_open) {
      share.set(true);
    } else {
      canonical.set(true);
    }
  }
  ScanSeams seams() const {
    return {.folder_walk = share.seam(), .canonical_read = canonical.seam(), .work = work.seams()};
  }
  HeldShare share;
  test::WorkCount work;  // the runner's scans and walks
  HeldCanonical canonical;
  TempDir tmp;
  ScanInputs inputs{{(tmp / "held").string(), (tmp / "ok").string()}, false, 20};
};

TEST_P(StopsBetweenWalks, IsLeftOutAndTheOtherFolderNewPicturesStillCome) {
  // Longer than a scan's wait for a fresh walk: caught at its first open, a
  // walk has never moved; caught after its listing, it has not moved lately.
  // Neither counts as moving for its last walk to stand in.
  ScanRunner runner(600ms, seams());
  ASSERT_EQ(Started(runner, inputs).names(), (std::vector<std::string>{"h.jpg", "a.jpg"}));
  ASSERT_TRUE(wait_until([&] { return work.running() == 0; }));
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
  EXPECT_TRUE(wait_until([&] { return work.running() == 1; })) << work.running();
}

INSTANTIATE_TEST_SUITE_P(Hangs, StopsBetweenWalks, ::testing::Values(HangAt::first_open, HangAt::canonical_path),
                         [](const ::testing::TestParamInfo<HangAt>& info) { return hang_name(info.param); });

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
  HeldTimeRead held;
  held.set(false);
  // The scans that have asked for their walks.
  auto asked = std::make_shared<std::atomic<int>>(0);
  ScanRunner runner(30s, {.time_read = held.seam(), .scan_asked = [asked] { ++*asked; }});
  ASSERT_EQ(Started(runner, inputs).names(), (std::vector<std::string>{"slow.jpg", "a.jpg"}));
  held.set(true);
  Started first(runner, inputs);
  ASSERT_TRUE(wait_until([&] { return held.caught() == 2; }));
  test::write_file(tmp / "f" / "new.jpg", "x");
  Started second(runner, inputs);
  ASSERT_TRUE(wait_until([&] { return asked->load() == 3; }));
  held.set(false);
  EXPECT_EQ(second.names(), (std::vector<std::string>{"new.jpg", "slow.jpg", "a.jpg"}));
  EXPECT_TRUE(first.names().has_value());
}

#ifndef _WIN32
// Counts the canonical path reads by the name they read; holds none.
class CanonicalReads {
 public:
  std::function<void(const fs::path&)> seam() const {
    return [state = state_](const fs::path& path) {
      std::lock_guard<std::mutex> hold(state->lock);
      state->names.push_back(path.filename().string());
    };
  }
  std::vector<std::string> take() const {
    std::lock_guard<std::mutex> hold(state_->lock);
    std::vector<std::string> out = std::move(state_->names);
    state_->names.clear();
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  struct State {
    std::mutex lock;
    std::vector<std::string> names;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

int64_t changed_age_ns(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return 0;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() -
         (static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec);
}

// A share answers every component of a canonical path read with a round
// trip. Files reached without a link take the watch folder's (one read per
// walk); a link's is read once and taken again while its folder stays as it
// was, and read anew once its folder's listing changed.
TEST(CanonicalPaths, OneReadPerWalkAndLinksReadAgainOnlyWhenTheirFolderChanged) {
  TempDir tmp;
  set_paths(tmp.path(), tmp.path());
  const fs::path w = tmp / "w";
  test::write_file(w / "a.jpg", "x");
  test::write_file(w / "b.jpg", "x");
  test::write_file(w / "sub" / "c.jpg", "x");
  test::write_file(tmp / "outside" / "t.jpg", "x");
  fs::create_directories(w / "links");
  fs::create_symlink(tmp / "outside" / "t.jpg", w / "links" / "l.jpg");
  set_time(w / "a.jpg", -30s);
  set_time(w / "b.jpg", -25s);
  set_time(w / "sub" / "c.jpg", -20s);
  set_time(tmp / "outside" / "t.jpg", -10s);
  const ScanInputs inputs{{w.string()}, false, 20};
  const auto names = [](const ScanResult& r) {
    std::vector<std::string> out;
    for (const ScannedFile& f : r) out.push_back(f.path.filename().string());
    return out;
  };
  // A scan of its own, which remembers no link's canonical path.
  const auto reference = [&] {
    std::vector<std::string> out;
    for (const fs::path& p : list_images(inputs.folders, false, 20)) out.push_back(p.filename().string());
    return out;
  };
  // A folder changed within the clock's step is not remembered yet.
  ASSERT_TRUE(wait_until([&] { return changed_age_ns(w / "links") > 1'100'000'000; }));
  CanonicalReads reads;
  ScanRunner runner(30s, {.canonical_read = reads.seam()});
  EXPECT_EQ(names(runner.scan(inputs)), (std::vector<std::string>{"l.jpg", "c.jpg", "b.jpg", "a.jpg"}));
  EXPECT_EQ(reads.take(), (std::vector<std::string>{"l.jpg", "w"}));
  EXPECT_EQ(names(runner.scan(inputs)), (std::vector<std::string>{"l.jpg", "c.jpg", "b.jpg", "a.jpg"}));
  EXPECT_EQ(reads.take(), (std::vector<std::string>{"w"}));

  // Pointed at a.jpg, the link is that file: listed once.
  fs::remove(w / "links" / "l.jpg");
  fs::create_symlink(w / "a.jpg", w / "links" / "l.jpg");
  const std::vector<std::string> merged = names(runner.scan(inputs));
  EXPECT_EQ(reads.take(), (std::vector<std::string>{"l.jpg", "w"}));
  EXPECT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged, reference());
  // a.jpg and the link share a time and come in the walk's order, the
  // folder's files before its subfolders': the later one's path is listed.
  EXPECT_EQ(merged, (std::vector<std::string>{"c.jpg", "b.jpg", "l.jpg"}));
}
#endif  // !_WIN32: there every file's final path is read

}  // namespace
}  // namespace orvante
