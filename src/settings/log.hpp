#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "base/file_time.hpp"
#include "base/local_time.hpp"

namespace orvante {

// Appends "[YYYY-mm-dd HH:MM:SS] message" and a line end to LOG_PATH.
// Never fails and takes no lock: each call opens, writes one line, closes.
// Control characters and bytes that are not UTF-8 are written as escapes so
// that a file name with a line break still gives one line; a backslash is
// written as it is.
void log(std::string_view message);

// The text log() writes for a message (without time stamp and line end).
std::string escape_log_text(std::string_view message);

// Local time as "%Y-%m-%d %H:%M:%S".
std::string local_timestamp(double seconds_since_epoch);
// A file's time, whatever its year; empty when the system cannot convert it
// (Windows' ends in 30827).
std::string local_timestamp(const FileTime& time);
std::string local_timestamp_now();

}  // namespace orvante
