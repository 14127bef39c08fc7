/*
 * Runs the folder scan on real temporary trees and checks which names count as images, how a watch
 * folder's text is normalised, and what a scan returns and logs. The scan cases share one fixture,
 * which points the application's paths at a temporary folder so that the log can be read back, and
 * sends each scan through the walk given by the test parameter. Most files get a set modification
 * time, because results come newest first and the order could not be checked otherwise. One case
 * sets a global hook that is called before a file's times are read, and the fixture clears it
 * afterwards.
 */
#include "pipeline/folder_scan.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "settings/app_paths.hpp"
#include "support/temp_dir.hpp"

namespace orvante {
namespace {

using detail::ScanWalk;
using test::TempDir;
using test::write_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

// ---- names -----------------------------------------------------------------

struct NameCase {
  const char* name;
  bool taken;
};

class ImageNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ImageNameTest, LastSuffixComparedCaseSensitively) {
  EXPECT_EQ(has_image_extension(GetParam().name), GetParam().taken) << GetParam().name;
}

// A suffix is taken in all lower or all upper case, so a.JPG passes and a.Jpg does not. A leading
// dot starts a name and not a suffix: .jpg has no suffix at all, while .shot.jpg ends in one. In
// a.jpg. the last suffix is a bare dot.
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
                                           NameCase{"dir/.jpg", false}, NameCase{"a.j.pg", false}));

struct NormalCase {
  const char* text;
  const char* normal;
};

class NormalFormTest : public ::testing::TestWithParam<NormalCase> {};

// A ".." has to stay because it cannot be resolved from the text alone: when a is a link to a
// folder elsewhere, a/.. is the parent of the link's target and not the folder that holds a.
TEST_P(NormalFormTest, SeparatorsAndDotStepsButNotDoubleDots) {
  EXPECT_EQ(normal_watch_folder(GetParam().text).native(), GetParam().normal) << GetParam().text;
}

// The root keeps its single slash and "." stays ".", so a text that consists only of separators
// and dot steps never becomes an empty path.
INSTANTIATE_TEST_SUITE_P(Texts, NormalFormTest,
                         ::testing::Values(NormalCase{"a//b/./c/", "a/b/c"}, NormalCase{"./a", "a"},
                                           NormalCase{"a/..", "a/.."}, NormalCase{"../x//y/", "../x/y"},
                                           NormalCase{"/data/../in/", "/data/../in"}, NormalCase{"/", "/"},
                                           NormalCase{"//srv///share", "/srv/share"}, NormalCase{"/./", "/"},
                                           NormalCase{".", "."}, NormalCase{"./.", "."}, NormalCase{"a/./././", "a"},
                                           NormalCase{".hidden/.", ".hidden"}));

// ---- the scan --------------------------------------------------------------

void set_mtime(const fs::path& p, double seconds, int flags = 0) {
  // Rounding down keeps the nanoseconds positive, as utimensat requires, for times before 1970
  // too. A time of midnight - 0.25 becomes the second before midnight plus 750,000,000 ns.
  double whole = std::floor(seconds);
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(whole);
  ts[0].tv_nsec = ts[1].tv_nsec = static_cast<long>(std::lround((seconds - whole) * 1e9));
  // With AT_SYMLINK_NOFOLLOW in flags a link's own times are set, otherwise those of its target. A
  // failed ASSERT here returns from this helper only, and the calling test goes on.
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, flags), 0) << p;
}

// One byte of content is enough because the scan goes by name and never decodes. Callers pass
// paths such as sub/low.jpg without creating sub, so write_file has to make missing parent
// folders.
void make_image(const fs::path& p, double mtime) {
  write_file(p, "x");
  set_mtime(p, mtime);
}

std::vector<std::string> texts(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const fs::path& p : paths) out.push_back(p.native());
  return out;
}

double local_midnight() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  // -1 lets mktime work out whether daylight saving time held at midnight, which can differ from
  // now on the day the clocks change.
  tm.tm_isdst = -1;
  return static_cast<double>(std::mktime(&tm));
}

constexpr double kBase = 1'600'000'000;  // some fixed past time, for files whose order is set

// Runs every case against both walks: the POSIX one used on Linux and the
// std::filesystem one that Windows uses.
class FolderScanTest : public ::testing::TestWithParam<ScanWalk> {
 protected:
  // The paths are set before any scan so that its log lines land under tmp. The scanned tree sits
  // one level lower, in w, which keeps the application's own files out of the results.
  void SetUp() override {
    set_paths(tmp.path(), tmp.path());
    root = tmp / "w";
    fs::create_directories(root);
  }
  // TearDown also runs when a case ends early, so the hook cannot stay set and delete files in the
  // next case.
  void TearDown() override { detail::before_time_read = nullptr; }

  // Gives the found paths as strings in the order of the scan. A last_n of 0 or less stands for
  // 100, which is what cases pass when they want no tighter cut.
  std::vector<std::string> scan(const std::vector<std::string>& folders, bool only_today = false, int last_n = 20) {
    return texts(detail::list_images_using(GetParam(), folders, only_today, last_n));
  }
  std::string dir(const std::string& name) {
    fs::create_directories(root / name);
    return (root / name).native();
  }
  // Splits the log at newlines. A last line without one still counts, and a final newline adds no
  // empty line: "a\nb\n" gives two lines.
  std::vector<std::string> log_lines() {
    std::string text = test::read_file(paths().LOG_PATH);
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  }

  TempDir tmp;
  fs::path root;
};

TEST_P(FolderScanTest, TakesImageNamesAtAnyDepthIncludingDotFolders) {
  std::string a = dir("a");
  std::vector<std::string> taken = {"a.jpg",
                                    "a.JPG",
                                    "a.jpeg",
                                    "a.JPEG",
                                    "a.png",
                                    "a.PNG",
                                    "a.bmp",
                                    "a.BMP",
                                    ".shot.jpg",
                                    "x.jpg/y.png",
                                    ".git/d.bmp",
                                    ".cache/.thumbs/t.jpg",
                                    "s1/s2/s3/s4/s5/deep.jpeg"};
  std::vector<std::string> skipped = {"a.Jpg", "a.jPEG", "a.txt", "a.jpg.txt", ".jpg", "noext", "s1/notes.gif"};
  std::vector<std::string> expected;
  // These files keep the time of their creation, which gives no dependable order, so the result is
  // compared without regard to order.
  for (const std::string& name : taken) {
    write_file(fs::path(a) / name, "x");
    expected.push_back(a + "/" + name);
  }
  for (const std::string& name : skipped) write_file(fs::path(a) / name, "x");
  // A folder with an image name is not an image itself, yet it is walked like any other, as
  // x.jpg/y.png above shows.
  fs::create_directories(fs::path(a) / "empty.jpg");
  // Deeper than the walk keeps folders open for.
  std::string deep = "deep";
  // bottom.png ends up 81 folders below a and below.jpg 83, so the walk has to go on correctly
  // after it stops holding every parent open.
  for (int i = 0; i < 80; ++i) deep += "/d" + std::to_string(i);
  write_file(fs::path(a) / deep / "bottom.png", "x");
  write_file(fs::path(a) / deep / "d80/d81/below.jpg", "x");
  expected.push_back(a + "/" + deep + "/bottom.png");
  expected.push_back(a + "/" + deep + "/d80/d81/below.jpg");

  EXPECT_THAT(scan({a}, false, 0), UnorderedElementsAreArray(expected));
  EXPECT_THAT(log_lines(), IsEmpty());
}

TEST_P(FolderScanTest, FollowsLinksToFilesButNotToFolders) {
  std::string a = dir("a");
  std::string outside = dir("outside");
  // The targets' times fix the expected order: link.jpg counts as kBase + 3, named.png as kBase +
  // 2 and own.jpg as kBase + 1.
  make_image(fs::path(outside) / "target.jpg", kBase + 3);
  write_file(fs::path(outside) / "raw.dat", "x");
  set_mtime(fs::path(outside) / "raw.dat", kBase + 2);
  fs::create_symlink(fs::path(outside) / "target.jpg", fs::path(a) / "link.jpg");
  fs::create_symlink(fs::path(outside) / "raw.dat", fs::path(a) / "named.png");  // the name counts, not the target's
  // A link whose target is missing is passed over and the rest of the folder is still listed,
  // unlike a regular file that vanishes before its times are read, which ends its folder.
  fs::create_symlink(fs::path(outside) / "gone.jpg", fs::path(a) / "dangling.jpg");
  fs::create_symlink(outside, fs::path(a) / "folder_link");
  fs::create_symlink(outside, fs::path(a) / "folder_link.jpg");
  make_image(fs::path(a) / "own.jpg", kBase + 1);
  set_mtime(fs::path(a) / "link.jpg", kBase + 100, AT_SYMLINK_NOFOLLOW);  // the link's own time is not used

  EXPECT_THAT(scan({a}), ElementsAre(a + "/link.jpg", a + "/named.png", a + "/own.jpg"));
}

TEST_P(FolderScanTest, FoldersThatCannotBeListedContributeNothingAndLogNothing) {
  std::string a = dir("a");
  make_image(fs::path(a) / "one.jpg", kBase);
  write_file(root / "plain_file", "x");

  EXPECT_THAT(scan({}), IsEmpty());
  // The readable folder stands between unusable ones, so the scan must carry on after a missing
  // folder, an empty text and a plain file, and must keep what it found when another missing one
  // follows.
  EXPECT_THAT(
      scan({(root / "missing").native(), "", (root / "plain_file").native(), a, (root / "missing/deeper").native()}),
      ElementsAre(a + "/one.jpg"));
  EXPECT_THAT(log_lines(), IsEmpty());
}

TEST_P(FolderScanTest, UnreadableSubfolderIsPassedOverSilently) {
  if (test::running_as_root()) GTEST_SKIP() << "permission bits do not stop root";
  std::string a = dir("a");
  make_image(fs::path(a) / "ok.jpg", kBase);
  make_image(fs::path(a) / "locked/hidden.jpg", kBase + 1);
  // Without any permission the subfolder cannot even be opened, which costs only its own files. A
  // subfolder that can be listed but not searched is treated differently: it ends the whole watch
  // folder with a log line.
  fs::permissions(fs::path(a) / "locked", fs::perms::none);

  EXPECT_THAT(scan({a}), ElementsAre(a + "/ok.jpg"));
  EXPECT_THAT(log_lines(), IsEmpty());
}

TEST_P(FolderScanTest, UnusableEntryLogsOneLineAndTheOthersAreScanned) {
  std::string a = dir("a");
  make_image(fs::path(a) / "one.jpg", kBase);
  // The length of 2 is needed because the literal would otherwise end at its NUL. No system call
  // can take a path with a NUL inside, and the log shows that byte as \x00.
  std::string bad = a + std::string("\0x", 2);

  EXPECT_THAT(scan({bad, a}), ElementsAre(a + "/one.jpg"));
  std::vector<std::string> lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("] list_images error for " + a + "\\x00x: "));
}

// Atomic because the parallel walk may call the hook from several threads at once.
std::atomic<int> hook_calls{0};

// Removes the second image of the folder's top level whose times are about to
// be read (the parallel walk may read a subfolder's at the same time).
void remove_second(const fs::path& file) {
  // The folder test comes first so that files in sub do not advance the count. Comparing for
  // equality with 2 removes a single file, however many calls follow.
  if (file.parent_path().filename() != "sub" && ++hook_calls == 2) fs::remove(file);
}

TEST_P(FolderScanTest, FileGoneBeforeItsTimesAreReadEndsOnlyThatFolder) {
  std::string a = dir("a");
  std::string b = dir("b");
  for (const char* name : {"1.jpg", "2.jpg", "3.jpg", "sub/4.jpg"}) make_image(fs::path(a) / name, kBase);
  make_image(fs::path(b) / "b.jpg", kBase + 10);
  // The counter is global and this case runs once for each walk, so a count left from the previous
  // run would keep the second image from being removed.
  hook_calls = 0;
  detail::before_time_read = remove_second;

  std::vector<std::string> first = scan({a, b});
  // Cleared before the second scan below, which has to see the folder without interference.
  detail::before_time_read = nullptr;

  // The image seen before the failure stays, the rest of a is missing, b is whole.
  ASSERT_EQ(first.size(), 2u);
  // b.jpg is 10 seconds newer than the files of a, so it comes first. Which image of a survives
  // depends on the order in which the directory gives its entries, so only its folder is checked.
  EXPECT_EQ(first[0], b + "/b.jpg");
  EXPECT_THAT(first[1], ::testing::StartsWith(a + "/"));
  std::vector<std::string> lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("list_images error for " + a + ": " + a + "/"));
  EXPECT_THAT(lines[0], HasSubstr("No such file or directory"));

  // The next call walks the folder in full again.
  EXPECT_EQ(scan({a, b}).size(), 4u);
  EXPECT_EQ(log_lines().size(), 1u);
}

TEST_P(FolderScanTest, TimesThatCannotBeReadForPermissionEndOnlyThatFolder) {
  if (test::running_as_root()) GTEST_SKIP() << "permission bits do not stop root";
  // A folder that can be listed but not searched: names and types are there,
  // the files' times are not.
  std::string a = dir("a");
  std::string b = dir("b");
  make_image(fs::path(a) / "top.jpg", kBase + 2);
  make_image(fs::path(a) / "noexec/inner.jpg", kBase + 3);
  make_image(fs::path(b) / "b.jpg", kBase + 1);
  // Read permission without search permission lets the names be listed while a stat of inner.jpg
  // fails.
  fs::permissions(fs::path(a) / "noexec", fs::perms::owner_read);

  EXPECT_THAT(scan({a, b}), ElementsAre(a + "/top.jpg", b + "/b.jpg"));
  std::vector<std::string> lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  // The line names the watch folder first and then the file whose times could not be read.
  EXPECT_THAT(lines[0], HasSubstr("list_images error for " + a + ": " + a + "/noexec/inner.jpg: "));
}

TEST_P(FolderScanTest, TodayBoundIsLocalMidnightInclusive) {
  std::string a = dir("a");
  double midnight = local_midnight();
  make_image(fs::path(a) / "at_midnight.jpg", midnight);
  make_image(fs::path(a) / "second_before.jpg", midnight - 1);
  // Guards against dropping or rounding the fraction: midnight - 0.25 rounded to whole seconds
  // would be midnight and would count as today.
  make_image(fs::path(a) / "fraction_before.jpg", midnight - 0.25);

  EXPECT_THAT(scan({a}, true), ElementsAre(a + "/at_midnight.jpg"));
  // Without the bound all three files appear, so the two missing above were left out for their
  // times alone.
  EXPECT_THAT(scan({a}, false),
              ElementsAre(a + "/at_midnight.jpg", a + "/fraction_before.jpg", a + "/second_before.jpg"));
}

TEST_P(FolderScanTest, FractionOfASecondOrdersAndEqualTimesKeepFolderOrder) {
  std::string a = dir("a");
  std::string b = dir("b");
  std::string c = dir("c");
  // early and late fall within the same second. Compared by whole seconds they would tie, and a's
  // file would come first because a is listed first.
  make_image(fs::path(a) / "early.jpg", kBase + 0.2);
  make_image(fs::path(b) / "late.jpg", kBase + 0.7);
  make_image(fs::path(c) / "tie.jpg", kBase + 0.2);

  EXPECT_THAT(scan({a, b, c}), ElementsAre(b + "/late.jpg", a + "/early.jpg", c + "/tie.jpg"));
  // With the folders in reverse, late.jpg stays first by its time, while the two equal files swap
  // places with their folders.
  EXPECT_THAT(scan({c, b, a}), ElementsAre(b + "/late.jpg", c + "/tie.jpg", a + "/early.jpg"));
}

// A file reached by two paths is one entry. The watch folder itself may be a link and is walked,
// although links to folders met inside a tree are not followed.
TEST_P(FolderScanTest, RepeatedAndNestedFoldersListEachFileOnceWithTheLaterSourcePath) {
  std::string a = dir("a");
  make_image(fs::path(a) / "top.jpg", kBase + 2);
  make_image(fs::path(a) / "sub/low.jpg", kBase + 1);
  std::string link = (root / "alias").native();
  fs::create_symlink(a, link);
  std::string nested = a + "/sub/../sub";  // kept as written: ".." stays

  EXPECT_THAT(scan({a, link}), ElementsAre(link + "/top.jpg", link + "/sub/low.jpg"));
  EXPECT_THAT(scan({link, a}), ElementsAre(a + "/top.jpg", a + "/sub/low.jpg"));
  // nested covers only sub, so top.jpg has just the path through a, while low.jpg takes its path
  // from whichever of the two folders is listed later.
  EXPECT_THAT(scan({a, nested}), ElementsAre(a + "/top.jpg", nested + "/low.jpg"));
  EXPECT_THAT(scan({nested, a}), ElementsAre(a + "/top.jpg", a + "/sub/low.jpg"));
}

// Place and path come from different occurrences: the first fixes where the file stands and the
// last fixes its text. If a repeat moved the file to the end, f2.jpg would come first here.
TEST_P(FolderScanTest, RepeatedFileKeepsThePlaceOfItsFirstOccurrence) {
  std::string s1 = dir("s1");
  std::string s2 = dir("s2");
  make_image(fs::path(s1) / "f1.jpg", kBase);
  make_image(fs::path(s2) / "f2.jpg", kBase);
  std::string link = (root / "s1_again").native();
  fs::create_symlink(s1, link);

  // Sorted: s1/f1, s2/f2, s1_again/f1. f1 stays first but takes the later path.
  EXPECT_THAT(scan({s1, s2, link}), ElementsAre(link + "/f1.jpg", s2 + "/f2.jpg"));
}

TEST_P(FolderScanTest, LastNCutsTheNewest) {
  std::string a = dir("a");
  // Times rise with the number while the files are spread over seven folders, so the newest have
  // to be picked across folders. The first expected path is d2/499.jpg, since 499 % 7 is 2.
  for (int i = 0; i < 500; ++i)
    make_image(fs::path(a) / ("d" + std::to_string(i % 7)) / (std::to_string(i) + ".jpg"), kBase + i);
  auto newest = [&](int n) {
    std::vector<std::string> out;
    for (int i = 499; i > 499 - n; --i)
      out.push_back(a + "/d" + std::to_string(i % 7) + "/" + std::to_string(i) + ".jpg");
    return out;
  };

  EXPECT_EQ(scan({a}, false, 20), newest(20));
  EXPECT_EQ(scan({a}, false, 50), newest(50));
  // 0 and negative values fall back to 100. That is a default and not a ceiling, as the call for
  // 250 shows.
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
TEST_P(FolderScanTest, DuplicateRemovalStopsAtTheStopCount) {
  // The cases stand on either side of the stop count. For last_n 20 it is max(100, 60) = 100: with
  // 99 files the alias is reached and replaces every path, with 100 the removal stops before it.
  // For 50 the count is 150, for 40 it is 120, and for 0 or -4 the 100 applies.
  const StopCase cases[] = {{20, 99, true},  {20, 100, false}, {0, 99, true},   {0, 100, false}, {-4, 100, false},
                            {50, 149, true}, {50, 150, false}, {40, 119, true}, {40, 120, false}};
  for (const StopCase& c : cases) {
    // A fresh folder for each case keeps the files of one count out of the next.
    TempDir t;
    fs::path a = t / "a";
    for (int i = 0; i < c.files; ++i) make_image(a / (std::to_string(i) + ".jpg"), kBase);
    fs::path alias = t / "alias";
    fs::create_symlink(a, alias);

    std::vector<std::string> found = scan({a.native(), alias.native()}, false, c.last_n);
    // The cut to last_n comes on top of the stop count: 99 files give 20 results for last_n 20,
    // but all 99 for last_n 0, where the limit is 100.
    size_t limit = c.last_n > 0 ? static_cast<size_t>(c.last_n) : 100u;
    EXPECT_EQ(found.size(), std::min<size_t>(limit, c.files)) << c.last_n << "/" << c.files;
    const std::string& expected_dir = c.later_path_taken ? alias.native() : a.native();
    for (const std::string& f : found)
      EXPECT_EQ(fs::path(f).parent_path().native(), expected_dir) << c.last_n << "/" << c.files;
  }
}

TEST_P(FolderScanTest, SourcePathIsTheWatchFolderInNormalFormNotCanonical) {
  std::string a = dir("a");
  make_image(fs::path(a) / "sub/x.jpg", kBase);
  std::string link = (root / "alias").native();
  fs::create_symlink(a, link);

  EXPECT_THAT(scan({a + "//sub/./"}), ElementsAre(a + "/sub/x.jpg"));
  // The link stays in the result and is not replaced by the folder it points to, so users see
  // paths that begin with the watch folder they entered.
  EXPECT_THAT(scan({link + "/./sub//"}), ElementsAre(link + "/sub/x.jpg"));
  EXPECT_THAT(scan({a + "/sub/../sub"}), ElementsAre(a + "/sub/../sub/x.jpg"));
}

TEST_P(FolderScanTest, RelativeWatchFolderIsTakenFromTheCurrentDirectory) {
  make_image(root / "rel/sub/x.jpg", kBase);
  fs::path before = fs::current_path();
  // The current directory belongs to the whole process, so it is put back before the check and a
  // failed expectation cannot leave later tests in a folder that is about to go.
  fs::current_path(root);
  // Both texts have the normal form rel/sub, so the one file is listed once, and its path stays
  // relative.
  std::vector<std::string> found = scan({"rel//sub/", "./rel/sub"});
  fs::current_path(before);

  EXPECT_THAT(found, ElementsAre("rel/sub/x.jpg"));
}

TEST_P(FolderScanTest, NameThatIsNotUtf8KeepsItsBytes) {
  std::string a = dir("a");
  // 0xff and 0xfe never occur in UTF-8 and 0x80 cannot start a character, so any conversion
  // through text would change or reject this name.
  const std::string name = "\xff\xfe shot \x80.jpg";
  make_image(fs::path(a) / name, kBase);

  // Calls the walk directly and not through scan(), because the returned path objects are needed
  // for the check of filename() below.
  std::vector<fs::path> found = detail::list_images_using(GetParam(), {a}, false, 20);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].native(), a + "/" + name);
  EXPECT_EQ(found[0].filename().native(), name);
}

INSTANTIATE_TEST_SUITE_P(Walks, FolderScanTest,
                         ::testing::Values(ScanWalk::native, ScanWalk::std_filesystem, ScanWalk::parallel),
                         [](const ::testing::TestParamInfo<ScanWalk>& info) {
                           // The result becomes the end of the test's name, which may hold only
                           // letters, digits and underscores. The lambda's return type is deduced,
                           // so each return has to build a std::string.
                           switch (info.param) {
                             case ScanWalk::native: return std::string("Native");
                             case ScanWalk::std_filesystem: return std::string("StdFilesystem");
                             case ScanWalk::parallel: return std::string("Parallel");
                           }
                           // Reached only for a value that is none of the enumerators. Without it
                           // such a value would run off the end of the lambda, which is undefined
                           // behaviour.
                           return std::string();
                         });

// Passes the folders alone, so the defaults of the public function are what is tested. The files
// date from kBase, long before today, and would be missing if the today bound were on by default.
TEST(ListImagesTest, DefaultsListAllTimesNewestFirst) {
  TempDir tmp;
  make_image(tmp / "w/a.png", kBase);
  make_image(tmp / "w/b.jpg", kBase + 1);
  EXPECT_THAT(texts(list_images({(tmp / "w").native()})),
              ElementsAre((tmp / "w/b.jpg").native(), (tmp / "w/a.png").native()));
}

}  // namespace
}  // namespace orvante
