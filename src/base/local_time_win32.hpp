#pragma once

// The calendar time in a Windows time zone under one year's rules; the
// program's own local time takes the system's zone (local_time.hpp).
#ifdef _WIN32

#include "base/windows_api.hpp"

#include <cstdint>
#include <ctime>
#include <optional>

namespace orvante {

std::optional<std::tm> local_time_in(const TIME_ZONE_INFORMATION& zone, int64_t seconds);
std::optional<int64_t> local_midnight_in(const TIME_ZONE_INFORMATION& zone, int64_t seconds);

}  // namespace orvante

#endif  // _WIN32
