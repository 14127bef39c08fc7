// Local time in three zones across the days their clocks change: the time
// stamp's text and where the day begins for "Today only". The instants are
// written out in UTC, worked out apart from the code under test. On Windows
// the zones are given as the system describes them; elsewhere through TZ.
#include "base/local_time.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "support/platform.hpp"

#ifdef _WIN32
#include "base/local_time_win32.hpp"
#endif

namespace orvante {
namespace {

enum class Zone { berlin, new_york, tokyo };

struct ZoneCase {
  Zone zone;
  int64_t instant;    // seconds since 1970, UTC
  const char* local;  // the wall clock there
  int64_t day_start;  // the local midnight of that date, UTC
};

// Berlin: 2026-03-29 02:00 -> 03:00, 2026-10-25 03:00 -> 02:00. New York:
// 2026-03-08 02:00 -> 03:00, 2026-11-01 02:00 -> 01:00. Tokyo: UTC+9 all year.
constexpr ZoneCase kCases[] = {
    {Zone::berlin, 1774745999, "2026-03-29 01:59:59", 1774738800},    // 00:59:59Z, the last second of winter time
    {Zone::berlin, 1774746000, "2026-03-29 03:00:00", 1774738800},    // 01:00Z
    {Zone::berlin, 1774785600, "2026-03-29 14:00:00", 1774738800},    // a 23-hour day
    {Zone::berlin, 1774828800, "2026-03-30 02:00:00", 1774821600},    // the next day starts at 22:00Z
    {Zone::berlin, 1792889999, "2026-10-25 02:59:59", 1792879200},    // summer time's last second
    {Zone::berlin, 1792890000, "2026-10-25 02:00:00", 1792879200},    // the hour again
    {Zone::berlin, 1792971000, "2026-10-26 00:30:00", 1792969200},    // a 25-hour day behind it
    {Zone::new_york, 1772953199, "2026-03-08 01:59:59", 1772946000},  // 06:59:59Z
    {Zone::new_york, 1772953200, "2026-03-08 03:00:00", 1772946000},
    {Zone::new_york, 1773057600, "2026-03-09 08:00:00", 1773028800},  // midnight at 04:00Z now
    {Zone::new_york, 1793512799, "2026-11-01 01:59:59", 1793505600},
    {Zone::new_york, 1793512800, "2026-11-01 01:00:00", 1793505600},
    {Zone::new_york, 1793620800, "2026-11-02 07:00:00", 1793595600},
    {Zone::tokyo, 1774785600, "2026-03-29 21:00:00", 1774710000},
    {Zone::tokyo, 1774796400, "2026-03-30 00:00:00", 1774796400},  // midnight itself starts its day
};

const char* zone_name(Zone z) {
  return z == Zone::berlin ? "Europe/Berlin" : z == Zone::new_york ? "America/New_York" : "Asia/Tokyo";
}

std::string text_of(const std::tm& tm) {
  char buf[32];
  const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return std::string(buf, n);
}

#ifdef _WIN32

// The zones as Windows' registry describes them, so that the test does not
// depend on this machine's zone.
TIME_ZONE_INFORMATION windows_zone(Zone z) {
  TIME_ZONE_INFORMATION zone{};
  auto rule = [](WORD month, WORD week, WORD hour) {
    SYSTEMTIME st{};
    st.wMonth = month;
    st.wDay = week;  // the week of the month, 5 for the last
    st.wDayOfWeek = 0;
    st.wHour = hour;
    return st;
  };
  switch (z) {
    case Zone::berlin:
      zone.Bias = -60;
      zone.DaylightBias = -60;
      zone.StandardDate = rule(10, 5, 3);
      zone.DaylightDate = rule(3, 5, 2);
      break;
    case Zone::new_york:
      zone.Bias = 300;
      zone.DaylightBias = -60;
      zone.StandardDate = rule(11, 1, 2);
      zone.DaylightDate = rule(3, 2, 2);
      break;
    case Zone::tokyo:
      zone.Bias = -540;
      break;
  }
  return zone;
}

TEST(LocalTime, FollowsEachZoneAcrossItsClockChanges) {
  for (const ZoneCase& c : kCases) {
    const TIME_ZONE_INFORMATION zone = windows_zone(c.zone);
    const std::optional<std::tm> local = local_time_in(zone, c.instant);
    ASSERT_TRUE(local.has_value()) << zone_name(c.zone) << " " << c.instant;
    EXPECT_EQ(text_of(*local), c.local) << zone_name(c.zone) << " " << c.instant;
    EXPECT_EQ(local_midnight_in(zone, c.instant), c.day_start) << zone_name(c.zone) << " " << c.instant;
  }
}

// The program's own local time is the system's zone whatever TZ says: Wine
// passes TZ=Europe/Berlin on from Linux, which the C runtime reads as UTC.
// scripts/test_windows runs the suite so; on another zone this means nothing.
TEST(LocalTime, IsTheSystemZoneNotTheRuntimesTz) {
  TIME_ZONE_INFORMATION machine{};
  if (GetTimeZoneInformation(&machine) == TIME_ZONE_ID_INVALID || machine.Bias != -60 || machine.DaylightBias != -60 ||
      machine.DaylightDate.wMonth != 3)
    GTEST_SKIP() << "the system's zone is not Central European (run with TZ=Europe/Berlin under Wine)";
  const test::ScopedEnv tz("TZ", "Europe/Berlin");
  _tzset();
  for (const ZoneCase& c : kCases) {
    if (c.zone != Zone::berlin) continue;
    std::tm local{};
    ASSERT_TRUE(to_local_time(static_cast<std::time_t>(c.instant), local));
    EXPECT_EQ(text_of(local), c.local) << c.instant;
    EXPECT_EQ(local_midnight(c.instant), c.day_start) << c.instant;
  }
}

#else

TEST(LocalTime, FollowsEachZoneAcrossItsClockChanges) {
  for (const ZoneCase& c : kCases) {
    const test::ScopedEnv tz("TZ", zone_name(c.zone));
    tzset();
    std::tm local{};
    ASSERT_TRUE(to_local_time(static_cast<std::time_t>(c.instant), local)) << zone_name(c.zone);
    EXPECT_EQ(text_of(local), c.local) << zone_name(c.zone) << " " << c.instant;
    EXPECT_EQ(local_midnight(c.instant), c.day_start) << zone_name(c.zone) << " " << c.instant;
  }
  tzset();
}

#endif

}  // namespace
}  // namespace orvante
