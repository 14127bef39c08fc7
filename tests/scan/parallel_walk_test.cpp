// The parallel walk against the serial native one over generated trees:
// the same files, the same order (ties included), the same dedup and stop.
// On Windows the parallel walk is the serial one, so there is nothing to
// compare.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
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
}

}  // namespace
}  // namespace orvante

#endif  // !_WIN32
