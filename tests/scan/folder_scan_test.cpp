/*
 * Checks which names count as images, how a watch folder's text is brought to normal form, and
 * what list_images returns for real files. The first two are tables of cases run as parameterized
 * tests. The scan tests build a small tree in a temporary folder, give the files fixed
 * modification times and compare the returned path texts, in order wherever order matters. The
 * fixture points the application's paths into that same temporary folder before a test scans, so a
 * test can also check which errors were logged. Tests that need symbolic links or working
 * permission bits skip themselves where the system lacks them.
 */
#include "scan/folder_scan.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "base/local_time.hpp"
#include "settings/app_paths.hpp"
#include "settings/log.hpp"
#include "support/case_names.hpp"
#include "support/numbered_name.hpp"
#include "support/temp_dir.hpp"

namespace orvante {
namespace {

using test::TempDir;
using test::u8;
using test::write_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

// ---- names -----------------------------------------------------------------

struct NameCase {
  const char* name;
  // The result has_image_extension must give for the name.
  bool taken;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of
// NameCase; elsewhere a failing case would be printed as raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) { test::print_case(os, c.taken ? "taken" : "left", c.name); }

class ImageNameTest : public ::testing::TestWithParam<NameCase> {};

// A suffix counts when it is all lower case or all upper case: "a.jpg" and "a.JPG" are taken,
// "a.Jpg" and "a.jPG" are not.
TEST_P(ImageNameTest, LastSuffixComparedCaseSensitively) {
  EXPECT_EQ(has_image_extension(GetParam().name), GetParam().taken) << GetParam().name;
}

// The left names mark the edges of "last suffix": "a.jpg.txt" ends in .txt, "a.jpg." has nothing
// after its last dot, and in ".jpg" or "dir/.jpg" the dot begins the name, so there is no suffix
// at all. ".shot.jpg" is taken because a second dot follows the leading one.
INSTANTIATE_TEST_SUITE_P(Names, ImageNameTest,
                         ::testing::Values(NameCase{"a.jpg", true}, NameCase{"a.JPG", true}, NameCase{"a.jpeg", true},
                                           NameCase{"a.JPEG", true}, NameCase{"a.png", true}, NameCase{"a.PNG", true},
                                           NameCase{"a.bmp", true}, NameCase{"a.BMP", true},
                                           NameCase{"x.tar.jpg", true}, NameCase{".shot.jpg", true},
                                           NameCase{"a..jpg", true}, NameCase{"dir/a.png", true},
                                           NameCase{"a.Jpg", false}, NameCase{"a.jPG", false},
                                           NameCase{"a.Jpeg", false}, NameCase{"a.gif", false},
                                           NameCase{"a.jpe", false}, NameCase{"a.txt", false},
                                           NameCase{"a.jpg.txt", false}, NameCase{"a.jpgx", false},
                                           NameCase{"ajpg", false}, NameCase{".jpg", false}, NameCase{".jpeg", false},
                                           NameCase{"a.jpg.", false}, NameCase{"jpg", false}, NameCase{"", false},
                                           NameCase{"dir/.jpg", false}, NameCase{"a.j.pg", false}),
                         test::NumberedAfter<&NameCase::name>());

struct NormalCase {
  const char* text;
  // The expected UTF-8 text, with the separators of the platform the test runs on.
  const char* normal;
};

void PrintTo(const NormalCase& c, std::ostream* os) { test::print_case(os, "normal form", c.text, c.normal); }

class NormalFormTest : public ::testing::TestWithParam<NormalCase> {};

// Repeated separators, "." steps and a trailing separator go, but ".." stays: behind a symbolic
// link, "a/b/.." need not be "a", so folding it could name a different folder.
TEST_P(NormalFormTest, SeparatorsAndDotStepsButNotDoubleDots) {
  EXPECT_EQ(u8(normal_watch_folder(GetParam().text)), GetParam().normal) << GetParam().text;
}

#ifdef _WIN32
// Drives, drive-relative texts, shares in either separator, and literal and
// device paths, which Windows takes as written.
INSTANTIATE_TEST_SUITE_P(WindowsTexts, NormalFormTest,
                         ::testing::Values(NormalCase{"C:\\data\\\\run 7\\.\\", "C:\\data\\run 7"},
                                           NormalCase{"C:/data/x/", "C:\\data\\x"}, NormalCase{"c:\\", "c:\\"},
                                           NormalCase{"C:/", "C:\\"}, NormalCase{"C:", "C:"},
                                           NormalCase{"C:rel//sub/.", "C:rel\\sub"}, NormalCase{"C:.", "C:"},
                                           NormalCase{"\\\\server\\share\\", "\\\\server\\share"},
                                           NormalCase{"//server//share/./", "\\\\server\\share"},
                                           NormalCase{"\\\\server/share/a/../b", "\\\\server\\share\\a\\..\\b"},
                                           NormalCase{"\\\\?\\C:\\deep\\.\\x\\", "\\\\?\\C:\\deep\\.\\x\\"},
                                           NormalCase{"\\\\.\\pipe\\x", "\\\\.\\pipe\\x"},
                                           NormalCase{"\\data\\..\\in\\", "\\data\\..\\in"},
                                           NormalCase{"a/b/../c", "a\\b\\..\\c"}, NormalCase{".", "."},
                                           NormalCase{"./.", "."}, NormalCase{"\\\\\\\\", "\\\\"}),
                         test::NumberedAfter<&NormalCase::text>());
#else
// Some inputs would shrink to nothing and must not: "/./" keeps its root as "/", and "./." keeps
// one ".". Only whole "." steps are dropped, so ".hidden/." gives ".hidden". Here a double slash
// at the start is an ordinary repeat, unlike the shares in the Windows table.
INSTANTIATE_TEST_SUITE_P(Texts, NormalFormTest,
                         ::testing::Values(NormalCase{"a//b/./c/", "a/b/c"}, NormalCase{"./a", "a"},
                                           NormalCase{"a/..", "a/.."}, NormalCase{"../x//y/", "../x/y"},
                                           NormalCase{"/data/../in/", "/data/../in"}, NormalCase{"/", "/"},
                                           NormalCase{"//srv///share", "/srv/share"}, NormalCase{"/./", "/"},
                                           NormalCase{".", "."}, NormalCase{"./.", "."}, NormalCase{"a/./././", "a"},
                                           NormalCase{".hidden/.", ".hidden"}),
                         test::NumberedAfter<&NormalCase::text>());
#endif

// ---- the scan --------------------------------------------------------------

void set_mtime(const fs::path& p, double seconds, bool follow_link = true) {
  // ASSERT_TRUE returns from this helper alone; the calling test is marked failed but runs on.
  // With follow_link false the time is set on the link itself instead of its target.
  ASSERT_TRUE(test::set_file_time(p, test::stored_time(seconds), follow_link)) << p;
}

// A UTF-8 path text below a folder's text, with the platform's separator.
std::string sub(const std::string& dir, const std::string& rel) { return test::join(dir, rel); }
// Goes back from the UTF-8 text the scan tests compare to a path that can be used on the file
// system.
fs::path as_path(const std::string& text) { return test::from_u8(text); }

// The time is set after the write, since writing would move it to now. One byte of content is
// enough because the scan judges a file by its name. Tests also pass names such as "sub/4.jpg"
// whose folder does not exist yet and rely on write_file to make it.
void make_image(const fs::path& p, double mtime) {
  write_file(p, "x");
  set_mtime(p, mtime);
}

// Keeps the order of the list, so ElementsAre on the result also checks the sorting.
std::vector<std::string> texts(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const fs::path& p : paths) out.push_back(u8(p));
  return out;
}

// Where the day starts is the local time's own test; here it is the bound.
double today_midnight() {
  // An ASSERT cannot be used in a function that returns a value, so a missing midnight is recorded
  // as a failure and 0 stands in to let the test finish.
  const std::optional<int64_t> midnight = local_midnight(static_cast<int64_t>(std::time(nullptr)));
  EXPECT_TRUE(midnight.has_value());
  return static_cast<double>(midnight.value_or(0));
}

constexpr double kBase = 1'600'000'000;  // some fixed past time, for files whose order is set

// The scan each refresh of the list runs, each folder's part as a runner's
// walk makes it, on the caller's thread.
class FolderScanTest : public ::testing::Test {
 protected:
  // Each test gets a fresh fixture and so its own log. The watch folders go one level down, in
  // "w", which keeps the log out of the scanned trees.
  void SetUp() override {
    set_paths(tmp.path(), tmp.path());
    root = tmp / "w";
    fs::create_directories(root);
  }
  // The defaults set no day bound and leave room for 20 files, more than most tests make, so an
  // image missing from the result was left out for another reason than the cut.
  std::vector<std::string> scan(const std::vector<std::string>& folders, bool only_today = false, int last_n = 20,
                                const ScanSeams* seams = nullptr) {
    return texts(list_images(folders, only_today, last_n, seams));
  }
  // Creates the folder below root and returns its text, ready to be passed to scan.
  std::string dir(const std::string& name) {
    fs::create_directories(root / name);
    return u8(root / name);
  }
  std::vector<std::string> log_lines() { return test::split_lines(test::read_file(paths().LOG_PATH)); }

  TempDir tmp;
  fs::path root;
};

TEST_F(FolderScanTest, TakesImageNamesAtAnyDepthIncludingDotFolders) {
  std::string a = dir("a");
  // Distinct stems: Windows names differing in case only are one file.
  std::vector<std::string> taken = {"a.jpg",
                                    "b.JPG",
                                    "c.jpeg",
                                    "d.JPEG",
                                    "e.png",
                                    "f.PNG",
                                    "g.bmp",
                                    "h.BMP",
                                    ".shot.jpg",
                                    "x.jpg/y.png",
                                    ".git/d.bmp",
                                    ".cache/.thumbs/t.jpg",
                                    "s1/s2/s3/s4/s5/deep.jpeg"};
  // Each of these fails the name rule, though some lie in folders that also hold taken images,
  // such as s1.
  std::vector<std::string> skipped = {"i.Jpg", "j.jPEG", "a.txt", "a.jpg.txt", ".jpg", "noext", "s1/notes.gif"};
  std::vector<std::string> expected;
  for (const std::string& name : taken) {
    write_file(as_path(a) / name, "x");
    expected.push_back(sub(a, name));
  }
  for (const std::string& name : skipped) write_file(as_path(a) / name, "x");
  // A folder is not an image even when its name looks like one.
  fs::create_directories(as_path(a) / "empty.jpg");
  // Deeper than the walk keeps folders open for.
  std::string deep = "deep";
  // Builds "deep/d0/.../d79", 81 folders below a. One image lies at that depth and another two
  // folders further down, so the walk has to carry on past its limit as well as reach it.
  for (int i = 0; i < 80; ++i) deep += "/d" + std::to_string(i);
  write_file(as_path(a) / deep / "bottom.png", "x");
  write_file(as_path(a) / deep / "d80/d81/below.jpg", "x");
  expected.push_back(sub(a, deep + "/bottom.png"));
  expected.push_back(sub(a, deep + "/d80/d81/below.jpg"));

  // The files carry whatever time they were written at, so the order is left open. A last_n of 0
  // allows 100 files, and the 15 expected ones fit.
  EXPECT_THAT(scan({a}, false, 0), UnorderedElementsAreArray(expected));
  EXPECT_THAT(log_lines(), IsEmpty());
}

// A link to a file is listed under the link's own path and sorted by its target's time. A link to
// a folder is not entered, whatever its name, and a link whose target is missing is dropped
// without spoiling the rest.
TEST_F(FolderScanTest, FollowsLinksToFilesButNotToFolders) {
  std::string a = dir("a");
  std::string outside = dir("outside");
  make_image(as_path(outside) / "target.jpg", kBase + 3);
  write_file(as_path(outside) / "raw.dat", "x");
  set_mtime(as_path(outside) / "raw.dat", kBase + 2);
  // The first link shows whether links can be made here at all; after that, a failure to make one
  // is a real error, hence the asserts below.
  if (!test::make_symlink(as_path(outside) / "target.jpg", as_path(a) / "link.jpg")) GTEST_SKIP() << test::kNoSymlinks;
  ASSERT_TRUE(test::make_symlink(as_path(outside) / "raw.dat", as_path(a) / "named.png"));  // the name counts
  ASSERT_TRUE(test::make_symlink(as_path(outside) / "gone.jpg", as_path(a) / "dangling.jpg"));
  ASSERT_TRUE(test::make_symlink(as_path(outside), as_path(a) / "folder_link", true));
  ASSERT_TRUE(test::make_symlink(as_path(outside), as_path(a) / "folder_link.jpg", true));
  make_image(as_path(a) / "own.jpg", kBase + 1);
  set_mtime(as_path(a) / "link.jpg", kBase + 100, false);  // the link's own time is not used

  // The targets' times are kBase + 3 and kBase + 2, ahead of own.jpg at kBase + 1. By the links'
  // own times named.png, created just now, would come first.
  EXPECT_THAT(scan({a}), ElementsAre(sub(a, "link.jpg"), sub(a, "named.png"), sub(a, "own.jpg")));
}

TEST_F(FolderScanTest, FoldersThatCannotBeListedContributeNothingAndLogNothing) {
  std::string a = dir("a");
  make_image(as_path(a) / "one.jpg", kBase);
  write_file(root / "plain_file", "x");

  EXPECT_THAT(scan({}), IsEmpty());
  // The usable folder stands between the unusable ones, so neither those before it nor those after
  // it may end the scan.
  EXPECT_THAT(scan({u8(root / "missing"), "", u8(root / "plain_file"), a, u8(root / "missing/deeper")}),
              ElementsAre(sub(a, "one.jpg")));
  EXPECT_THAT(log_lines(), IsEmpty());
}

TEST_F(FolderScanTest, UnreadableSubfolderIsPassedOverSilently) {
  if (auto why = test::permission_bits_meaningless()) GTEST_SKIP() << *why;
  std::string a = dir("a");
  make_image(as_path(a) / "ok.jpg", kBase);
  make_image(as_path(a) / "locked/hidden.jpg", kBase + 1);
  // Without any permission the folder cannot even be opened for listing. That is passed over in
  // silence, whereas a listed file whose times cannot be read is logged and ends its folder.
  fs::permissions(as_path(a) / "locked", fs::perms::none);

  EXPECT_THAT(scan({a}), ElementsAre(sub(a, "ok.jpg")));
  EXPECT_THAT(log_lines(), IsEmpty());
}

TEST_F(FolderScanTest, UnusableEntryLogsOneLineAndTheOthersAreScanned) {
  std::string a = dir("a");
  make_image(as_path(a) / "one.jpg", kBase);
  // The explicit length keeps the zero byte; built from the literal alone, the string would end
  // before it. The entry is a's text, a zero byte and an "x".
  std::string bad = a + std::string("\0x", 2);

  EXPECT_THAT(scan({bad, a}), ElementsAre(sub(a, "one.jpg")));
  std::vector<std::string> lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  // The zero byte is written out as \x00, so the log stays one readable line.
  EXPECT_THAT(lines[0], HasSubstr("] list_images error for " + a + "\\x00x: "));
}

// A file that vanishes between listing and reading its times ends the walk of its own watch
// folder: images already taken from it stay, one line is logged, and the other watch folders are
// scanned in full.
TEST_F(FolderScanTest, FileGoneBeforeItsTimesAreReadEndsOnlyThatFolder) {
  std::string a = dir("a");
  std::string b = dir("b");
  for (const char* name : {"1.jpg", "2.jpg", "3.jpg", "sub/4.jpg"}) make_image(as_path(a) / name, kBase);
  make_image(as_path(b) / "b.jpg", kBase + 10);
  // Removes the second picture of the folder's top level whose times are
  // about to be read (the parallel walk may read a subfolder's at the same time).
  std::atomic<int> reads{0};
  // The walk may call this from several threads, hence the atomic counter. Files in "sub" fail the
  // first condition and are not counted, so the file removed is the second top-level one, after
  // one top-level image has been read.
  const ScanSeams seams{.time_read = [&reads](const fs::path& file) {
    if (file.parent_path().filename() != "sub" && ++reads == 2) fs::remove(file);
  }};

  std::vector<std::string> first = scan({a, b}, false, 20, &seams);

  // The image seen before the failure stays, the rest of a is missing, b is whole.
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0], sub(b, "b.jpg"));
  // Which image of a survives depends on the order the system lists the folder in, so only the
  // folder part is checked. b.jpg comes before it because its time is ten seconds later.
  EXPECT_THAT(first[1], ::testing::StartsWith(sub(a, "")));
  std::vector<std::string> lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  // The line names the watch folder first, then the file that failed, then the system's message
  // for the error.
  EXPECT_THAT(lines[0], HasSubstr("list_images error for " + a + ": " + sub(a, "")));
#ifdef _WIN32
  EXPECT_THAT(lines[0], HasSubstr(std::error_code(ERROR_FILE_NOT_FOUND, std::system_category()).message()));
#else
  EXPECT_THAT(lines[0], HasSubstr(std::make_error_code(std::errc::no_such_file_or_directory).message()));
#endif

  // The next call walks the folder in full again.
  EXPECT_EQ(scan({a, b}).size(), 4u);
  EXPECT_EQ(log_lines().size(), 1u);
}

TEST_F(FolderScanTest, TimesThatCannotBeReadForPermissionEndOnlyThatFolder) {
  if (auto why = test::permission_bits_meaningless()) GTEST_SKIP() << *why;
  // A folder that can be listed but not searched: names and types are there,
  // the files' times are not.
  std::string a = dir("a");
  std::string b = dir("b");
  make_image(as_path(a) / "top.jpg", kBase + 2);
  make_image(as_path(a) / "noexec/inner.jpg", kBase + 3);
  make_image(as_path(b) / "b.jpg", kBase + 1);
  // Read without execute permission lets the names be listed but makes every lookup of a file
  // inside fail.
  fs::permissions(as_path(a) / "noexec", fs::perms::owner_read);

  // top.jpg lies beside the failing subfolder and is kept; the failure takes away only what was
  // not yet collected from a.
  EXPECT_THAT(scan({a, b}), ElementsAre(sub(a, "top.jpg"), sub(b, "b.jpg")));
  std::vector<std::string> lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("list_images error for " + a + ": " + sub(a, "noexec/inner.jpg: ")));
}

// A time equal to midnight belongs to today. The file a quarter of a second earlier must not be
// rounded up into the day.
TEST_F(FolderScanTest, TodayBoundIsLocalMidnightInclusive) {
  std::string a = dir("a");
  double midnight = today_midnight();
  make_image(as_path(a) / "at_midnight.jpg", midnight);
  make_image(as_path(a) / "second_before.jpg", midnight - 1);
  make_image(as_path(a) / "fraction_before.jpg", midnight - 0.25);

  EXPECT_THAT(scan({a}, true), ElementsAre(sub(a, "at_midnight.jpg")));
  EXPECT_THAT(scan({a}, false),
              ElementsAre(sub(a, "at_midnight.jpg"), sub(a, "fraction_before.jpg"), sub(a, "second_before.jpg")));
}

// Compared by whole seconds, all three files would tie and come out as a, b, c. With fractions
// late.jpg leads at 0.7, and the two at 0.2 keep the order in which their folders were passed,
// which the second call shows by reversing the list.
TEST_F(FolderScanTest, FractionOfASecondOrdersAndEqualTimesKeepFolderOrder) {
  std::string a = dir("a");
  std::string b = dir("b");
  std::string c = dir("c");
  make_image(as_path(a) / "early.jpg", kBase + 0.2);
  make_image(as_path(b) / "late.jpg", kBase + 0.7);
  make_image(as_path(c) / "tie.jpg", kBase + 0.2);

  EXPECT_THAT(scan({a, b, c}), ElementsAre(sub(b, "late.jpg"), sub(a, "early.jpg"), sub(c, "tie.jpg")));
  EXPECT_THAT(scan({c, b, a}), ElementsAre(sub(b, "late.jpg"), sub(c, "tie.jpg"), sub(a, "early.jpg")));
}

TEST_F(FolderScanTest, TimesBeyond2262SortAsTheNewestAndLogNothing) {
  // A clock gone wrong: 2300 and 30000. std::filesystem's clock ends in
  // 2262; the file system may keep less than 30000 (ext4 ends in 2446), and
  // what it kept is what counts.
  std::string a = dir("a");
  make_image(as_path(a) / "now.jpg", kBase);
  write_file(as_path(a) / "y2300.jpg", "x");
  write_file(as_path(a) / "y30000.jpg", "x");
  ASSERT_TRUE(test::set_file_time(as_path(a) / "y2300.jpg", {10'413'792'000, 500}));
  ASSERT_TRUE(test::set_file_time(as_path(a) / "y30000.jpg", {884'541'340'800, 0}));
  // If the file system cut the later time down to the earlier one or below, the order expected
  // next would mean nothing, so this is settled first.
  ASSERT_GT(test::read_file_time(as_path(a) / "y30000.jpg")->seconds, 10'413'792'000);

  EXPECT_THAT(scan({a}), ElementsAre(sub(a, "y30000.jpg"), sub(a, "y2300.jpg"), sub(a, "now.jpg")));
  // The day bound has no upper end: times in the future pass it, and only now.jpg from the past is
  // left out.
  EXPECT_THAT(scan({a}, true), ElementsAre(sub(a, "y30000.jpg"), sub(a, "y2300.jpg")));
  EXPECT_THAT(log_lines(), IsEmpty());
}

// Files are recognized as the same one through a linked folder or a ".." step, whatever their path
// text. Each is listed once, under the path from the watch folder that comes later in the list, so
// swapping the two entries swaps the paths.
TEST_F(FolderScanTest, RepeatedAndNestedFoldersListEachFileOnceWithTheLaterSourcePath) {
  std::string a = dir("a");
  make_image(as_path(a) / "top.jpg", kBase + 2);
  make_image(as_path(a) / "sub/low.jpg", kBase + 1);
  std::string link = u8(root / "alias");
  if (!test::make_symlink(as_path(a), as_path(link), true)) GTEST_SKIP() << test::kNoSymlinks;
  std::string nested = sub(a, "sub/../sub");  // kept as written: ".." stays

  EXPECT_THAT(scan({a, link}), ElementsAre(sub(link, "top.jpg"), sub(link, "sub/low.jpg")));
  EXPECT_THAT(scan({link, a}), ElementsAre(sub(a, "top.jpg"), sub(a, "sub/low.jpg")));
  // Only sub lies in both entries, so low.jpg takes the later path while top.jpg keeps a's.
  EXPECT_THAT(scan({a, nested}), ElementsAre(sub(a, "top.jpg"), sub(nested, "low.jpg")));
  EXPECT_THAT(scan({nested, a}), ElementsAre(sub(a, "top.jpg"), sub(a, "sub/low.jpg")));
}

// All times are equal, so the place in the result comes from folder order alone. Were the repeated
// file moved to its last occurrence, f2.jpg would come first.
TEST_F(FolderScanTest, RepeatedFileKeepsThePlaceOfItsFirstOccurrence) {
  std::string s1 = dir("s1");
  std::string s2 = dir("s2");
  make_image(as_path(s1) / "f1.jpg", kBase);
  make_image(as_path(s2) / "f2.jpg", kBase);
  std::string link = u8(root / "s1_again");
  if (!test::make_symlink(as_path(s1), as_path(link), true)) GTEST_SKIP() << test::kNoSymlinks;

  // Sorted: s1/f1, s2/f2, s1_again/f1. f1 stays first but takes the later path.
  EXPECT_THAT(scan({s1, s2, link}), ElementsAre(sub(link, "f1.jpg"), sub(s2, "f2.jpg")));
}

TEST_F(FolderScanTest, LastNCutsTheNewest) {
  std::string a = dir("a");
  // File i is i seconds newer than file 0 and lies in folder i % 7, so neighbours in time sit in
  // different folders and the result has to be merged across them.
  for (int i = 0; i < 500; ++i)
    make_image(as_path(a) / test::numbered_name("d", i % 7) / test::numbered_name("", i, ".jpg"), kBase + i);
  // The expected list, counted down from file 499: for n = 20 it ends at file 480.
  auto newest = [&](int n) {
    std::vector<std::string> out;
    for (int i = 499; i > 499 - n; --i)
      out.push_back(sub(a, test::numbered_name("d", i % 7, "/") += test::numbered_name("", i, ".jpg")));
    return out;
  };

  EXPECT_EQ(scan({a}, false, 20), newest(20));
  EXPECT_EQ(scan({a}, false, 50), newest(50));
  // Zero and negative counts fall back to 100 files. That is a default and not a ceiling, as the
  // call for 250 shows.
  EXPECT_EQ(scan({a}, false, 0), newest(100));
  EXPECT_EQ(scan({a}, false, -3), newest(100));
  EXPECT_EQ(scan({a}, false, 250), newest(250));
}

struct StopCase {
  int last_n;
  int files;
  bool later_path_taken;  // whether the alias's candidates were reached before the stop
};

// All files share one time, so the sorted candidates are the first folder's
// files, then the same files again through the alias. Duplicate removal stops
// once it holds max(100, 3 * last_n) files: when that happens inside the first
// folder, the alias's paths never replace the first ones.
TEST_F(FolderScanTest, DuplicateRemovalStopsAtTheStopCount) {
  // For last_n 20 the stop count is max(100, 60) = 100: 99 files never reach it, so the alias's
  // paths replace them all, while with 100 files it is reached at the last file of the first
  // folder. For 50 it is 150 and for 40 it is 120, tested one below and exactly at the count. Zero
  // and negative values leave 100.
  const StopCase cases[] = {{20, 99, true},  {20, 100, false}, {0, 99, true},   {0, 100, false}, {-4, 100, false},
                            {50, 149, true}, {50, 150, false}, {40, 119, true}, {40, 120, false}};
  for (const StopCase& c : cases) {
    // A new tree for each case, so files of an earlier case cannot add to the count.
    TempDir t;
    fs::path a = t / "a";
    for (int i = 0; i < c.files; ++i) make_image(a / (std::to_string(i) + ".jpg"), kBase);
    fs::path alias = t / "alias";
    if (!test::make_symlink(a, alias, true)) GTEST_SKIP() << test::kNoSymlinks;

    std::vector<std::string> found = scan({u8(a), u8(alias)}, false, c.last_n);
    size_t limit = c.last_n > 0 ? static_cast<size_t>(c.last_n) : 100u;
    // The stop count limits only duplicate removal; the result is then cut to last_n. The case
    // {20, 100} returns 20 files, {0, 99} returns all 99.
    EXPECT_EQ(found.size(), std::min<size_t>(limit, c.files)) << c.last_n << "/" << c.files;
    const std::string& expected_dir = c.later_path_taken ? u8(alias) : u8(a);
    for (const std::string& f : found)
      EXPECT_EQ(u8(as_path(f).parent_path()), expected_dir) << c.last_n << "/" << c.files;
  }
}

// Results begin with the watch folder as the user wrote it, only tidied: the alias is not resolved
// to its target and ".." is not folded, although the same file is reached each time.
TEST_F(FolderScanTest, SourcePathIsTheWatchFolderInNormalFormNotCanonical) {
  std::string a = dir("a");
  make_image(as_path(a) / "sub/x.jpg", kBase);
  std::string link = u8(root / "alias");
  if (!test::make_symlink(as_path(a), as_path(link), true)) GTEST_SKIP() << test::kNoSymlinks;

  EXPECT_THAT(scan({sub(a, "/sub/./")}), ElementsAre(sub(a, "sub/x.jpg")));
  EXPECT_THAT(scan({sub(link, "./sub//")}), ElementsAre(sub(link, "sub/x.jpg")));
  EXPECT_THAT(scan({sub(a, "sub/../sub")}), ElementsAre(sub(a, "sub/../sub/x.jpg")));
}

TEST_F(FolderScanTest, RelativeWatchFolderIsTakenFromTheCurrentDirectory) {
  make_image(root / "rel/sub/x.jpg", kBase);
  fs::path before = fs::current_path();
  // The current directory belongs to the whole process, so it is put back right after the scan,
  // before the check and before the temporary folder goes away.
  fs::current_path(root);
  // Both texts have the normal form "rel/sub", so the image is listed once, and its path stays
  // relative.
  std::vector<std::string> found = scan({"rel//sub/", "./rel/sub"});
  fs::current_path(before);

  EXPECT_THAT(found, ElementsAre(sub("rel", "sub/x.jpg")));
}

TEST_F(FolderScanTest, NameThatIsNotUtf8KeepsItsBytes) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows names are UTF-16: bytes that are not UTF-8 cannot occur (the Windows tests take a "
                  "non-ASCII name through the scan)";
#else
  std::string a = dir("a");
  // The bytes ff, fe and 80 cannot form UTF-8 where they stand. The space and the dot after them
  // also end the hex escapes, which would otherwise take in further hex digits.
  const std::string name = "\xff\xfe shot \x80.jpg";
  make_image(as_path(a) / name, kBase);

  // Calls list_images directly and compares native bytes, since a trip through the text conversion
  // of scan could hide a changed byte.
  std::vector<fs::path> found = list_images({a}, false, 20);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].native(), sub(a, name));
  EXPECT_EQ(found[0].filename().native(), name);
#endif
}

// Calls list_images with the folders alone. Both files date from years ago, so finding them shows
// that the default sets no day bound.
TEST(ListImagesTest, DefaultsListAllTimesNewestFirst) {
  TempDir tmp;
  make_image(tmp / "w/a.png", kBase);
  make_image(tmp / "w/b.jpg", kBase + 1);
  const std::string w = u8(tmp / "w");
  EXPECT_THAT(texts(list_images({w})), ElementsAre(sub(w, "b.jpg"), sub(w, "a.png")));
}

}  // namespace
}  // namespace orvante
