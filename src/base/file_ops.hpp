#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.hpp"

namespace orvante {

namespace fs = std::filesystem;

// Where writing to path lands: the file that a symbolic link at path points to
// (so that replacing a linked settings file keeps the link), else path itself.
fs::path write_target(const fs::path& path);

// The whole content of a regular file, opened without waiting (a FIFO never
// holds the caller). Anything but a regular file, and a file larger than
// max_size bytes, is refused.
Result<std::string> read_whole_file(const fs::path& path,
                                    std::uintmax_t max_size = std::numeric_limits<std::uintmax_t>::max());

// Why the existing file at path must not be replaced by this process: a file
// the user made read-only. No error when it may be, or does not exist.
Status write_refusal(const fs::path& path);

// Writes content to a fresh temporary file beside target, puts it on disk and
// renames it over target, so that target holds the old or the new content
// whatever happens (full disk, kill, power loss). An existing target's
// permission bits are kept. The temporary file is removed on failure.
// (atomic_write.hpp)
Status replace_file(const fs::path& target, std::string_view content);

// Creates target with content, complete or not at all, by the same temporary
// file. Never replaces anything: errc::file_exists when target exists.
Status create_file(const fs::path& target, std::string_view content);

// Creates target as a copy of source: its bytes, permission bits and access and
// modification times, complete or not at all. errc::file_exists when target
// exists already.
Status create_file_copy(const fs::path& source, const fs::path& target);

// Copies the bytes of the regular file source over dest (made or replaced),
// with the source's permission bits (on Windows its read-only attribute); the
// error is the system's own. On Windows both are opened in their literal
// form, as the scan lists them, and the source is read while its writer
// still has it open, if that writer shares it for reading.
// (file_ops.cpp, file_copy_win32.cpp)
std::error_code copy_file_bytes(const fs::path& source, const fs::path& dest);

// Removes the temporary files that replace_file or create_file left beside
// target when their process was killed mid-write. A temporary file of a
// process that is still running is left alone.
void remove_stale_temp_files(const fs::path& target);

// Deletes dir and everything below it. Entries that cannot be deleted (and
// directories that cannot be listed) are passed over and the deletion goes on
// with the rest; what is left stays. The walk holds each directory by its
// descriptor (a handle on Windows) and deletes relative to it, so that an
// entry swapped for a link meanwhile is never followed: links are removed,
// never followed, and nothing outside dir is touched. A file system mounted
// below dir is not entered. (remove_tree_posix.cpp, remove_tree_win32.cpp)
void remove_tree(const fs::path& dir);

}  // namespace orvante
