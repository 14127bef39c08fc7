#pragma once

#include <filesystem>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

namespace orvante {

namespace fs = std::filesystem;

// What went wrong in one of the steps below: the system's code and a text that
// names the step, the path and the system's own description.
struct FileError {
  std::error_code code;
  std::string text;
  bool failed() const { return static_cast<bool>(code); }
};

// Where writing to path lands: the file that a symbolic link at path points to
// (so that replacing a linked settings file keeps the link), else path itself.
fs::path write_target(const fs::path& path);

// The whole content of a regular file, opened without waiting (a FIFO never
// holds the caller). Anything but a regular file, and a file larger than
// max_size bytes, is refused; on any failure content is left empty.
FileError read_whole_file(const fs::path& path, std::string& content,
                          std::uintmax_t max_size = std::numeric_limits<std::uintmax_t>::max());

// Why the existing file at path must not be replaced by this process: a file
// the user made read-only. No error when it may be, or does not exist.
FileError write_refusal(const fs::path& path);

// Writes content to a fresh temporary file beside target, puts it on disk and
// renames it over target, so that target holds the old or the new content
// whatever happens (full disk, kill, power loss). An existing target's
// permission bits are kept. The temporary file is removed on failure.
FileError replace_file(const fs::path& target, std::string_view content);

// Creates target with content, complete or not at all, by the same temporary
// file. Never replaces anything: errc::file_exists when target exists.
FileError create_file(const fs::path& target, std::string_view content);

// Creates target as a copy of source: its bytes, permission bits and access and
// modification times, complete or not at all. errc::file_exists when target
// exists already.
FileError create_file_copy(const fs::path& source, const fs::path& target);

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
