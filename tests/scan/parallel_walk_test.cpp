// The walk the scan runs over generated trees, against what the trees hold
// worked out apart from it: the same files, in the listing's order (ties
// included), the same dedup and stop. POSIX: on Windows the scan walks one
// listing at a time with the system's own calls, which the scan's own tests
// cover.
#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scan/dir_entry_posix.hpp"
#include "scan/folder_scan.hpp"
#include "support/numbered_name.hpp"
#include "support/platform.hpp"
#include "support/temp_dir.hpp"

namespace orvante {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

constexpr double kBase = 1'600'000'000;

void make_file(const fs::path& p, double mtime) {
  fs::create_directories(p.parent_path());
  test::write_file(p, "x");
  auto t = std::chrono::file_clock::from_sys(
      std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(static_cast<long long>(mtime * 1e9))));
  fs::last_write_time(p, t);
}

struct Listed {
  std::string path;
  FileTime mtime;
  std::string key;  // the canonical path
};

// A folder's pictures as its listings give them: a folder's files before its
// subfolders, both in listing order; a picture by its name, a link counting
// as what it points to; no descent through a link. `dir` is the path text
// the entries' paths start with, ending in a separator.
void listed_below(const std::string& dir, std::vector<Listed>& out) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  std::vector<std::string> subdirs;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const std::string path = dir + it->path().filename().native();
    if (!it->is_symlink() && it->is_directory()) {
      subdirs.push_back(path + "/");
      continue;
    }
    if (!has_image_extension(path) || !fs::is_regular_file(path, ec)) continue;
    const std::optional<test::StoredTime> t = test::read_file_time(path);
    ASSERT_TRUE(t.has_value()) << path;
    out.push_back({path, FileTime{t->seconds, static_cast<int32_t>(t->nanoseconds)}, fs::canonical(path).native()});
  }
  for (const std::string& sub : subdirs) listed_below(sub, out);
}

// What a scan of the folders lists, by the rules the scan states: every
// folder's pictures (the folder in normal form) put together in configured
// order, those of today only if asked, newest first with equal times in
// that order, each file once by canonical path at its first place with its
// last source path, the dedup stopping once it holds max(100, 3 x last_n)
// files, at most last_n of them (100 when last_n is 0 or less).
std::vector<fs::path> expected_scan(const std::vector<std::string>& folders, bool only_today, int last_n) {
  std::vector<Listed> all;
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    std::string root = normal_watch_folder(folder).native();
    if (root.back() != '/') root += '/';
    listed_below(root, all);
  }
  const FileTime bound = detail::today_bound();
  if (only_today) std::erase_if(all, [&](const Listed& l) { return l.mtime < bound; });
  std::stable_sort(all.begin(), all.end(), [](const Listed& a, const Listed& b) { return a.mtime > b.mtime; });
  const size_t stop = static_cast<size_t>(std::max(100, 3 * last_n));
  std::vector<const Listed*> kept;
  std::unordered_map<std::string, size_t> at;
  for (size_t i = 0; i < all.size() && kept.size() < stop; ++i) {
    auto [it, inserted] = at.try_emplace(all[i].key, kept.size());
    if (inserted)
      kept.push_back(&all[i]);
    else
      kept[it->second] = &all[i];
  }
  const size_t count = last_n > 0 ? std::min(kept.size(), static_cast<size_t>(last_n)) : kept.size();
  std::vector<fs::path> out;
  for (size_t k = 0; k < count; ++k) out.emplace_back(kept[k]->path);
  return out;
}

// Wide and deep, most files with one of a few equal times, so that the order
// of equal times (the walk's order) decides most of the result.
class EqualTimesTree : public ::testing::Test {
 protected:
  EqualTimesTree() {
    const double base = kBase;
    for (int f = 0; f < 40; ++f) {
      fs::path folder = tmp / "w" / test::numbered_name("f", f);
      for (int k = 0; k < 12; ++k) {
        const char* ext = k % 3 == 0 ? ".jpg" : k % 3 == 1 ? ".PNG" : ".txt";
        make_file(folder / test::numbered_name("n", k, ext), base + (k % 4));
      }
      make_file(folder / ".hidden" / "h.jpeg", base + 2);
      if (f % 5 == 0) make_file(folder / "a" / "b" / "c" / "deep.bmp", base + 1);
    }
    // A chain deeper than the walk keeps folders open for.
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

TEST_F(EqualTimesTree, ListsWhatTheListingsHoldInTheirOrder) {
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
        EXPECT_EQ(list_images(folders, today, last_n), expected_scan(folders, today, last_n))
            << folders[0] << " last_n " << last_n << " today " << today;
      }
    }
  }
  // Not a vacuous comparison: the tree lists many pictures (the link to
  // f1/n0.jpg is that file once more).
  EXPECT_EQ(list_images({w}, false, 1000).size(), 40u * 9 + 8 + 1 + 1);
}

TEST_F(EqualTimesTree, ScannedFoldersMergeToTheWholeScan) {
  // Each folder's part is cut where it alone holds the stop count of
  // distinct files, and the parts merged by the canonical paths read with
  // them: the list that one dedup over every folder's files gives. f9 lies
  // in w, so the stop count cuts through repeated files.
  const std::string w = (tmp / "w").native();
  const std::vector<std::string> folders = {w + "/f9", w, w + "/chain"};
  for (int last_n : {1, 30, 40, 0})
    EXPECT_EQ(list_images(folders, false, last_n), expected_scan(folders, false, last_n)) << "last_n " << last_n;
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

  // The depths that hold a picture: near the depth where the walk stops
  // opening folders through their parent's descriptor, near the depth where
  // their paths reach PATH_MAX, and the bottom.
  std::set<size_t> picture_depths(const Chain& c) const {
    std::set<size_t> at;
    if (c.every_level) {
      for (size_t d = 0; d < c.depth; ++d) at.insert(d);
      return at;
    }
    const size_t top_len = (tmp / c.name).native().size();
    const size_t limit_depth = (PATH_MAX - top_len) / (c.step.size() + 1);
    for (size_t mid : {size_t{0}, detail::kMaxOpenDepth, limit_depth, c.depth - 1})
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
        // A deeper picture is a newer one: the scan's order is the chain's.
        const timespec times[2] = {{static_cast<time_t>(kBase) + static_cast<time_t>(d), 0},
                                   {static_cast<time_t>(kBase) + static_cast<time_t>(d), 0}};
        ASSERT_EQ(::futimens(f, times), 0);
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

  static std::vector<std::pair<std::string, FileTime>> walked(const std::string& folder) {
    std::vector<std::pair<std::string, FileTime>> out;
    for (const detail::Candidate& c : detail::walk_folder(folder)) out.emplace_back(c.path, c.mtime);
    return out;
  }

  // The chain's pictures in its order, as far as the walk can reach: a folder
  // within kMaxOpenDepth levels is opened through its parent's descriptor,
  // whatever its path's length; one deeper only by a path that names fewer
  // than PATH_MAX characters.
  std::vector<std::pair<std::string, FileTime>> reachable(const Chain& c) const {
    std::vector<std::pair<std::string, FileTime>> out;
    const std::set<size_t> pictures = picture_depths(c);
    std::string folder = (tmp / c.name).native();
    for (size_t d = 0; d < c.depth; ++d, folder += "/" + c.step) {
      if (d > detail::kMaxOpenDepth && folder.size() >= PATH_MAX) break;
      if (pictures.count(d))
        out.emplace_back(folder + "/" + test::numbered_name("p", static_cast<long long>(d), ".jpg"),
                         FileTime{static_cast<int64_t>(kBase) + static_cast<int64_t>(d), 0});
    }
    return out;
  }

  TempDir tmp;
  std::vector<Chain> chains;
};

TEST_F(DeepChains, TheWalkStopsWhereAFolderCanNoLongerBeOpened) {
  // "a" steps: deeper than PATH_MAX lets a folder be opened by its path
  // (every rmdir costs on a disk, so not by much); long steps: past PATH_MAX
  // while still within the depth opened through descriptors.
  chains = {{"short", "a", 2'600, false}, {"long", std::string(200, 'b'), 70, true}};
  for (const Chain& c : chains) {
    make(c);
    const std::string top = (tmp / c.name).native();
    const auto expected = reachable(c);
    // Compared whole, reported by count: each path is kilobytes long.
    const auto found = walked(top);
    EXPECT_TRUE(found == expected) << c.name << ": " << found.size() << " candidates against " << expected.size();
    // The scan lists them too, newest (deepest) first: their canonical paths
    // are the top's joined with what lies below it, not read one by one
    // (most of the long chain's could not be).
    std::vector<fs::path> newest;
    for (auto it = expected.rbegin(); it != expected.rend(); ++it) newest.emplace_back(it->first);
    EXPECT_TRUE(list_images({top}, false, 1000) == newest) << c.name;
    // Not vacuous: the walk goes past the depth of descriptor opens, and the
    // chain's bottom lies beyond it.
    ASSERT_FALSE(expected.empty()) << c.name;
    EXPECT_GT(std::count(expected.back().first.begin(), expected.back().first.end(), '/'),
              std::count(top.begin(), top.end(), '/') + static_cast<long>(detail::kMaxOpenDepth))
        << c.name;
    EXPECT_FALSE(expected.back().first.ends_with("/p" + std::to_string(c.depth - 1) + ".jpg")) << c.name;
  }
}

}  // namespace
}  // namespace orvante

#endif  // !_WIN32
