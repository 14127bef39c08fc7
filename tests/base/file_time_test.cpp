// File times as the system keeps them: Windows' 100-ns ticks, cuts to a
// coarser file system's steps, the exact key text and the local stamp of
// times far from now.
#include "base/file_time.hpp"

#include <gtest/gtest.h>

#include "settings/log.hpp"
#include "support/temp_dir.hpp"

namespace orvante {
namespace {

struct TickCase {
  uint64_t ticks;
  FileTime time;
};

TEST(FileTimeTicks, ConvertBothWaysWithoutLosingA100NsStep) {
  const TickCase cases[] = {
      {116444736000000000ULL, {0, 0}},                   // 1970
      {116444736000000001ULL, {0, 100}},                 // one step after
      {116444735999999999ULL, {-1, 999999900}},          // one step before
      {0, {-11644473600, 0}},                            // 1601
      {132500000001234567ULL, {1605526400, 123456700}},  // a recent time, odd ticks
      {220582656000000000ULL, {10413792000, 0}},         // 2300
      {9000000000000000000ULL, {888355526400, 0}},       // year 30000 and a bit
  };
  for (const TickCase& c : cases) {
    EXPECT_EQ(from_windows_ticks(c.ticks), c.time) << c.ticks;
    EXPECT_EQ(to_windows_ticks(c.time), c.ticks) << c.ticks;
  }
  // Half a microsecond apart stays apart (a double of seconds would merge them).
  EXPECT_LT(from_windows_ticks(132500000001234567ULL), from_windows_ticks(132500000001234572ULL));
}

TEST(FileTimeCut, TruncatesToTheStepOfACoarserFileSystem) {
  const FileTime t{1605526401, 123456789};
  EXPECT_EQ(truncated_to(t, 100), (FileTime{1605526401, 123456700}));
  EXPECT_EQ(truncated_to(t, 1'000'000), (FileTime{1605526401, 123000000}));
  EXPECT_EQ(truncated_to(t, 1'000'000'000), (FileTime{1605526401, 0}));
  EXPECT_EQ(truncated_to(t, 2'000'000'000), (FileTime{1605526400, 0}));
  EXPECT_EQ(truncated_to(FileTime{-3, 5}, 2'000'000'000), (FileTime{-4, 0}));
}

TEST(FileTimeText, ExactTextTellsNanosecondsApart) {
  EXPECT_EQ(exact_text({1605526401, 5}), "1605526401.000000005");
  EXPECT_EQ(exact_text({10413792000, 123456789}), "10413792000.123456789");
  EXPECT_NE(exact_text({1, 100}), exact_text({1, 200}));
}

TEST(FileTimeStamp, YearsBeyond2262AndBeyond9999Show) {
  // Mid-year, so that no time zone moves the year.
  EXPECT_TRUE(local_timestamp(FileTime{10429603200, 0}).starts_with("2300-07-"))
      << local_timestamp(FileTime{10429603200, 0});
#ifndef _WIN32
  // Five-digit years are written in full; nothing is cut or crashes.
  EXPECT_TRUE(local_timestamp(FileTime{884557238400, 0}).starts_with("30000-07-"));
#endif
  EXPECT_NO_THROW(local_timestamp(FileTime{INT64_MAX, 0}));
  EXPECT_NO_THROW(local_timestamp(FileTime{INT64_MIN, 0}));
}

TEST(FileTimeRead, FollowsTheSystemsSecondsAndNanoseconds) {
  test::TempDir dir;
  test::write_file(dir / "a.jpg", "x");
  const test::StoredTime stamps[] = {{1'605'526'401, 123'456'700}, {10'413'792'000, 0}};
  for (const test::StoredTime& s : stamps) {
    ASSERT_TRUE(test::set_file_time(dir / "a.jpg", s));
    std::error_code ec;
    std::optional<FileTime> t = modification_time(dir / "a.jpg", ec);
    ASSERT_TRUE(t.has_value()) << ec.message();
    EXPECT_EQ(t->seconds, s.seconds);
    EXPECT_EQ(t->nanoseconds, s.nanoseconds);
  }
  std::error_code ec;
  EXPECT_FALSE(modification_time(dir / "gone.jpg", ec).has_value());
  EXPECT_TRUE(ec);

  ASSERT_TRUE(set_modification_time(dir / "a.jpg", FileTime{10'413'792'001, 500}, ec)) << ec.message();
  EXPECT_EQ(test::read_file_time(dir / "a.jpg"), (test::StoredTime{10'413'792'001, 500}));
}

}  // namespace
}  // namespace orvante
