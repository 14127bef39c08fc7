#ifdef _WIN32

#include "base/local_time_win32.hpp"

#include "base/file_time.hpp"
#include "base/local_time.hpp"

namespace orvante {

namespace {

// 1601-01-01, where FILETIME begins, in seconds since 1970.
constexpr int64_t kFiletimeStart = -11'644'473'600;

std::optional<SYSTEMTIME> utc_system_time(int64_t seconds) {
  if (seconds < kFiletimeStart) return std::nullopt;
  const uint64_t ticks = to_windows_ticks(FileTime{seconds, 0});
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  SYSTEMTIME st{};
  if (!FileTimeToSystemTime(&ft, &st)) return std::nullopt;
  return st;
}

// The ...Ex conversions, which take the zone's rules of each year themselves,
// are missing from Wine 8: the year's rules are asked for and handed to the
// plain ones, which Windows answers alike.
std::optional<SYSTEMTIME> local_system_time(const TIME_ZONE_INFORMATION& zone, int64_t seconds) {
  const std::optional<SYSTEMTIME> utc = utc_system_time(seconds);
  SYSTEMTIME local{};
  if (!utc || !SystemTimeToTzSpecificLocalTime(&zone, &*utc, &local)) return std::nullopt;
  return local;
}

// The machine's zone with the rules of the year that holds `seconds` there.
bool machine_zone(int64_t seconds, TIME_ZONE_INFORMATION& zone) {
  DYNAMIC_TIME_ZONE_INFORMATION dynamic{};
  if (GetDynamicTimeZoneInformation(&dynamic) == TIME_ZONE_ID_INVALID) return false;
  const std::optional<SYSTEMTIME> utc = utc_system_time(seconds);
  if (!utc) return false;
  if (!GetTimeZoneInformationForYear(utc->wYear, &dynamic, &zone))
    return GetTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID;
  // New Year's Eve in UTC may be New Year's Day here, under next year's rules.
  const std::optional<SYSTEMTIME> local = local_system_time(zone, seconds);
  if (local && local->wYear != utc->wYear) GetTimeZoneInformationForYear(local->wYear, &dynamic, &zone);
  return true;
}

}  // namespace

std::optional<std::tm> local_time_in(const TIME_ZONE_INFORMATION& zone, int64_t seconds) {
  const std::optional<SYSTEMTIME> local = local_system_time(zone, seconds);
  if (!local) return std::nullopt;
  static constexpr int kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const int year = local->wYear;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = local->wMonth - 1;
  tm.tm_mday = local->wDay;
  tm.tm_hour = local->wHour;
  tm.tm_min = local->wMinute;
  tm.tm_sec = local->wSecond;
  tm.tm_wday = local->wDayOfWeek;
  tm.tm_yday = kDaysBefore[tm.tm_mon] + tm.tm_mday - 1 + (leap && tm.tm_mon > 1 ? 1 : 0);
  tm.tm_isdst = -1;
  return tm;
}

std::optional<int64_t> local_midnight_in(const TIME_ZONE_INFORMATION& zone, int64_t seconds) {
  std::optional<SYSTEMTIME> local = local_system_time(zone, seconds);
  if (!local) return std::nullopt;
  local->wHour = 0;
  local->wMinute = 0;
  local->wSecond = 0;
  local->wMilliseconds = 0;
  SYSTEMTIME utc{};
  FILETIME ft{};
  if (!TzSpecificLocalTimeToSystemTime(&zone, &*local, &utc) || !SystemTimeToFileTime(&utc, &ft)) return std::nullopt;
  const FileTime t = from_windows_ticks((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  return t.seconds;
}

bool to_local_time(std::time_t t, std::tm& out) {
  TIME_ZONE_INFORMATION zone{};
  if (!machine_zone(static_cast<int64_t>(t), zone)) return false;
  const std::optional<std::tm> local = local_time_in(zone, static_cast<int64_t>(t));
  if (!local) return false;
  out = *local;
  return true;
}

std::optional<int64_t> local_midnight(int64_t seconds) {
  TIME_ZONE_INFORMATION zone{};
  if (!machine_zone(seconds, zone)) return std::nullopt;
  return local_midnight_in(zone, seconds);
}

}  // namespace orvante

#endif  // _WIN32
