// The inotify listener: a watch folder that comes later or is replaced is
// watched again on what its path names, and the system's refusals (no
// instance, no watch left) are logged once and shown in the folder's health.
// The limits are set in a user namespace of the test's own, so the machine's
// stay untouched.
#ifdef __linux__

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <sstream>

#include "scan/folder_health.hpp"
#include "scan/folder_watch.hpp"
#include "scan/folder_watch_test_support.hpp"
#include "settings/app_paths.hpp"
#include "support/case_names.hpp"
#include "support/numbered_name.hpp"
#include "support/temp_dir.hpp"

namespace orvante {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::wait_for;
using test::Watched;

std::optional<ino_t> inode_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return st.st_ino;
}

// The inodes this process's inotify descriptors watch, as the kernel lists them.
std::set<ino_t> watched_inodes() {
  std::set<ino_t> out;
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/self/fdinfo", ec)) {
    std::istringstream lines(test::read_file(fd.path()));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("inotify wd:", 0) != 0) continue;
      const size_t at = line.find(" ino:");
      if (at != std::string::npos) out.insert(static_cast<ino_t>(std::stoull(line.substr(at + 5), nullptr, 16)));
    }
  }
  return out;
}

// The watch folder root/rig7 before and after something happens to it.
struct ReplaceCase {
  const char* name;
  std::function<void(const fs::path& root)> before;
  std::function<void(const fs::path& root)> happen;
  bool old_kept;  // the folder watched before is still there, elsewhere
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { test::print_case(os, c.name); }

class WatchFolderReplaced : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(WatchFolderReplaced, IsWatchedAgainOnWhatItsPathNames) {
  const ReplaceCase& c = GetParam();
  TempDir root;
  set_paths(root.path(), root.path());
  c.before(root.path());
  const fs::path folder = root / "rig7";
  const std::optional<ino_t> old = inode_of(folder);
  Watched w(folder);
  const int sets = w.watch.activity().sets;
  c.happen(root.path());
  // No recheck: the parent folder's or the folder's own sign alone.
  ASSERT_TRUE(w.set_again(sets)) << "the watch was not set on the new folder";
  if (c.old_kept) {
    EXPECT_EQ(watched_inodes().count(*old), 0u) << "the old folder is still watched";
  }
  EXPECT_TRUE(w.reports_picture(folder, "new.jpg"));
  EXPECT_TRUE(test::read_file(paths().LOG_PATH).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Happenings, WatchFolderReplaced,
    ::testing::Values(ReplaceCase{"missing_then_made", [](const fs::path&) {},
                                  [](const fs::path& r) { fs::create_directory(r / "rig7"); }, false},
                      ReplaceCase{"removed_and_made_again", [](const fs::path& r) { fs::create_directory(r / "rig7"); },
                                  [](const fs::path& r) {
                                    fs::remove(r / "rig7");
                                    fs::create_directory(r / "rig7");
                                  },
                                  false},
                      ReplaceCase{"replaced_by_a_folder", [](const fs::path& r) { fs::create_directory(r / "rig7"); },
                                  [](const fs::path& r) {
                                    fs::create_directory(r / "next");
                                    fs::rename(r / "rig7", r / "old");
                                    fs::rename(r / "next", r / "rig7");
                                  },
                                  true},
                      ReplaceCase{"replaced_by_a_link", [](const fs::path& r) { fs::create_directory(r / "rig7"); },
                                  [](const fs::path& r) {
                                    fs::create_directory(r / "elsewhere");
                                    fs::rename(r / "rig7", r / "old");
                                    fs::create_directory_symlink(r / "elsewhere", r / "rig7");
                                  },
                                  true},
                      ReplaceCase{"link_pointed_elsewhere",
                                  [](const fs::path& r) {
                                    fs::create_directory(r / "a");
                                    fs::create_directory_symlink(r / "a", r / "rig7");
                                  },
                                  [](const fs::path& r) {
                                    // As `ln -sfn` does: a new link renamed over the old one.
                                    fs::create_directory(r / "b");
                                    fs::create_directory_symlink(r / "b", r / "rig7.new");
                                    fs::rename(r / "rig7.new", r / "rig7");
                                  },
                                  true}),
    test::NamedAfterCase());

// A test that runs itself again in a user namespace of its own (`unshare`),
// after a shell line there that sets the namespace's limits.
class InOwnNamespace {
 protected:
  static constexpr const char* kMarker = "ORVANTE_WATCH_NAMESPACE_MARKER";
  static bool inside() { return std::getenv(kMarker) != nullptr; }

  // Outside: runs this test in the namespace and fails with it. Skips where
  // user namespaces are not permitted.
  static void run_inside(const std::string& setup, const char* flags) {
    if (run({"unshare", flags, "true"}) != 0)
      GTEST_SKIP() << "unshare " << flags << " failed: user namespaces not permitted here (or unshare missing)";
    TempDir marker_dir;
    const fs::path marker = marker_dir / "passed";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
    const std::string script = setup + " || exit 77; exec \"$0\" --gtest_filter=\"$1\"";
    const int status = run({"unshare", flags, "sh", "-c", script, fs::read_symlink("/proc/self/exe").string(), filter},
                           std::string(kMarker) + "=" + marker.string());
    if (status == 77) GTEST_SKIP() << "the inotify limits cannot be set in a user namespace: " << setup;
    EXPECT_EQ(status, 0) << "the run in the namespace failed";
    EXPECT_TRUE(fs::exists(marker)) << "the run in the namespace did not pass this test";
  }
  // Inside, at the end of a test that passed.
  static void passed() {
    if (!::testing::Test::HasFailure()) test::write_file(std::getenv(kMarker), "");
  }

 private:
  // The exit status of a program found on PATH, or -1.
  static int run(std::vector<std::string> args, const std::string& extra_env = {}) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    if (!extra_env.empty()) env_text.push_back(extra_env);
    std::vector<char*> env;
    for (std::string& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), env.data()) != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
};

std::vector<std::string> log_lines_about(const fs::path& folder) {
  std::vector<std::string> out;
  for (const std::string& line : test::split_lines(test::read_file(paths().LOG_PATH)))
    if (line.find("folder watch error for " + folder.string() + ": ") != std::string::npos) out.push_back(line);
  return out;
}

std::optional<FolderNote> health_of(const fs::path& folder) {
  std::optional<FolderHealth> h = folder_health_board().of(folder.string());
  if (!h) return std::nullopt;
  return judge(*h, steady_seconds());
}

// A limit of the namespace, and the watch folder's tree under it.
struct LimitCase {
  const char* name;
  const char* limit;  // the file in /proc/sys/user/
  int value;
  int subfolders;
  FolderVerdict verdict;
  std::string says;  // how the health's reason begins
  bool raised;       // the limit raised later: the next recheck sets the watch
};

void PrintTo(const LimitCase& c, std::ostream* os) { test::print_case(os, c.name, c.limit, c.value, c.subfolders); }

class WatchRefused : public ::testing::TestWithParam<LimitCase>, protected InOwnNamespace {};

TEST_P(WatchRefused, IsLoggedOnceAndShownInTheFolderHealth) {
  const LimitCase& c = GetParam();
  const std::string limit = std::string("/proc/sys/user/") + c.limit;
  if (!inside()) return run_inside("echo " + std::to_string(c.value) + " > " + limit, "-Ur");
  TempDir root;
  set_paths(root.path(), root.path());
  const fs::path folder = root / "rig7";
  for (int k = 0; k < c.subfolders; ++k) fs::create_directories(folder / test::numbered_name("s", k));
  fs::create_directories(folder);
  Watched w(folder);
  std::optional<FolderNote> note = health_of(folder);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->verdict, c.verdict);
  EXPECT_EQ(note->reason.rfind(c.says, 0), 0u) << note->reason;
  // Ticks that find it as it was add no line.
  for (int k = 0; k < 3; ++k) ASSERT_TRUE(w.recheck());
  const std::vector<std::string> lines = log_lines_about(folder);
  ASSERT_EQ(lines.size(), 1u) << test::read_file(paths().LOG_PATH);
  EXPECT_NE(lines[0].find(note->reason), std::string::npos) << lines[0];

  if (c.raised) {
    test::write_file(limit, "1000\n");
    const int sets = w.watch.activity().sets;
    ASSERT_TRUE(w.recheck());
    EXPECT_GT(w.watch.activity().sets, sets);
    EXPECT_EQ(health_of(folder)->verdict, FolderVerdict::well);
  }
  // What is watched reports its pictures.
  if (c.raised || c.verdict == FolderVerdict::partly_watched) {
    EXPECT_TRUE(w.reports_picture(folder, "new.jpg"));
  }
  passed();
}

INSTANTIATE_TEST_SUITE_P(
    Limits, WatchRefused,
    ::testing::Values(LimitCase{"no_instance_left", "max_inotify_instances", 0, 0, FolderVerdict::unwatched,
                                "no change notifications: no inotify instance left", true},
                      LimitCase{"no_watch_left", "max_inotify_watches", 0, 0, FolderVerdict::unwatched,
                                "no change notifications: the limit of inotify watches", true},
                      // One watch for the parent, nine for the folder and eight of its 40 folders.
                      LimitCase{"watch_limit_over_a_tree", "max_inotify_watches", 10, 40, FolderVerdict::partly_watched,
                                "change notifications for only 9 of its folders: the limit of inotify watches", false}),
    test::NamedAfterCase());

class ShareMountedLater : public ::testing::Test, protected InOwnNamespace {};

// The folder appears under a mount: its parent's watch, on the folder
// mounted over, gives no sign, so the tick's recheck finds it.
TEST_F(ShareMountedLater, IsWatchedFromTheNextRecheck) {
  if (!inside()) return run_inside("true", "-Urm");
  TempDir root;
  set_paths(root.path(), root.path());
  const fs::path share = root / "share";
  fs::create_directories(share);
  const fs::path folder = share / "rig7";
  Watched w(folder);
  const int sets = w.watch.activity().sets;
  ASSERT_EQ(::mount("orvante-share", share.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
  fs::create_directories(folder);
  ASSERT_TRUE(w.recheck());
  EXPECT_GT(w.watch.activity().sets, sets);
  EXPECT_TRUE(w.reports_picture(folder, "mounted.jpg"));
  ::umount2(share.c_str(), MNT_DETACH);
  passed();
}

// A change is whole when every picture it tells of is complete: a caller
// takes it at once, and waits out one that may still go on.
TEST(WatchWholeChanges, OnlyPicturesClosedOrRenamedInAreWhole) {
  TempDir root;
  const fs::path folder = root / "rig7";
  const fs::path stage = root / "stage";
  fs::create_directories(folder);
  fs::create_directories(stage);
  Watched w(folder);
  auto next_report = [&](const std::function<void()>& act) {
    const int seen = w.reported();
    act();
    return wait_for([&] { return w.reported() > seen; });
  };

  // Saved elsewhere and renamed in, as instruments save.
  test::write_file(stage / "a.jpg", "picture");
  ASSERT_TRUE(next_report([&] { fs::rename(stage / "a.jpg", folder / "a.jpg"); }));
  EXPECT_TRUE(w.last_whole());

  // Created in place and still being written: not whole until it is closed.
  std::FILE* open = nullptr;
  ASSERT_TRUE(next_report([&] { open = std::fopen((folder / "b.jpg").c_str(), "wb"); }));
  ASSERT_NE(open, nullptr);
  EXPECT_FALSE(w.last_whole());
  ASSERT_TRUE(next_report([&] {
    std::fputs("picture", open);
    std::fclose(open);
  }));
  EXPECT_TRUE(w.last_whole());

  // A folder that came may be filled still.
  ASSERT_TRUE(next_report([&] { fs::create_directories(folder / "run2"); }));
  EXPECT_FALSE(w.last_whole());
}

}  // namespace
}  // namespace orvante

#endif  // __linux__
