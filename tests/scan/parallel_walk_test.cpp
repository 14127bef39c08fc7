// The parallel walk against the serial native one over generated trees:
// the same files, the same order (ties included), the same dedup and stop.
// On Windows the parallel walk is the serial one, so there is nothing to
// compare.
#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "scan/folder_scan.hpp"
#include "support/numbered_name.hpp"
#include "support/temp_dir.hpp"

namespace orvante {
namespace {

namespace fs = std::filesystem;
using detail::ScanWalk;
using test::TempDir;

void make_file(const fs::path& p, double mtime) {
  fs::create_directories(p.parent_path());
  test::write_file(p, "x");
  auto t = std::chrono::file_clock::from_sys(
      std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(static_cast<long long>(mtime * 1e9))));
  fs::last_write_time(p, t);
}

// Wide and deep, most files with one of a few equal times, so that the order
// of equal times (the walk's order) decides most of the result.
class EqualTimesTree : public ::testing::Test {
 protected:
  EqualTimesTree() {
    const double base = 1'600'000'000;
    for (int f = 0; f < 40; ++f) {
      fs::path folder = tmp / "w" / test::numbered_name("f", f);
      for (int k = 0; k < 12; ++k) {
        const char* ext = k % 3 == 0 ? ".jpg" : k % 3 == 1 ? ".PNG" : ".txt";
        make_file(folder / test::numbered_name("n", k, ext), base + (k % 4));
      }
      make_file(folder / ".hidden" / "h.jpeg", base + 2);
      if (f % 5 == 0) make_file(folder / "a" / "b" / "c" / "deep.bmp", base + 1);
    }
    // A chain deeper than any descriptor budget of the serial walk.
    fs::path chain = tmp / "w" / "chain";
    for (int d = 0; d < 80; ++d) chain /= "d";
    make_file(chain / "bottom.jpg", base + 3);
    fs::create_directories(tmp / "w" / "links");
    fs::create_symlink(tmp / "w" / "f1" / "n0.jpg", tmp / "w" / "links" / "to_file.jpg");
    fs::create_symlink(tmp / "w" / "f2", tmp / "w" / "links" / "to_dir.jpg");
    fs::create_symlink(tmp / "w" / "gone.jpg", tmp / "w" / "links" / "dangling.jpg");
    make_file(tmp / "w" / "folder.jpg" / "inner.png", base);
  }
  TempDir tmp;
};

TEST_F(EqualTimesTree, ParallelWalkGivesTheSerialResult) {
  const std::string w = (tmp / "w").native();
  const std::vector<std::vector<std::string>> inputs = {
      {w},
      {w, w},          // the same folder twice
      {w + "/f3", w},  // one inside another
      {w + "/f7", (tmp / "missing").native(), w + "/chain", "", w + "/links"},
      {w + "//f1/./", w + "/f1/../f2"},
  };
  for (const auto& folders : inputs) {
    for (int last_n : {0, 1, 20, 50, 1000}) {
      for (bool today : {false, true}) {
        auto serial = detail::list_images_using(ScanWalk::native, folders, today, last_n);
        auto parallel = detail::list_images_using(ScanWalk::parallel, folders, today, last_n);
        EXPECT_EQ(parallel, serial) << folders[0] << " last_n " << last_n << " today " << today;
      }
    }
  }
  // Not a vacuous comparison: the tree lists many pictures (the link to
  // f1/n0.jpg is that file once more).
  EXPECT_EQ(detail::list_images_using(ScanWalk::native, {w}, false, 1000).size(), 40u * 9 + 8 + 1 + 1);
}

TEST_F(EqualTimesTree, FolderWalksMergeToTheWholeScan) {
  const std::string w = (tmp / "w").native();
  const std::vector<std::string> folders = {w + "/f9", w, w + "/chain"};
  std::vector<std::vector<detail::Candidate>> parts;
  for (const std::string& f : folders) parts.push_back(detail::walk_folder(ScanWalk::parallel, f));
  std::vector<const std::vector<detail::Candidate>*> views;
  for (const auto& p : parts) views.push_back(&p);
  EXPECT_EQ(detail::newest_distinct(views, false, detail::today_bound(), 30),
            detail::list_images_using(ScanWalk::native, folders, false, 30));
  // Each part cut where it alone holds the stop count of distinct files, and
  // merged by the canonical paths read with it: the same list. f9 lies in w,
  // so the stop count cuts through repeated files.
  for (int last_n : {1, 30, 40, 0}) {
    std::vector<std::vector<detail::KeyedCandidate>> keyed;
    for (size_t k = 0; k < parts.size(); ++k) keyed.push_back(detail::keyed_newest(parts[k], folders[k], last_n));
    std::vector<const std::vector<detail::KeyedCandidate>*> keyed_views;
    for (const auto& k : keyed) keyed_views.push_back(&k);
    std::vector<fs::path> merged;
    for (const detail::KeyedCandidate* c : detail::newest_keyed(keyed_views, false, detail::today_bound(), last_n))
      merged.emplace_back(c->path);
    EXPECT_EQ(merged, detail::list_images_using(ScanWalk::native, folders, false, last_n)) << "last_n " << last_n;
  }
}

// Chains deeper than a path can name, made and removed with *at calls one
// level at a time: std::filesystem's removal recurses, and paths this long
// cannot be handed to the system.
class DeepChains : public ::testing::Test {
 protected:
  struct Chain {
    const char* name;
    std::string step;  // the name of each folder of the chain
    size_t depth;      // folders below the chain's top
    bool every_level;  // a picture at every level, else only near the bounds
  };

  ~DeepChains() override {
    for (const Chain& c : chains) remove_tree_at((tmp / c.name).native());
  }

  // The depths that hold a picture: near the depth where the serial walk
  // stops opening folders by descriptor, near the depth where their paths
  // reach PATH_MAX, and the bottom.
  std::set<size_t> picture_depths(const Chain& c) const {
    std::set<size_t> at;
    if (c.every_level) {
      for (size_t d = 0; d < c.depth; ++d) at.insert(d);
      return at;
    }
    const size_t top_len = (tmp / c.name).native().size();
    const size_t limit_depth = (PATH_MAX - top_len) / (c.step.size() + 1);
    for (size_t mid : {size_t{0}, size_t{64}, limit_depth, c.depth - 1})
      for (size_t d = mid > 3 ? mid - 3 : 0; d <= mid + 3 && d < c.depth; ++d) at.insert(d);
    return at;
  }

  void make(const Chain& c) {
    const std::set<size_t> pictures = picture_depths(c);
    ASSERT_EQ(::mkdir((tmp / c.name).c_str(), 0700), 0);
    int fd = ::open((tmp / c.name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (size_t d = 0; d < c.depth; ++d) {
      if (pictures.count(d)) {
        const std::string file = test::numbered_name("p", static_cast<long long>(d), ".jpg");
        int f = ::openat(fd, file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(f, 0);
        ::close(f);
      }
      ASSERT_EQ(::mkdirat(fd, c.step.c_str(), 0700), 0);
      int next = ::openat(fd, c.step.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      ASSERT_GE(next, 0);
      fd = next;
    }
    ::close(fd);
  }

  // Removes everything below top, then top: goes down into a folder that is
  // not empty yet and back up through "..", holding one descriptor.
  static void remove_tree_at(const std::string& top) {
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    size_t depth = 0;
    while (fd >= 0) {
      std::string full;  // a subfolder that still holds something
      if (DIR* dir = ::fdopendir(::dup(fd))) {
        while (const dirent* e = ::readdir(dir)) {  // NOLINT(concurrency-mt-unsafe): this stream is ours alone
          const std::string name = e->d_name;
          if (name == "." || name == "..") continue;
          struct stat st {};
          if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
          if (!S_ISDIR(st.st_mode))
            ::unlinkat(fd, name.c_str(), 0);
          else if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0)
            full = name;
        }
        ::closedir(dir);
      }
      const bool down = !full.empty();
      if (!down && depth == 0) break;
      int next = ::openat(fd, down ? full.c_str() : "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      ::close(fd);
      fd = next;
      depth = down ? depth + 1 : depth - 1;
    }
    if (fd >= 0) ::close(fd);
    ::rmdir(top.c_str());
  }

  static std::vector<std::pair<std::string, FileTime>> walked(ScanWalk walk, const std::string& folder) {
    std::vector<std::pair<std::string, FileTime>> out;
    for (const detail::Candidate& c : detail::walk_folder(walk, folder)) out.emplace_back(c.path, c.mtime);
    return out;
  }

  TempDir tmp;
  std::vector<Chain> chains;
};

TEST_F(DeepChains, TheParallelWalkStopsWhereTheSerialOneDoes) {
  // "a" steps: deeper than PATH_MAX lets the serial walk open (every
  // rmdir costs on a disk, so not by much); long steps: past PATH_MAX while
  // still within the depth that the serial walk opens by descriptor.
  chains = {{"short", "a", 2'600, false}, {"long", std::string(200, 'b'), 70, true}};
  for (const Chain& c : chains) {
    make(c);
    const std::string top = (tmp / c.name).native();
    const auto serial = walked(ScanWalk::native, top);
    const auto parallel = walked(ScanWalk::parallel, top);
    // Compared whole, reported by count: each path is kilobytes long.
    EXPECT_TRUE(parallel == serial) << c.name << ": " << parallel.size() << " candidates against " << serial.size();
    EXPECT_TRUE(detail::list_images_using(ScanWalk::parallel, {top}, false, 1000) ==
                detail::list_images_using(ScanWalk::native, {top}, false, 1000))
        << c.name;
    // Not vacuous: the walks go past the depth of descriptor opens, and the
    // chain's bottom lies beyond them.
    ASSERT_FALSE(serial.empty()) << c.name;
    EXPECT_GT(std::count(serial.back().first.begin(), serial.back().first.end(), '/'),
              std::count(top.begin(), top.end(), '/') + 64)
        << c.name;
    EXPECT_FALSE(serial.back().first.ends_with("/p" + std::to_string(c.depth - 1) + ".jpg")) << c.name;
  }
}

}  // namespace
}  // namespace orvante

#endif  // !_WIN32
