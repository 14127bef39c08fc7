// Files the scan lists by their literal (\\?\) form that plain paths cannot
// reach: reserved device names with an extension (CON.jpg is the console to
// a plain path) and folders whose names end in a dot or a blank (a plain path
// drops them). The loader's opening, the whole-file read and the copy reach
// them as the scan does. And a file another program holds without sharing:
// the copy names that, and the system's code goes along.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <system_error>

#include "base/file_ops.hpp"
#include "base/regular_file.hpp"
#include "base/system_error_text.hpp"
#include "shell/shell_layer.hpp"
#include "support/windows_test_support.hpp"

namespace orvante {
namespace {

using test::u8;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAreArray;

std::string read_literal(const std::filesystem::path& file) {
  HANDLE h = ::CreateFileW(test::literal(file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "(cannot open)";
  char buf[256];
  DWORD got = 0;
  const bool ok = ::ReadFile(h, buf, sizeof buf, &got, nullptr) != 0;
  ::CloseHandle(h);
  return ok ? std::string(buf, got) : "(cannot read)";
}

class AwkwardNames : public test::WindowsFiles {
 protected:
  void TearDown() override {
    // Through the literal form: the scratch folder's own removal cannot.
    test::remove_long_tree(tmp_ / "w");
    test::remove_long_tree(tmp_ / "Desktop");
    WindowsFiles::TearDown();
  }
};

TEST_F(AwkwardNames, WhatTheScanListsCanBeOpenedReadAndCopied) {
  const std::filesystem::path w = tmp_ / "w";
  const std::vector<std::filesystem::path> files = {
      w / "CON.jpg",   w / "AUX.JPG",        w / "nul.bmp",        w / "com1.png",
      w / "LPT1.jpeg", w / "run." / "a.jpg", w / "run " / "b.jpg",
  };
  std::vector<std::string> expected;
  for (const std::filesystem::path& f : files) {
    ASSERT_TRUE(test::make_long_file(f, "bytes of " + u8(f.filename())));
    expected.push_back(u8(f));
  }
  const std::vector<std::string> listed = scan({u8(w)});
  ASSERT_THAT(listed, UnorderedElementsAreArray(expected));
  std::filesystem::create_directories(tmp_ / "Desktop");

  for (const std::string& text : listed) {
    const std::filesystem::path src = test::from_u8(text);
    const std::string content = "bytes of " + u8(src.filename());
    try {
      const RegularFile file = open_regular_file_nonblocking(src);
      std::string got(static_cast<size_t>(file.size()), '\0');
      EXPECT_EQ(file.read_at(0, got.data(), got.size()), got.size()) << text;
      EXPECT_EQ(got, content) << text;
    } catch (const std::exception& e) {
      ADD_FAILURE() << text << ": " << e.what();
    }
    const Result<std::string> whole = read_whole_file(src);
    EXPECT_TRUE(whole.ok()) << whole.error();
    if (whole.ok()) {
      EXPECT_EQ(*whole, content) << text;
    }

    const Status copied = copy_into_folder(src, tmp_ / "Desktop");
    EXPECT_TRUE(copied.ok()) << text << ": " << copied.error();
    EXPECT_EQ(read_literal(tmp_ / "Desktop" / src.filename()), content) << text;
  }
}

// The instrument's own handle on its picture, as it writes it.
class HeldFile {
 public:
  HeldFile(const std::filesystem::path& file, DWORD share)
      : h_(::CreateFileW(file.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~HeldFile() { release(); }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  bool held() const { return h_ != INVALID_HANDLE_VALUE; }
  void release() {
    if (held()) ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_;
};

TEST_F(AwkwardNames, AFileHeldWithoutSharingIsNamedInUseAndCopiesOnceReleased) {
  const std::filesystem::path src = tmp_ / "w" / "shot.jpg";
  test::write_file(src, "picture");
  std::filesystem::create_directories(tmp_ / "Desktop");
  HeldFile instrument(src, 0);
  ASSERT_TRUE(instrument.held());

  const Status refused = copy_into_folder(src, tmp_ / "Desktop");
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error(), HasSubstr("the file is in use by another program: " + u8(src)));
  EXPECT_TRUE(is_sharing_violation(refused.code())) << refused.code().value();
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "Desktop" / "shot.jpg"));
  try {
    (void)open_regular_file_nonblocking(src);
    ADD_FAILURE() << "opened a file held without sharing";
  } catch (const std::system_error& e) {
    EXPECT_TRUE(is_sharing_violation(e.code())) << e.code().value() << " " << e.what();
  }

  instrument.release();
  const Status copied = copy_into_folder(src, tmp_ / "Desktop");
  EXPECT_TRUE(copied.ok()) << copied.error();
  EXPECT_EQ(test::read_file(tmp_ / "Desktop" / "shot.jpg"), "picture");
}

TEST_F(AwkwardNames, AFileItsWriterSharesForReadingIsCopiedWhileHeld) {
  const std::filesystem::path src = tmp_ / "w" / "shot.jpg";
  test::write_file(src, "picture");
  std::filesystem::create_directories(tmp_ / "Desktop");
  HeldFile instrument(src, FILE_SHARE_READ);
  ASSERT_TRUE(instrument.held());
  const Status copied = copy_into_folder(src, tmp_ / "Desktop");
  EXPECT_TRUE(copied.ok()) << copied.error();
  EXPECT_EQ(test::read_file(tmp_ / "Desktop" / "shot.jpg"), "picture");
}

}  // namespace
}  // namespace orvante
