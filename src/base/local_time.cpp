#ifndef _WIN32

#include "base/local_time.hpp"

namespace orvante {

bool to_local_time(std::time_t t, std::tm& out) { return localtime_r(&t, &out) != nullptr; }

std::optional<int64_t> local_midnight(int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (static_cast<int64_t>(t) != seconds || !to_local_time(t, tm)) return std::nullopt;
  tm.tm_hour = 0;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  tm.tm_isdst = -1;  // let the date decide, so DST days get their own midnight
  const std::time_t midnight = std::mktime(&tm);
  if (midnight == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<int64_t>(midnight);
}

}  // namespace orvante

#endif  // !_WIN32
