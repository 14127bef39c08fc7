// The watch folders' health: the verdict from a folder's record, the probe
// of a folder that cannot be read, and what a scan leaves on the board.
#include <gtest/gtest.h>

#include <fstream>

#include "scan/folder_health.hpp"
#include "scan/folder_scan.hpp"
#include "support/case_names.hpp"
#include "support/platform.hpp"
#include "support/temp_dir.hpp"

namespace orvante {
namespace {

namespace fs = std::filesystem;

// One row of the verdict table: a folder's record and the verdict that judge must give for it at t
// = 100 s.
struct VerdictCase {
  const char* name;
  FolderHealth health;
  FolderVerdict verdict;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// VerdictCase; without it a failure would print the row in GoogleTest's default form.
void PrintTo(const VerdictCase& c, std::ostream* os) { test::print_case(os, c.name); }

class FolderVerdictTest : public ::testing::TestWithParam<VerdictCase> {};

// At t = 100 s.
TEST_P(FolderVerdictTest, FollowsTheRecord) {
  const VerdictCase& c = GetParam();
  FolderNote note = judge(c.health, 100.0);
  EXPECT_EQ(note.verdict, c.verdict);
  // A reason must accompany every verdict but well, and a well folder must carry none.
  EXPECT_EQ(note.reason.empty(), c.verdict == FolderVerdict::well) << note.reason;
}

// The rows pin the limits and the order in which troubles win. A last walk of 1.0 s is still well,
// 1.5 s is slow. A walk begun at 91 has run 9 s at t = 100 and is well; one begun at 90 has run 10
// s and is not answering, so the limit itself counts. A walk that hangs outranks an unreadable
// folder.
INSTANTIATE_TEST_SUITE_P(
    Records, FolderVerdictTest,
    ::testing::Values(VerdictCase{"quick", {"/a", true, "", 0.2, std::nullopt}, FolderVerdict::well},
                      VerdictCase{"one_second", {"/a", true, "", 1.0, std::nullopt}, FolderVerdict::well},
                      VerdictCase{"slow", {"/a", true, "", 1.5, std::nullopt}, FolderVerdict::slow},
                      VerdictCase{"unreadable", {"/a", false, "missing", 0.1, std::nullopt}, FolderVerdict::unreadable},
                      VerdictCase{"walking_9_s", {"/a", true, "", 0.1, 91.0}, FolderVerdict::well},
                      VerdictCase{"walking_10_s", {"/a", true, "", 0.1, 90.0}, FolderVerdict::not_answering},
                      VerdictCase{"hung_unreadable", {"/a", false, "missing", 0.1, 50.0}, FolderVerdict::not_answering},
                      VerdictCase{"unwatched",
                                  {"/a", true, "", 0.1, std::nullopt, "no change notifications: x"},
                                  FolderVerdict::unwatched},
                      VerdictCase{"partly_watched",
                                  {"/a", true, "", 0.1, std::nullopt, "change notifications for only 3 of", true},
                                  FolderVerdict::partly_watched},
                      // Slow and without notifications: the notifications are the news.
                      VerdictCase{"slow_unwatched",
                                  {"/a", true, "", 1.5, std::nullopt, "no change notifications: x"},
                                  FolderVerdict::unwatched},
                      // Missing: its watch's failure is no news.
                      VerdictCase{"unreadable_unwatched",
                                  {"/a", false, "missing", 0.1, std::nullopt, "no change notifications: x"},
                                  FolderVerdict::unreadable}),
    test::NamedAfterCase());

TEST(ProbeFolder, NamesWhyAFolderCannotBeRead) {
  test::TempDir d;
  fs::create_directories(d / "here");
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // probed.
  std::ofstream(d / "file.jpg") << "x";
  EXPECT_TRUE(probe_folder((d / "here").string()).readable);
  EXPECT_EQ(probe_folder((d / "gone").string()).reason, "missing");
  EXPECT_EQ(probe_folder((d / "gone" / "deeper").string()).reason, "missing");
  EXPECT_EQ(probe_folder((d / "file.jpg").string()).reason, "not a folder");
  // A path below a plain file counts as missing, not as "not a folder": that reason is for the
  // probed path itself.
  EXPECT_EQ(probe_folder((d / "file.jpg" / "below").string()).reason, "missing");
  // The skip leaves the test here, so the checks that do not depend on permissions stand above it.
  if (auto why = test::permission_bits_meaningless()) GTEST_SKIP() << *why;
  fs::create_directories(d / "closed");
  fs::permissions(d / "closed", fs::perms::none);
  EXPECT_EQ(probe_folder((d / "closed").string()).reason, "access denied");
  // A failed EXPECT does not return, so the owner's access is restored either way and no closed
  // folder is left for the clean-up.
  fs::permissions(d / "closed", fs::perms::owner_all);
}

// The times are passed in, so the test needs no waiting.
TEST(FolderHealthBoardTest, AWalkUnderWayKeepsItsStartAndItsEndGivesItsDuration) {
  FolderHealthBoard board;
  board.walk_started("/s", 10.0);
  board.walk_started("/s", 15.0);  // a second scan while the first still walks
  // Counted from the first start the walk has run 10.5 s, past the limit; counted from the second
  // it would be 5.5 s and the verdict well.
  EXPECT_EQ(judge(*board.of("/s"), 20.5).verdict, FolderVerdict::not_answering);
  board.walk_finished("/s", 21.0, {true, ""});
  ASSERT_TRUE(board.of("/s")->last_walk_seconds);
  // 21 - 10 = 11 s: the duration also runs from the first start, and being over a second it makes
  // the folder slow once the walk has ended.
  EXPECT_DOUBLE_EQ(*board.of("/s")->last_walk_seconds, 11.0);
  EXPECT_EQ(judge(*board.of("/s"), 21.0).verdict, FolderVerdict::slow);
  board.walk_started("/s", 30.0);
  board.walk_finished("/s", 30.1, {false, "missing"});
  // The walk took only 0.1 s, so the verdict comes from its failed result.
  EXPECT_EQ(judge(*board.of("/s"), 31.0).verdict, FolderVerdict::unreadable);
  EXPECT_FALSE(board.of("/t"));
}

TEST(FolderHealthBoardTest, AScanRecordsEachWatchFolder) {
  test::TempDir d;
  fs::create_directories(d / "ok");
  std::ofstream(d / "plain") << "x";
  const std::vector<std::string> folders{(d / "ok").string(), (d / "gone").string(), (d / "plain").string()};
  // The board is shared by the whole process, so records left by other tests must go first.
  folder_health_board().clear();
  // Called for what it leaves on the board; the list of images is not used.
  list_images(folders, false, 20);
  const std::vector<FolderNote> troubles = folder_troubles(folder_health_board(), folders, steady_seconds());
  // Only the two unreadable folders are reported, in the order of the list given. The assertion
  // stops the test before the indexing below could run past the end.
  ASSERT_EQ(troubles.size(), 2u);
  EXPECT_EQ(troubles[0].folder, folders[1]);
  EXPECT_EQ(troubles[0].reason, "cannot be read: missing");
  EXPECT_EQ(troubles[1].folder, folders[2]);
  EXPECT_EQ(troubles[1].reason, "cannot be read: not a folder");
  ASSERT_TRUE(folder_health_board().of(folders[0]));
  EXPECT_TRUE(folder_health_board().of(folders[0])->last_walk_seconds);
  // A finished walk leaves its duration and clears its start; a start left behind would in time
  // read as not answering.
  EXPECT_FALSE(folder_health_board().of(folders[0])->walking_since);
}

// A watch that replaced another for the same folder holds its record: the
// earlier one's listener, perhaps still caught in a share, reports nowhere.
TEST(FolderHealthBoardTest, OnlyTheLatestClaimOfAFolderReportsItsWatch) {
  // Each claim gives a number that the watch must present with its reports and its release; the
  // board heeds only the number of the latest claim.
  FolderHealthBoard board;
  const unsigned long first = board.claim_watch("/w");
  board.watch_state("/w", first, true, "change notifications for only 2 of its folders");
  // No walk is under way in this test, so the time given to judge does not matter.
  EXPECT_EQ(judge(*board.of("/w"), 0).verdict, FolderVerdict::partly_watched);
  const unsigned long second = board.claim_watch("/w");
  // An empty text reports a watch without trouble, and it replaces the partial one recorded under
  // the first claim.
  board.watch_state("/w", second, false, "");
  board.watch_state("/w", first, false, "no change notifications: late");
  EXPECT_EQ(judge(*board.of("/w"), 0).verdict, FolderVerdict::well);
  board.watch_state("/w", second, false, "no change notifications: now");
  // A release with the outdated number must change nothing; otherwise the earlier watch, ending
  // late, would wipe out the trouble its successor has just reported.
  board.release_watch("/w", first);
  EXPECT_EQ(judge(*board.of("/w"), 0).verdict, FolderVerdict::unwatched);
  // Ended (or turned off): nothing of it stays.
  board.release_watch("/w", second);
  EXPECT_EQ(judge(*board.of("/w"), 0).verdict, FolderVerdict::well);
  // The release also ends the claim, so even the number that was valid last can no longer write to
  // the record.
  board.watch_state("/w", second, false, "no change notifications: after the end");
  EXPECT_EQ(judge(*board.of("/w"), 0).verdict, FolderVerdict::well);
}

}  // namespace
}  // namespace orvante
