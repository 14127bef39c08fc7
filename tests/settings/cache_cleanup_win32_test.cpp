// The cache's deletion on Windows: links (directory symbolic links and
// junctions alike are reparse points) are deleted as themselves, and paths
// beyond the old 260-character limit are deleted too.
#ifdef _WIN32

#include <windows.h>

#include <gtest/gtest.h>

#include "base/file_ops.hpp"
#include "settings/config_store.hpp"
#include "settings_fixture.hpp"

namespace orvante {
namespace {

namespace fs = std::filesystem;
using test::write_file;

class CacheCleanupWindows : public test::SettingsFiles {};

TEST_F(CacheCleanupWindows, LinkToAnOutsideFolderIsDeletedNotFollowed) {
  const fs::path outside = tmp_ / "user-pictures";
  write_file(outside / "precious.jpg", "x");
  ensure_dirs();
  write_file(paths().THUMB_DIR / "a.jpg", "x");
  const fs::path link = paths().THUMB_DIR / "link";
  // 2: SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE, for a user without the right.
  if (!CreateSymbolicLinkW(link.c_str(), outside.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | 2))
    GTEST_SKIP() << "cannot make a directory link here (error " << GetLastError() << ")";
  cleanup_cache();
  EXPECT_TRUE(fs::exists(outside / "precious.jpg"));
  EXPECT_FALSE(fs::exists(paths().CACHE_DIR));
}

TEST_F(CacheCleanupWindows, EntriesBeyondTheOldPathLimitAreDeleted) {
  ensure_dirs();
  fs::path deep = paths().THUMB_DIR;
  while (deep.wstring().size() < 300) deep /= std::wstring(40, L'd');
  std::wstring long_dir = L"\\\\?\\" + deep.lexically_normal().make_preferred().wstring();
  ASSERT_TRUE(fs::create_directories(long_dir));
  write_file(fs::path(long_dir) / "deep.jpg", "x");
  cleanup_cache();
  EXPECT_FALSE(fs::exists(paths().CACHE_DIR));
}

}  // namespace
}  // namespace orvante

#endif  // _WIN32
