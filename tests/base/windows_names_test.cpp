// Names outside the ANSI code page: a picture "Ü 写真.jpg" in a Cyrillic
// folder goes through the scan, the log, the copies and the clean-up of
// temporary files without a narrow conversion anywhere.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/file_ops.hpp"
#include "scan/folder_health.hpp"
#include "scan/folder_scan.hpp"
#include "shell/shell_layer.hpp"
#include "support/windows_test_support.hpp"

namespace orvante {
namespace {

using test::u8;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char* kFolder = "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb5\xd0\xbc";  // Прием
constexpr const char* kPicture = "\xc3\x9c \xe5\x86\x99\xe7\x9c\x9f.jpg";    // Ü 写真.jpg

class WindowsNames : public test::WindowsFiles {
 protected:
  std::filesystem::path folder() const { return tmp_ / test::from_u8(kFolder); }
  std::filesystem::path picture() const { return folder() / test::from_u8(kPicture); }
};

TEST_F(WindowsNames, ScanGivesTheNameAsItsUtf16AndUtf8Texts) {
  test::write_file(picture(), "x");
  std::vector<std::filesystem::path> found = list_images({u8(folder())});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].native(), picture().native());
  EXPECT_EQ(u8(found[0]), u8(tmp_.path()) + "\\" + kFolder + "\\" + kPicture);
}

TEST_F(WindowsNames, AWatchFolderNamedOutsideTheCodePageIsReadable) {
  std::filesystem::create_directories(folder());
  const Readability there = probe_folder(u8(folder()));
  EXPECT_TRUE(there.readable) << there.reason;
  EXPECT_EQ(probe_folder(u8(folder()) + " gone").reason, "missing");
}

TEST_F(WindowsNames, AFailureLogLineHoldsTheNameInUtf8) {
  test::write_file(picture(), "x");
  // The file goes after its regular-file test, before its times are read.
  const ScanSeams seams{.time_read = [](const std::filesystem::path& file) { std::filesystem::remove(file); }};
  EXPECT_TRUE(list_images({u8(folder())}, false, 20, &seams).empty());
  std::vector<std::string> lines = log_messages();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr(std::string(kFolder) + ": "));
  EXPECT_THAT(lines[0], HasSubstr(kPicture));
}

TEST_F(WindowsNames, CopyIntoAFolderKeepsTheNameAndReportsItInUtf8) {
  test::write_file(picture(), "picture");
  std::filesystem::create_directories(tmp_ / "Desktop");
  Status r = copy_into_folder(picture(), tmp_ / "Desktop");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(test::read_file(tmp_ / "Desktop" / test::from_u8(kPicture)), "picture");

  r = copy_into_folder(picture(), tmp_ / test::from_u8(std::string(kFolder) + " missing"));
  EXPECT_FALSE(r.ok());
  EXPECT_THAT(r.error(), HasSubstr(std::string(kFolder) + " missing"));
}

TEST_F(WindowsNames, TemporaryFileCleanUpPassesNamesOutsideTheCodePage) {
  // A sibling of config.json named in Cyrillic, and a temporary name of a
  // killed save beside it, which is removed.
  test::write_file(paths().WORKDIR / test::from_u8(std::string(kFolder) + ".json"), "{}");
  test::write_file(paths().WORKDIR / "config.json.tmp-2147483646-0-0", "partial");
  EXPECT_NO_THROW(remove_stale_temp_files(paths().CONF_PATH));
  EXPECT_FALSE(std::filesystem::exists(paths().WORKDIR / "config.json.tmp-2147483646-0-0"));
  EXPECT_TRUE(std::filesystem::exists(paths().WORKDIR / test::from_u8(std::string(kFolder) + ".json")));
}

}  // namespace
}  // namespace orvante
