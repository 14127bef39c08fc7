// The folder scan on Windows: paths beyond 260 characters, final paths as the
// dedup key (letter case, separators, a second drive letter), shares that
// cannot be reached, and file times at the file system's own resolution.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>

#include "base/file_time.hpp"
#include "scan/folder_scan.hpp"
#include "settings/log.hpp"
#include "support/windows_test_support.hpp"

namespace orvante {
namespace {

using test::u8;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

class WindowsScan : public test::WindowsFiles {};

TEST_F(WindowsScan, FindsPicturesBelowPathsLongerThan260Characters) {
  const std::filesystem::path shallow = tmp_ / "deep" / "top.jpg";
  const std::filesystem::path deep = deep_folder(400) / "run 7" / "bottom.png";
  ASSERT_TRUE(test::make_long_file(shallow, "x"));
  ASSERT_TRUE(test::make_long_file(deep, "x"));
  ASSERT_TRUE(test::set_file_time(test::literal(shallow), {1'600'000'000, 0}));
  ASSERT_TRUE(test::set_file_time(test::literal(deep), {1'600'000'001, 0}));
  ASSERT_GT(u8(deep).size(), 400u);

  // The source path keeps the watch folder's form, never the literal one.
  EXPECT_THAT(scan({u8(tmp_ / "deep")}), ElementsAre(u8(deep), u8(shallow)));
  EXPECT_THAT(log_messages(), IsEmpty());
}

TEST_F(WindowsScan, AFileWhoseFinalPathOutgrowsTheFirstBufferIsKept) {
  // 354 characters: the final path does not fit in MAX_PATH.
  std::filesystem::path file = deep_folder(330);
  file /= std::string(354 - u8(file).size() - 5, 'p') + ".jpg";
  ASSERT_EQ(u8(file).size(), 354u);
  ASSERT_TRUE(test::make_long_file(file, "x"));

  EXPECT_THAT(scan({u8(tmp_ / "deep")}), ElementsAre(u8(file)));
}

TEST_F(WindowsScan, OneFileThroughLetterCaseAndEitherSeparatorIsListedOnce) {
  test::write_file(tmp_ / "Run" / "Shot.jpg", "x");
  const std::string run = u8(tmp_ / "Run");
  std::string upper = run;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string forward = run;
  for (char& c : forward) c = c == '\\' ? '/' : c;

  // The later watch folder's source path, in its normal form, is kept.
  EXPECT_THAT(scan({run, upper, forward}), ElementsAre(test::join(run, "Shot.jpg")));
  EXPECT_THAT(scan({forward, run, upper}), ElementsAre(test::join(upper, "Shot.jpg")));
}

// A drive letter mapped onto a folder of this machine: the test run names it
// in ORVANTE_TEST_SECOND_DRIVE as "Y:=C:\\folder" (under Wine a link in the
// prefix's dosdevices; on Windows "subst Y: C:\\folder").
TEST_F(WindowsScan, ASecondDriveLetterOnTheSameFolderIsListedOnce) {
  const char* mapping = std::getenv("ORVANTE_TEST_SECOND_DRIVE");
  if (!mapping || !*mapping)
    GTEST_SKIP() << "no second drive letter mapped: set ORVANTE_TEST_SECOND_DRIVE to Y:=C:\\folder";
  const std::string text = mapping;
  const size_t eq = text.find('=');
  ASSERT_NE(eq, std::string::npos) << text;
  const std::string drive = text.substr(0, eq);
  const std::filesystem::path folder = test::from_u8(text.substr(eq + 1));
  const std::string name = "second-drive-" + std::to_string(test::process_id()) + ".jpg";
  test::write_file(folder / name, "x");

  std::vector<std::string> found = scan({u8(folder), drive + "\\"});
  std::filesystem::remove(folder / name);
  std::erase_if(found, [&](const std::string& f) { return !f.ends_with(name); });
  EXPECT_THAT(found, ElementsAre(drive + "\\" + name));
}

TEST_F(WindowsScan, AShareThatCannotBeReachedContributesNothing) {
  test::write_file(tmp_ / "w" / "a.jpg", "x");
  EXPECT_THAT(
      scan({"\\\\orvante-no-such-host.invalid\\share", u8(tmp_ / "w"), "//orvante-no-such-host.invalid//share/./sub/"}),
      ElementsAre(test::join(u8(tmp_ / "w"), "a.jpg")));
  EXPECT_THAT(log_messages(), IsEmpty());
}

TEST_F(WindowsScan, TimesHalfAMicrosecondApartKeepTheirOrder) {
  // NTFS keeps 100-ns steps; a double of seconds since 1970 keeps about 240 ns
  // only, which merged such files and let the tie rule decide.
  const test::StoredTime base{1'700'000'000, 123'456'700};
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) test::write_file(tmp_ / "w" / name, "x");
  ASSERT_TRUE(test::set_file_time(tmp_ / "w" / "a.jpg", base));
  ASSERT_TRUE(test::set_file_time(tmp_ / "w" / "b.jpg", {base.seconds, base.nanoseconds + 500}));
  ASSERT_TRUE(test::set_file_time(tmp_ / "w" / "c.jpg", {base.seconds, base.nanoseconds + 100}));
  const std::string w = u8(tmp_ / "w");
  EXPECT_THAT(scan({w}), ElementsAre(test::join(w, "b.jpg"), test::join(w, "c.jpg"), test::join(w, "a.jpg")));

  std::error_code ec;
  EXPECT_EQ(modification_time(tmp_ / "w" / "c.jpg", ec),
            (FileTime{base.seconds, static_cast<int32_t>(base.nanoseconds + 100)}));
}

TEST_F(WindowsScan, TimesFarInTheFutureSortAsTheNewestAndNeverBreakTheStamp) {
  // 2300 and 30000 (FILETIME reaches 30828): a clock gone wrong. The file
  // system below may keep less (ext4 under Wine ends in 2446): what it kept
  // is what the scan must read.
  const test::StoredTime year_2300{10'413'792'000, 0};
  const test::StoredTime year_30000{884'541'340'800, 0};
  for (const char* name : {"now.jpg", "y2300.jpg", "y30000.jpg"}) test::write_file(tmp_ / "w" / name, "x");
  ASSERT_TRUE(test::set_file_time(tmp_ / "w" / "y2300.jpg", year_2300));
  ASSERT_TRUE(test::set_file_time(tmp_ / "w" / "y30000.jpg", year_30000));
  const std::optional<test::StoredTime> kept = test::read_file_time(tmp_ / "w" / "y30000.jpg");
  ASSERT_TRUE(kept.has_value());
  ASSERT_GT(kept->seconds, year_2300.seconds);
  const std::string w = u8(tmp_ / "w");
  EXPECT_THAT(scan({w}),
              ElementsAre(test::join(w, "y30000.jpg"), test::join(w, "y2300.jpg"), test::join(w, "now.jpg")));
  EXPECT_THAT(log_messages(), IsEmpty());

  std::error_code ec;
  std::optional<FileTime> distant = modification_time(tmp_ / "w" / "y30000.jpg", ec);
  ASSERT_TRUE(distant.has_value()) << ec.message();
  EXPECT_EQ(distant->seconds, kept->seconds);
  EXPECT_TRUE(local_timestamp(*modification_time(tmp_ / "w" / "y2300.jpg", ec)).starts_with("2300-"));
  // Windows' local time ends in 3000: a later stamp may be empty, never a crash.
  const std::string stamp = local_timestamp(*distant);
  EXPECT_TRUE(stamp.empty() || std::stoll(stamp.substr(0, stamp.find('-'))) > 2300) << stamp;
}

}  // namespace
}  // namespace orvante
