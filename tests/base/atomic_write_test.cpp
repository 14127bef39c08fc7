// The one writer behind the settings file, the rendition cache and the
// copies into the home folder: the target holds the old or the new content,
// no temporary file outlives a failure, and each caller's choices (create
// only, a name of its own, a last step before the rename) hold.
#include "base/atomic_write.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "support/temp_dir.hpp"

namespace orvante {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Directory iteration has no fixed order, so the names are sorted; ElementsAre can then state the
// exact content of the folder, and any extra file fails the test.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(utf8_path(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

// Gives predictable names, so that a test can occupy one beforehand: a.json at attempt 0 becomes
// a.json.part0. The += appends to the file name without a separator, which keeps the temporary in
// the target's own folder.
fs::path fixed_temp_name(const fs::path& target, unsigned attempt) {
  fs::path temp = target;
  temp += ".part" + std::to_string(attempt);
  return temp;
}

TEST(AtomicWrite, ReplacesWholeAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  test::write_file(dir / "a.json", "old");
  ASSERT_TRUE(write_file_atomically(dir / "a.json", "new content").ok());
  EXPECT_EQ(test::read_file(dir / "a.json"), "new content");
  EXPECT_THAT(names_in(dir.path()), ElementsAre("a.json"));
}

TEST(AtomicWrite, CreateOnlyRefusesAnExistingTargetAndKeepsIt) {
  test::TempDir dir;
  test::write_file(dir / "a.json", "theirs");
  AtomicWrite how;
  how.replace = false;
  Status made = write_file_atomically(dir / "a.json", "ours", how);
  ASSERT_TRUE(made.failed());
  EXPECT_EQ(made.code(), std::errc::file_exists);
  EXPECT_EQ(made.error(), "cannot create " + utf8_path(dir / "a.json") + ": " +
                              std::make_error_code(std::errc::file_exists).message());
  EXPECT_EQ(test::read_file(dir / "a.json"), "theirs");
  EXPECT_THAT(names_in(dir.path()), ElementsAre("a.json"));

  // The same options succeed on a free name, so the refusal above came from the existing target
  // and not from create-only mode itself.
  ASSERT_TRUE(write_file_atomically(dir / "b.json", "ours", how).ok());
  EXPECT_EQ(test::read_file(dir / "b.json"), "ours");
}

TEST(AtomicWrite, ATakenTemporaryNameMovesToTheNextAndIsLeftAlone) {
  test::TempDir dir;
  // Occupies the name that fixed_temp_name gives for attempt 0. The final listing must show this
  // file and the target, but no further .part file from the writer.
  test::write_file(dir / "a.json.part0", "someone else's");
  AtomicWrite how;
  how.temp_name = fixed_temp_name;
  ASSERT_TRUE(write_file_atomically(dir / "a.json", "mine", how).ok());
  EXPECT_EQ(test::read_file(dir / "a.json"), "mine");
  EXPECT_EQ(test::read_file(dir / "a.json.part0"), "someone else's");
  EXPECT_THAT(names_in(dir.path()), ElementsAre("a.json", "a.json.part0"));
}

TEST(AtomicWrite, NoFreeTemporaryNameIsAFailureNamingTheTarget) {
  test::TempDir dir;
  AtomicWrite how;
  // Ignores the attempt number, so every retry meets the same taken name. The test can only finish
  // if the writer gives up after a limited number of attempts.
  how.temp_name = [](const fs::path& target, unsigned) {
    fs::path temp = target;
    temp += ".taken";
    return temp;
  };
  test::write_file(dir / "a.json.taken", "x");
  Status made = write_file_atomically(dir / "a.json", "mine", how);
  ASSERT_TRUE(made.failed());
  EXPECT_EQ(made.error(), "no free temporary name for " + utf8_path(dir / "a.json") + ": " +
                              std::make_error_code(std::errc::file_exists).message());
  EXPECT_FALSE(fs::exists(dir / "a.json"));
}

TEST(AtomicWrite, ALastStepThatFailsLeavesTheTargetAndRemovesTheTemporary) {
  test::TempDir dir;
  test::write_file(dir / "r.jpg", "old rendition");
  fs::path seen;
  AtomicWrite how;
  how.sync = false;
  // Runs inside the write and notes the path it was given; the check on seen further down proves
  // that the step was reached. EXPECT is used because ASSERT returns without a value, which a
  // lambda returning Status cannot do.
  how.before_place = [&](const fs::path& temp) {
    seen = temp;
    EXPECT_EQ(test::read_file(temp), "new rendition") << "the last step sees the complete file";
    return Status::failure("stopped");
  };
  Status made = write_file_atomically(dir / "r.jpg", "new rendition", how);
  ASSERT_TRUE(made.failed());
  EXPECT_EQ(made.error(), "stopped");
  EXPECT_FALSE(seen.empty());
  EXPECT_EQ(test::read_file(dir / "r.jpg"), "old rendition");
  EXPECT_THAT(names_in(dir.path()), ElementsAre("r.jpg"));
}

TEST(AtomicWrite, AFillThatFailsHalfWayLeavesNothing) {
  test::TempDir dir;
  AtomicWrite how;
  how.temp_name = fixed_temp_name;
  // The fill writes the temporary file itself, which is why the content argument below is empty.
  // It leaves a partial file behind before failing, so the empty folder at the end shows that the
  // writer removes what the fill began.
  how.fill = [](const fs::path& temp) {
    test::write_file(temp, "half");
    return Status::failure("the copy broke off");
  };
  Status made = write_file_atomically(dir / "pic.png", {}, how);
  ASSERT_TRUE(made.failed());
  EXPECT_EQ(made.error(), "the copy broke off");
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(AtomicWrite, AFillReplacesALeftOverPartAndItsFileIsPutInPlace) {
  test::TempDir dir;
  // Unlike the taken name in the test without a fill, this leftover is not stepped over: had the
  // writer moved on to another name, pic.png.part0 would still be in the listing.
  test::write_file(dir / "pic.png.part0", "left by a copy cut short");
  AtomicWrite how;
  how.temp_name = fixed_temp_name;
  how.fill = [](const fs::path& temp) {
    test::write_file(temp, "picture");
    return Status::success();
  };
  ASSERT_TRUE(write_file_atomically(dir / "pic.png", {}, how).ok());
  EXPECT_EQ(test::read_file(dir / "pic.png"), "picture");
  EXPECT_THAT(names_in(dir.path()), ElementsAre("pic.png"));
}

TEST(AtomicWrite, AFailureTextTakesTheCallersForm) {
  test::TempDir dir;
  AtomicWrite how;
  // The returned text becomes the whole error message, with nothing added around it. The step is
  // part of the text so that the test can tell which one failed.
  how.describe = [](WriteStep step, const fs::path&, const fs::path& target, const std::error_code& code) {
    return std::string(step == WriteStep::create_temp ? "create" : "other") + "|" + utf8_path(target.filename()) + "|" +
           code.message();
  };
  // The folder "missing" does not exist, so the write already fails at creating the temporary
  // file, which gives "create|a.json|" and the system's message.
  Status made = write_file_atomically(dir / "missing" / "a.json", "x", how);
  ASSERT_TRUE(made.failed());
  EXPECT_EQ(made.code(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(made.error(), "create|a.json|" + made.code().message());
}

TEST(AtomicWrite, TheUsualTextNamesTheStepAndTheTemporaryFile) {
  test::TempDir dir;
  Status made = write_file_atomically(dir / "missing" / "a.json", "x");
  ASSERT_TRUE(made.failed());
  // What follows ".tmp-" is not known to the test, so only the start and the end of the message
  // are compared.
  EXPECT_THAT(made.error(), ::testing::StartsWith("cannot create " + utf8_path(dir / "missing" / "a.json.tmp-")));
  EXPECT_EQ(made.code(), std::errc::no_such_file_or_directory);
  EXPECT_THAT(made.error(), ::testing::EndsWith(": " + made.code().message()));
}

TEST(AtomicWrite, AStampCarriesTimesOver) {
  test::TempDir dir;
  FileStamp stamp;
  // The two times differ, so a writer that swapped access and modification would be caught.
  stamp.access = {1'600'000'000, 123'456'700};
  stamp.modification = {1'500'000'000, 987'654'300};
#ifdef _WIN32
  stamp.permissions = 0x80;  // FILE_ATTRIBUTE_NORMAL
#else
  stamp.permissions = 0640;
#endif
  AtomicWrite how;
  how.replace = false;
  how.stamp = &stamp;
  ASSERT_TRUE(write_file_atomically(dir / "copy.json", "{}", how).ok());
  Result<FileStamp> read = read_file_stamp(dir / "copy.json");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->modification, stamp.modification);
  EXPECT_EQ(read->access, stamp.access);
#ifndef _WIN32
  EXPECT_EQ(read->permissions, 0640u);
#endif
}

TEST(AtomicWrite, ReadingTheStampOfAMissingFileFails) {
  test::TempDir dir;
  Result<FileStamp> read = read_file_stamp(dir / "gone");
  ASSERT_TRUE(read.failed());
  EXPECT_THAT(read.error(), HasSubstr(utf8_path(dir / "gone")));
  EXPECT_EQ(read.code(), std::errc::no_such_file_or_directory);
}

#ifndef _WIN32
TEST(AtomicWrite, ReplacingKeepsTheTargetsPermissionBitsUnlessTold) {
  test::TempDir dir;
  const fs::path target = dir / "a.json";
  const fs::perms own = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  // Each pass writes the target and sets its bits again, because the pass before has replaced the
  // file.
  for (bool keep : {true, false}) {
    test::write_file(target, "old");
    fs::permissions(target, own);
    fs::path fresh = dir / "fresh";
    test::write_file(fresh, "");
    // The bits of a newly made file depend on the umask of the process, so they are measured on a
    // scratch file instead of being assumed.
    const fs::perms usual = fs::status(fresh).permissions();
    fs::remove(fresh);
    AtomicWrite how;
    how.keep_permissions = keep;
    ASSERT_TRUE(write_file_atomically(target, "new", how).ok());
    // If both sets of bits were equal, the two passes could not be told apart. The test sets 0640;
    // a file created with 0666 under umask 027 would get just that, and the test stops here.
    ASSERT_NE(usual, own) << "the umask gives the bits the test sets";
    EXPECT_EQ(fs::status(target).permissions(), keep ? own : usual) << "keep " << keep;
  }
}
#endif

// An empty owner marks a name that must not be recognised as a temporary of the target.
struct OwnerCase {
  const char* name;
  std::optional<unsigned long> owner;
};

TEST(NumberedTempName, OnlyItsOwnNamesGiveTheirProcess) {
  const fs::path target = fs::path("w") / "config.json";
  // A recognised name is the target's file name, ".tmp-" and exactly three numbers, the first
  // being the process: "-12-3-4" gives 12. The other rows break one part each, such as a letter, a
  // missing or fourth number, an empty first number or another file's name.
  const OwnerCase cases[] = {
      {"config.json.tmp-2147483646-0-0", 2147483646UL},
      {"config.json.tmp-12-3-4", 12UL},
      {"config.json.tmp-12-x-0", std::nullopt},
      {"config.json.tmp-12-3", std::nullopt},
      {"config.json.tmp-12-3-4-5", std::nullopt},
      {"config.json.tmp--3-4", std::nullopt},
      {"config.json.tmp-", std::nullopt},
      {"notes.tmp-1-0-0", std::nullopt},
      {"config.json", std::nullopt},
  };
  for (const OwnerCase& c : cases) EXPECT_EQ(numbered_temp_owner(target, fs::path("w") / c.name), c.owner) << c.name;

  // Both calls pass the same attempt, 7, so the difference between the names must come from
  // something other than the attempt number.
  const fs::path first = numbered_temp_name(target, 7);
  const fs::path second = numbered_temp_name(target, 7);
  EXPECT_NE(first, second) << "two calls in one process take two names";
  EXPECT_EQ(first.parent_path(), target.parent_path());
  // Closes the circle between the two functions: a generated name must be readable by the parser.
  // Only the presence of an owner is checked, not its value.
  EXPECT_TRUE(numbered_temp_owner(target, first).has_value()) << utf8_path(first);
}

}  // namespace
}  // namespace orvante
