/*
 * Checks that ensure_dirs makes the cache directories and logs a failure without throwing, and
 * that cleanup_cache deletes the tree without following links or logging what it must leave. The
 * fixture tests act on the locations from paths() and read the outcome from the disk and
 * log_messages(). The last test calls remove_tree directly on its own tree.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/file_ops.hpp"
#include "settings/config_store.hpp"
#include "settings_fixture.hpp"
#include "undeletable.hpp"

namespace orvante {
namespace {

namespace fs = std::filesystem;
using test::write_file;

class CacheDirs : public test::SettingsFiles {};

TEST_F(CacheDirs, EnsureDirsCreatesAllThreeAndAcceptsExistingOnes) {
  ensure_dirs();
  EXPECT_TRUE(fs::is_directory(paths().THUMB_DIR));
  EXPECT_TRUE(fs::is_directory(paths().PREV_DIR));
  // The file marks the directory: a second call that emptied or remade it would lose the file.
  write_file(paths().THUMB_DIR / "kept.jpg", "x");
  ensure_dirs();
  EXPECT_TRUE(fs::exists(paths().THUMB_DIR / "kept.jpg"));
  EXPECT_TRUE(log_messages().empty());
}

TEST_F(CacheDirs, EnsureDirsFailureIsLoggedOnceAndStartGoesOn) {
  // A plain file at the cache root blocks both directories below it, yet a single line must come
  // of it.
  write_file(paths().CACHE_DIR, "a file where the cache should be");
  EXPECT_NO_THROW(ensure_dirs());
  std::vector<std::string> lines = log_messages();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], ::testing::StartsWith("ensure_dirs error: "));
}

TEST_F(CacheDirs, EnsureDirsMakesTheSiblingWhenOneChildFails) {
  write_file(paths().THUMB_DIR, "x");
  ensure_dirs();
  EXPECT_TRUE(fs::is_directory(paths().PREV_DIR));
  std::vector<std::string> lines = log_messages();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], ::testing::HasSubstr("thumbs"));
}

TEST_F(CacheDirs, CleanupDeletesTheWholeTree) {
  ensure_dirs();
  write_file(paths().THUMB_DIR / "a.jpg", "x");
  write_file(paths().PREV_DIR / ".hidden", "x");
  // A path outside the two known directories shows that the tree goes as a whole.
  write_file(paths().CACHE_DIR / "deep" / "er" / "b.jpg", "x");
  cleanup_cache();
  EXPECT_FALSE(fs::exists(paths().CACHE_DIR));
  EXPECT_TRUE(log_messages().empty());
  cleanup_cache();  // nothing there: nothing to say
  EXPECT_TRUE(log_messages().empty());
}

TEST_F(CacheDirs, CleanupRemovesLinksWithoutFollowingThem) {
  fs::path outside = tmp_ / "user-pictures";
  write_file(outside / "precious.jpg", "x");
  ensure_dirs();
  if (!test::make_symlink(outside, paths().THUMB_DIR / "link", true)) GTEST_SKIP() << test::kNoSymlinks;
  cleanup_cache();
  EXPECT_FALSE(fs::exists(paths().CACHE_DIR));
  EXPECT_TRUE(fs::exists(outside / "precious.jpg"));

  // A cache root that is itself a link is not emptied.
  ASSERT_TRUE(test::make_symlink(outside, paths().CACHE_DIR, true));
  // The first cleanup removed the real root and so freed its path for this link. Only the target's
  // content is checked, not whether the link itself remains.
  cleanup_cache();
  EXPECT_TRUE(fs::exists(outside / "precious.jpg"));
}

TEST_F(CacheDirs, CleanupPassesOverWhatItCannotDelete) {
  if (auto why = test::permission_bits_meaningless()) GTEST_SKIP() << *why;
  ensure_dirs();
  write_file(paths().THUMB_DIR / "locked" / "stuck.jpg", "x");
  write_file(paths().THUMB_DIR / "a.jpg", "x");
  write_file(paths().PREV_DIR / "b.jpg", "x");
  // Without write permission on the directory, its entry cannot be unlinked. This comes last
  // because the file has to be written first.
  fs::permissions(paths().THUMB_DIR / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  cleanup_cache();
  EXPECT_TRUE(fs::exists(paths().THUMB_DIR / "locked" / "stuck.jpg"));
  EXPECT_FALSE(fs::exists(paths().THUMB_DIR / "a.jpg"));
  EXPECT_FALSE(fs::exists(paths().PREV_DIR));
  EXPECT_TRUE(log_messages().empty());
}

TEST(RemoveTree, GoesOnWithTheRestAfterAnEntryThatCannotBeDeleted) {
  test::TempDir tmp;
  fs::path root = tmp / "cache";
  // The stuck file has siblings, so stopping at the first failure would probably leave one of
  // them, whatever order the directory is listed in.
  for (const char* f : {"a/1", "a/stuck", "a/2", "b/3", "c/d/4", "top"}) write_file(root / f, "x");
  test::Undeletable stuck(root / "a" / "stuck");
  if (!stuck.made()) GTEST_SKIP() << stuck.why_not();
  remove_tree(root);
  // Only the entry itself and the directories above it remain.
  EXPECT_TRUE(fs::exists(root / "a" / "stuck"));
  EXPECT_FALSE(fs::exists(root / "a" / "1"));
  EXPECT_FALSE(fs::exists(root / "a" / "2"));
  EXPECT_FALSE(fs::exists(root / "b"));
  EXPECT_FALSE(fs::exists(root / "c"));
  EXPECT_FALSE(fs::exists(root / "top"));
}

}  // namespace
}  // namespace orvante
