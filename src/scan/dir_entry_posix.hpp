#pragma once

// One entry of a folder listing as the scan's POSIX walk judges it.
// Elsewhere this header declares nothing.
#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <climits>
#include <cstddef>
#include <string>
#include <system_error>

#include "base/file_time.hpp"
#include "scan/scan_seams.hpp"

namespace orvante::detail {

// A folder below a watch folder is opened without following a link.
inline constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The walk's reach: a folder up to this depth at any length of its path, a
// deeper one only while its path names at most PATH_MAX - 1 characters, as
// where it would be opened by its path, so that a deep tree's result never
// rests on how many descriptors the walk could hold open.
inline constexpr size_t kMaxOpenDepth = 64;

// Whether a folder at `depth` below the watch folder (its subfolders are at
// 1) whose path text, without a final separator, has `path_len` characters
// is walked (see kMaxOpenDepth).
inline bool within_reach(size_t depth, size_t path_len) { return depth <= kMaxOpenDepth || path_len < PATH_MAX; }

enum class EntryKind {
  passed_over,      // ".", "..", no picture, or gone or changed meanwhile
  folder,           // to be walked (a link to a folder is not one)
  picture,          // a regular file (or a link to one) with a picture name
  time_unreadable,  // a regular picture file whose times could not be read
};

struct ListedEntry {
  EntryKind kind = EntryKind::passed_over;
  const char* name = nullptr;  // the listing's own text, valid until the next readdir
  size_t len = 0;
  FileTime mtime;              // for a picture
  bool link = false;           // a picture reached through a symbolic link
  std::error_code time_error;  // for time_unreadable
};

// Judges the entry `name` of the folder open at dir_fd, kept from its
// listing with its listed type (d_type); folder_path is that folder's text
// ending in a separator, for the seams' time_read. The type comes from the
// listing where the file system gives it, and only picture names are stat'ed.
ListedEntry judge_entry(int dir_fd, const char* name, unsigned char type, const std::string& folder_path,
                        const ScanSeams* seams = nullptr);

}  // namespace orvante::detail

#endif  // !_WIN32
