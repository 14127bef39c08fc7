// The Windows listener (ReadDirectoryChangesW): a folder that comes into a
// watch folder is told as the Linux one tells it, and a picture is told
// once its writer is done with it, not at its first write.
#ifdef _WIN32

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "scan/folder_watch.hpp"
#include "scan/folder_watch_test_support.hpp"
#include "support/case_names.hpp"
#include "support/temp_dir.hpp"

namespace orvante {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::wait_for;
using test::Watched;

// What comes into the watch folder root/watch.
struct ComingCase {
  const char* name;
  std::function<void(const fs::path& root)> before;
  std::function<void(const fs::path& root)> happen;
};

void PrintTo(const ComingCase& c, std::ostream* os) { test::print_case(os, c.name); }

class WindowsWatchFolderComing : public ::testing::TestWithParam<ComingCase> {};

TEST_P(WindowsWatchFolderComing, IsReported) {
  const ComingCase& c = GetParam();
  TempDir root;
  fs::create_directories(root / "watch");
  c.before(root.path());
  Watched w(root / "watch");
  c.happen(root.path());
  EXPECT_TRUE(wait_for([&] { return w.reported() > 0; })) << "no report";
}

INSTANTIATE_TEST_SUITE_P(
    Folders, WindowsWatchFolderComing,
    ::testing::Values(ComingCase{"empty_folder_made", [](const fs::path&) {},
                                 [](const fs::path& r) { fs::create_directory(r / "watch" / "run1"); }},
                      // A finished run, written elsewhere on the volume and moved into place whole.
                      ComingCase{"run_folder_with_pictures_moved_in",
                                 [](const fs::path& r) {
                                   test::write_file(r / "staging" / "run2" / "a.jpg", "picture");
                                   test::write_file(r / "staging" / "run2" / "b.png", "picture");
                                 },
                                 [](const fs::path& r) { fs::rename(r / "staging" / "run2", r / "watch" / "run2"); }}),
    test::NamedAfterCase());

// A picture's file as an instrument holds it: opened once with a sharing
// mode, written in pieces.
class Writer {
 public:
  Writer(const fs::path& file, DWORD share, DWORD how)
      : h_(::CreateFileW(file.c_str(), FILE_APPEND_DATA, share, nullptr, how, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~Writer() { close(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  bool open() const { return h_ != INVALID_HANDLE_VALUE; }
  bool write(const std::string& piece) {
    DWORD written = 0;
    return ::WriteFile(h_, piece.data(), static_cast<DWORD>(piece.size()), &written, nullptr) &&
           written == piece.size();
  }
  void close() {
    if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_;
};

// How the pieces reach the file: through one handle that lets others read,
// or opened anew for each (as some instruments append), so that nothing
// holds it between the pieces but its size has not stood still.
struct PiecesCase {
  const char* name;
  bool one_handle;
};

void PrintTo(const PiecesCase& c, std::ostream* os) { test::print_case(os, c.name); }

class WindowsWatchPictureInPieces : public ::testing::TestWithParam<PiecesCase> {};

TEST_P(WindowsWatchPictureInPieces, IsReportedOnlyOnceItStandsStill) {
  const PiecesCase& c = GetParam();
  TempDir root;
  Watched w(root.path());
  const fs::path file = root / "shot.jpg";
  std::optional<Writer> held;
  if (c.one_handle) held.emplace(file, FILE_SHARE_READ, CREATE_NEW);
  auto write_piece = [&](char fill) {
    const std::string piece(4096, fill);
    if (held) return held->write(piece);
    Writer once(file, FILE_SHARE_READ, OPEN_ALWAYS);
    return once.open() && once.write(piece);
  };
  ASSERT_TRUE(write_piece('a'));
  ASSERT_TRUE(wait_for([&] { return w.reported() > 0 || w.watch.activity().settling > 0; }));
  for (char fill : {'b', 'c', 'd'}) {
    // Before the watch's next look at it, which then finds it grown.
    const int looks = w.watch.activity().settle_looks;
    ASSERT_TRUE(write_piece(fill));
    ASSERT_TRUE(wait_for([&] { return w.reported() > 0 || w.watch.activity().settle_looks > looks; }));
    EXPECT_EQ(w.reported(), 0) << "reported while still being written, before piece " << fill;
  }
  // Standing still, even with its writer's handle open, it is taken.
  EXPECT_TRUE(wait_for([&] { return w.reported() > 0; })) << "never reported once it stood still";
  EXPECT_EQ(w.watch.activity().settling, 0);
}

INSTANTIATE_TEST_SUITE_P(Writers, WindowsWatchPictureInPieces,
                         ::testing::Values(PiecesCase{"one_handle_with_read_sharing", true},
                                           PiecesCase{"opened_for_each_piece", false}),
                         test::NamedAfterCase());

TEST(WindowsWatchPicture, HeldWithoutReadSharingIsReportedOnceReleased) {
  TempDir root;
  Watched w(root.path());
  Writer writer(root / "shot.png", 0, CREATE_NEW);
  ASSERT_TRUE(writer.open());
  ASSERT_TRUE(writer.write(std::string(4096, 'a')));
  ASSERT_TRUE(wait_for([&] { return w.reported() > 0 || w.watch.activity().settling > 0; }));
  // Two looks: its size and time have stood still for a whole settle.
  const int looks = w.watch.activity().settle_looks;
  ASSERT_TRUE(wait_for([&] { return w.reported() > 0 || w.watch.activity().settle_looks >= looks + 2; }));
  EXPECT_EQ(w.reported(), 0) << "reported while its writer lets nobody read it";
  writer.close();
  EXPECT_TRUE(wait_for([&] { return w.reported() > 0; })) << "never reported once released";
}

}  // namespace
}  // namespace orvante

#endif  // _WIN32
