// Refresh ticks over a local folder whose change notifications cover it: a
// tick after no change walks nothing, and after any change that a walk
// would see (a picture come or gone, a time set or a file written in place,
// notifications lost to an overflow) it walks and lists what a walk lists.
#ifdef __linux__

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "scan/folder_scan.hpp"
#include "scan/folder_watch.hpp"
#include "scan/scan_runner.hpp"
#include "settings/app_paths.hpp"
#include "support/case_names.hpp"
#include "support/seam_hold.hpp"
#include "support/temp_dir.hpp"

namespace orvante {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempDir;

bool wait_for(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Counts the walks of watch folders; holds none.
struct Walks : test::SeamHold<std::string> {
  Walks() : SeamHold({}, false) {}
};

void set_time(const fs::path& file, std::chrono::seconds from_now) {
  fs::last_write_time(file, fs::file_time_type::clock::now() + from_now);
}

int max_queued_events() {
  std::ifstream in("/proc/sys/fs/inotify/max_queued_events");
  int n = 16384;
  in >> n;
  return n;
}

struct TickCase {
  const char* name;
  std::function<void(const fs::path& root, const fs::path& w)> change;  // empty: nothing changes
  bool tick = true;                                                     // false: the user's refresh
  bool only_today = false;                                              // of the second scan
  // The listener is held before it reads what woke it while the change is
  // made, so that the kernel's queue of notifications overflows meanwhile.
  bool listener_held = false;
};

void PrintTo(const TickCase& c, std::ostream* os) { test::print_case(os, c.name); }

class IdleTick : public ::testing::TestWithParam<TickCase> {
 protected:
  IdleTick() {
    set_paths(tmp.path(), tmp.path());
    test::write_file(w / "a.jpg", "x");
    test::write_file(w / "notes.txt", "x");
    test::write_file(w / "sub" / "b.jpg", "x");
    test::write_file(w / "sub" / "deep" / "c.jpg", "x");
    set_time(w / "a.jpg", -30s);
    set_time(w / "sub" / "b.jpg", -20s);
    set_time(w / "sub" / "deep" / "c.jpg", -10s);
    // A file of yesterday, for "Today only".
    const FileTime bound = detail::today_bound();
    fs::last_write_time(
        w / "a.jpg", fs::file_time_type::clock::now() - std::chrono::seconds(std::time(nullptr) - bound.seconds + 60));
    // Set up after the tree, whose making it would otherwise still be hearing of.
    watch_read.set(false);
    watch.emplace(
        std::vector<std::string>{w.string()}, [](bool) {}, watch_read.seam());
    stamps = watch->change_stamps();
  }

  std::optional<uint64_t> stamp() const { return stamps(w.string()); }

  std::vector<std::string> names(const ScanResult& r) const {
    std::vector<std::string> out;
    for (const ScannedFile& f : r) out.push_back(f.path.lexically_relative(w).generic_string());
    return out;
  }
  std::vector<std::string> walked(bool only_today) const {
    std::vector<std::string> out;
    for (const fs::path& p : list_images({w.string()}, only_today, 20))
      out.push_back(p.lexically_relative(w).generic_string());
    return out;
  }

  TempDir tmp;
  const fs::path w = tmp / "w";
  test::SeamHold<std::string> watch_read;
  std::optional<FolderWatch> watch;
  FolderWatch::ChangeStamps stamps;
};

TEST_P(IdleTick, WalksOnlyAfterAChangeAndListsWhatAWalkLists) {
  const TickCase& c = GetParam();
  Walks walks;
  ScanRunner runner(30s, {.folder_walk = walks.seam()});
  runner.follow(stamps);
  ASSERT_TRUE(wait_for([&] { return stamp().has_value(); })) << "the watch never covered the folder";
  const ScanResult first = runner.scan({{w.string()}, false, 20}, true);
  ASSERT_EQ(walks.caught(), 1);
  ASSERT_EQ(names(first), walked(false));
  const std::optional<uint64_t> before = stamp();

  if (c.change) {
    if (c.listener_held) watch_read.set(true);
    c.change(tmp.path(), w);
    if (c.listener_held) {
      ASSERT_TRUE(wait_for([&] { return watch_read.caught() >= 1; }));
      watch_read.set(false);
    }
    ASSERT_TRUE(wait_for([&] { return stamp() != before; })) << "the watch never heard of the change";
  }
  const ScanResult second = runner.scan({{w.string()}, c.only_today, 20}, c.tick);
  EXPECT_EQ(walks.caught(), c.change || !c.tick ? 2 : 1);
  EXPECT_EQ(names(second), walked(c.only_today));
}

INSTANTIATE_TEST_SUITE_P(Changes, IdleTick,
                         ::testing::Values(TickCase{"nothing", {}}, TickCase{"nothing_today_only", {}, true, true},
                                           TickCase{"nothing_but_the_user_asks", {}, false},
                                           TickCase{"picture_come_deep_down",
                                                    [](const fs::path&, const fs::path& w) {
                                                      test::write_file(w / "sub" / "deep" / "n.jpg", "x");
                                                    }},
                                           TickCase{"folder_come_with_a_picture",
                                                    [](const fs::path&, const fs::path& w) {
                                                      test::write_file(w / "new" / "inner" / "n.jpg", "x");
                                                    }},
                                           // The modification time alone (IN_MODIFY), and both times as `touch -d` sets
                                           // them (IN_ATTRIB).
                                           TickCase{
                                               "modification_time_set_in_place",
                                               [](const fs::path&, const fs::path& w) { set_time(w / "a.jpg", 5s); }},
                                           TickCase{"both_times_set_in_place",
                                                    [](const fs::path&, const fs::path& w) {
                                                      const timespec later{std::time(nullptr) + 5, 0};
                                                      const timespec times[2] = {later, later};
                                                      ASSERT_EQ(::utimensat(AT_FDCWD, (w / "a.jpg").c_str(), times, 0),
                                                                0);
                                                    }},
                                           TickCase{"written_in_place",
                                                    [](const fs::path&, const fs::path& w) {
                                                      std::ofstream(w / "sub" / "b.jpg", std::ios::app) << "more";
                                                      set_time(w / "sub" / "b.jpg", 5s);
                                                    }},
                                           TickCase{"picture_removed",
                                                    [](const fs::path&, const fs::path& w) {
                                                      fs::remove(w / "sub" / "deep" / "c.jpg");
                                                    }},
                                           TickCase{"folder_moved_away",
                                                    [](const fs::path& root, const fs::path& w) {
                                                      fs::rename(w / "sub" / "deep", root / "elsewhere");
                                                    }},
                                           // Notifications that count for nothing (the parent's) fill the
                                           // queue; the picture's are lost to the overflow.
                                           TickCase{"notifications_lost_to_an_overflow",
                                                    [](const fs::path& root, const fs::path& w) {
                                                      const int flood = max_queued_events() + 64;
                                                      for (int k = 0; k < flood; ++k) {
                                                        const std::string name =
                                                            (root / ("flood" + std::to_string(k))).string();
                                                        const int fd =
                                                            ::open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                                                        if (fd >= 0) ::close(fd);
                                                      }
                                                      test::write_file(w / "lost.jpg", "x");
                                                    },
                                                    true, false, true}),
                         test::NamedAfterCase());

// A picture reached through a link to a file outside the tree: its target's
// time set there sends no notification from the tree, so every tick walks.
TEST(IdleTickUncovered, APictureThroughALinkOutOfTheTreeIsWalkedAtEveryTick) {
  TempDir tmp;
  set_paths(tmp.path(), tmp.path());
  const fs::path w = tmp / "w";
  test::write_file(w / "a.jpg", "x");
  test::write_file(tmp / "outside" / "t.jpg", "x");
  fs::create_symlink(tmp / "outside" / "t.jpg", w / "l.jpg");
  set_time(w / "a.jpg", -10s);
  set_time(tmp / "outside" / "t.jpg", -20s);
  FolderWatch watch{{w.string()}, [](bool) {}};
  const FolderWatch::ChangeStamps stamps = watch.change_stamps();
  ASSERT_TRUE(wait_for([&] { return stamps(w.string()).has_value(); }));
  ScanRunner runner(30s);
  runner.follow(stamps);
  const auto names = [&] {
    std::vector<std::string> out;
    for (const ScannedFile& f : runner.scan({{w.string()}, false, 20}, true)) out.push_back(f.path.filename().string());
    return out;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"a.jpg", "l.jpg"}));
  set_time(tmp / "outside" / "t.jpg", 0s);
  EXPECT_EQ(names(), (std::vector<std::string>{"l.jpg", "a.jpg"}));
}

// Where the notifications do not cover the folder (here: it is missing, so
// nothing is watched), every tick walks, as it always did.
TEST(IdleTickUncovered, AFolderWithoutAWatchIsWalkedAtEveryTick) {
  TempDir tmp;
  set_paths(tmp.path(), tmp.path());
  const fs::path w = tmp / "w";
  FolderWatch watch{{w.string()}, [](bool) {}};
  ASSERT_TRUE(wait_for([&] { return watch.activity().looks >= 1; }));
  Walks walks;
  ScanRunner runner(30s, {.folder_walk = walks.seam()});
  runner.follow(watch.change_stamps());
  for (int tick = 0; tick < 3; ++tick) EXPECT_TRUE(runner.scan({{w.string()}, false, 20}, true).empty());
  EXPECT_EQ(walks.caught(), 3);
}

}  // namespace
}  // namespace orvante

#endif  // __linux__
