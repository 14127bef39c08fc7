/*
 * Converts between FileTime and Windows tick counts, truncates and prints times, and reads or sets
 * a file's modification time through the platform's own calls. On Windows a time passes through
 * 100-ns ticks and loses what is finer, while POSIX takes seconds and nanoseconds as they are. The
 * arithmetic relies on nanoseconds lying between 0 and 999,999,999, also before 1970, where only
 * the seconds are negative.
 */
#include "base/file_time.hpp"

#ifdef _WIN32
#include <windows.h>

#include "base/long_path.hpp"
#else
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#endif

namespace orvante {

namespace {

constexpr int64_t kTicksPerSecond = 10'000'000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDifference = 11'644'473'600;

// C++ division rounds toward zero, which would move times before 1970 forward: -3 / 2 gives -1
// with a remainder, and the correction makes it -2.
int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

FileTime from_windows_ticks(uint64_t ticks) {
  // Unsigned ticks reach 58,000 years past 1601: split before any subtraction
  // so that nothing overflows or rounds.
  const int64_t whole = static_cast<int64_t>(ticks / kTicksPerSecond);
  const int64_t rest = static_cast<int64_t>(ticks % kTicksPerSecond);
  // The rest is at most 9,999,999 ticks, so its nanoseconds fit in 32 bits. For example,
  // 116,444,736,000,000,001 ticks give 0 seconds and 100 ns.
  return FileTime{whole - kEpochDifference, static_cast<int32_t>(rest * 100)};
}

uint64_t to_windows_ticks(FileTime time) {
  const int64_t since_1601 = time.seconds + kEpochDifference;
  // Times before 1601 have no tick count and become 0; cast to unsigned, they would wrap into the
  // far future.
  if (since_1601 < 0) return 0;
  // Multiplied as unsigned, since late times exceed the signed range. 0 seconds and 150 ns give
  // 116,444,736,000,000,001 ticks; the last 50 ns are dropped.
  return static_cast<uint64_t>(since_1601) * kTicksPerSecond + static_cast<uint64_t>(time.nanoseconds / 100);
}

// step_ns must not be 0. A two-second step takes second 5 to 4 and second -3 to -4, and clears the
// nanoseconds.
FileTime truncated_to(FileTime time, int64_t step_ns) {
  if (step_ns >= 1'000'000'000) {
    const int64_t step_s = step_ns / 1'000'000'000;
    return FileTime{floor_div(time.seconds, step_s) * step_s, 0};
  }
  // Nanoseconds are not negative, so plain division rounds down: a step of 1,000,000 turns
  // 123,456,789 into 123,000,000.
  return FileTime{time.seconds, static_cast<int32_t>(time.nanoseconds / step_ns * step_ns)};
}

// 5 seconds and 42 ns give "5.000000042". Before 1970 the text is a key, not a decimal number:
// half a second before it is "-1.500000000". More than nine digits of nanoseconds would wrap the
// padding count.
std::string exact_text(FileTime time) {
  std::string ns = std::to_string(time.nanoseconds);
  return std::to_string(time.seconds) + "." + std::string(9 - ns.size(), '0') + ns;
}

#ifdef _WIN32

// FILE_FLAG_BACKUP_SEMANTICS lets directories be opened as well.
std::optional<FileTime> modification_time(const std::filesystem::path& path, std::error_code& ec) {
  ec.clear();
  // Opening follows a link to its target; GetFileAttributesEx would give the
  // link's own time.
  HANDLE h = CreateFileW(extended_length_path(path.native()).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  FILETIME ft{};
  const bool ok = h != INVALID_HANDLE_VALUE && GetFileTime(h, nullptr, nullptr, &ft);
  // Read before CloseHandle, which may overwrite it; it is used only on failure.
  const DWORD err = GetLastError();
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!ok) {
    ec = std::error_code(static_cast<int>(err), std::system_category());
    return std::nullopt;
  }
  // The high half is widened before the shift, as it has only 32 bits.
  return from_windows_ticks((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

bool set_modification_time(const std::filesystem::path& path, FileTime time, std::error_code& ec) {
  ec.clear();
  HANDLE h = CreateFileW(extended_length_path(path.native()).c_str(), FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const uint64_t ticks = to_windows_ticks(time);
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  // The null leaves the creation time alone; access and write time get the same value.
  const bool ok = h != INVALID_HANDLE_VALUE && SetFileTime(h, nullptr, &ft, &ft);
  const DWORD err = GetLastError();
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!ok) ec = std::error_code(static_cast<int>(err), std::system_category());
  return ok;
}

#else

std::optional<FileTime> modification_time(const std::filesystem::path& path, std::error_code& ec) {
  ec.clear();
  struct stat st {};
  // stat follows links, where lstat would give the link's own time.
  if (::stat(path.c_str(), &st) != 0) {
    ec = std::error_code(errno, std::generic_category());
    return std::nullopt;
  }
#ifdef __APPLE__
  return FileTime{static_cast<int64_t>(st.st_mtimespec.tv_sec), static_cast<int32_t>(st.st_mtimespec.tv_nsec)};
#else
  return FileTime{static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int32_t>(st.st_mtim.tv_nsec)};
#endif
}

bool set_modification_time(const std::filesystem::path& path, FileTime time, std::error_code& ec) {
  ec.clear();
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(time.seconds);
  ts[0].tv_nsec = ts[1].tv_nsec = time.nanoseconds;
  // ts[0] is the access time and ts[1] the modification time; flag 0 follows links, as the reading
  // side does.
  if (::utimensat(AT_FDCWD, path.c_str(), ts, 0) == 0) return true;
  ec = std::error_code(errno, std::generic_category());
  return false;
}

#endif

}  // namespace orvante
