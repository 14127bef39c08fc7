#pragma once

// The user's calendar time. On Windows it is the system's time zone, the one
// the task bar's clock shows; the C runtime's local time follows the TZ
// variable instead, which a Windows system does not set and which Wine
// passes on from the Linux side in a form the runtime cannot read (the day
// then began at UTC midnight).

#include <cstdint>
#include <ctime>
#include <optional>

namespace orvante {

// The local calendar time of t; false when the system cannot convert it.
bool to_local_time(std::time_t t, std::tm& out);

// The first second of the local date that holds the instant `seconds`
// (since 1970, UTC), as seconds since 1970: its local midnight, which a day
// on which the clocks change has at its own offset.
std::optional<int64_t> local_midnight(int64_t seconds);

}  // namespace orvante
