#pragma once

// Files put in place whole or not at all: the content goes into a temporary
// file beside the target, which is then renamed over it (or linked to a free
// name), so that the target holds the old or the new content whatever
// happens. The settings store, the rendition cache and the copies into the
// home folder all write through here; each picks its temporary's name,
// whether the bytes must reach the disk, and the form of its failure texts.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/file_time.hpp"
#include "base/result.hpp"

namespace orvante {

namespace fs = std::filesystem;

// What a copy carries over besides its bytes: the permission bits (the
// attribute bits on Windows) and the access and modification times.
struct FileStamp {
  std::uint32_t permissions = 0;
  FileTime access;
  FileTime modification;
};

// The stamp of the file at path, following links.
Result<FileStamp> read_file_stamp(const fs::path& path);

// The step of a write that failed, and so the words of its text.
enum class WriteStep {
  create_temp,      // "cannot create"
  write_temp,       // "cannot write"
  set_permissions,  // "cannot set the permissions of"
  set_times,        // "cannot set the times of"
  flush_temp,       // "cannot flush"
  close_temp,       // "cannot close"
  set_attributes,   // "cannot set the attributes of"
  find_temp_name,   // "no free temporary name for"
  replace_target,   // "cannot replace"
  create_target,    // "cannot create"
};

// The text of a failed step: the step's words, the path it acted on (the
// temporary file, or the target for the last three) and the system's
// description, as in "cannot write /w/config.json.tmp-12-0-0: No space left on device".
using DescribeWriteFailure = std::string (*)(WriteStep step, const fs::path& temp, const fs::path& target,
                                             const std::error_code& code);
std::string describe_write_failure(WriteStep step, const fs::path& temp, const fs::path& target,
                                   const std::error_code& code);

// "NAME.tmp-PID-COUNTER-ATTEMPT" beside target: the process id tells
// processes apart, the counter the calls in one process.
fs::path numbered_temp_name(const fs::path& target, unsigned attempt);

// The process id in a name that numbered_temp_name made for target, if it is one.
std::optional<unsigned long> numbered_temp_owner(const fs::path& target, const fs::path& name);

struct AtomicWrite {
  // Rename over an existing target; otherwise the target is only created,
  // failing with errc::file_exists when it is there already.
  bool replace = true;
  // Put the bytes, and the rename, on the disk before returning. A cache that
  // is rebuilt at will goes without.
  bool sync = true;
  // When replacing, the new file takes the old one's permission bits (POSIX);
  // otherwise the usual ones (0666 less the umask), or the stamp's.
  bool keep_permissions = true;
  // The name of the temporary file for each attempt; a name that is taken
  // gives the next attempt (at most 100).
  fs::path (*temp_name)(const fs::path& target, unsigned attempt) = numbered_temp_name;
  // Carried over to the new file: permission bits and times (a copy).
  const FileStamp* stamp = nullptr;
  // When set, makes the temporary file itself (at the first name, replacing
  // a left-over file) instead of writing `content`; its own failure text stands.
  std::function<Status(const fs::path& temp)> fill;
  // Called with the complete, closed temporary file just before it is put in
  // place; a failure ends the write there with its own text.
  std::function<Status(const fs::path& temp)> before_place;
  DescribeWriteFailure describe = describe_write_failure;
  // Windows refuses a rename over a file that is open, until its readers
  // let go: for this long the rename is tried again. For files that are
  // read in a moment (the cache's), not for one an editor may hold.
  std::chrono::milliseconds wait_for_readers{0};
};

// Writes content (or has `fill` make it) into a temporary file beside
// target and puts it in place as `how` says. On failure the temporary file
// is removed and the target is as it was.
Status write_file_atomically(const fs::path& target, std::string_view content, const AtomicWrite& how = {});

}  // namespace orvante
