#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace orvante {

// A file's modification time as the system call gives it: whole seconds since
// 1970 (rounded down) and nanoseconds. std::filesystem's clock counts
// nanoseconds in 64 bits and so ends in 2262; an instrument whose clock went
// wrong can stamp any time the file system holds, and such a file must still
// sort and show. Integers throughout: two files 100 ns apart stay apart.
struct FileTime {
  int64_t seconds = 0;
  int32_t nanoseconds = 0;  // 0 to 999,999,999
  auto operator<=>(const FileTime&) const = default;
};

// The modification time of the file at path, following links; nothing with
// ec set when it cannot be read.
std::optional<FileTime> modification_time(const std::filesystem::path& path, std::error_code& ec);

// Sets the modification time of the file at path (its access time too, as
// the copy's is then the same moment); false with ec set on failure. On
// Windows the time is kept in 100-ns steps.
bool set_modification_time(const std::filesystem::path& path, FileTime time, std::error_code& ec);

// Windows stores 100-ns steps since 1601.
FileTime from_windows_ticks(uint64_t ticks);
uint64_t to_windows_ticks(FileTime time);

// The time truncated to a step of the given number of nanoseconds (a power
// of ten up to one second, or two seconds), as a file system of that
// resolution stores it.
FileTime truncated_to(FileTime time, int64_t step_ns);

// "seconds.nanoseconds" with nine digits, for keys that must tell two times
// apart exactly.
std::string exact_text(FileTime time);

}  // namespace orvante
