/*
 * Puts a complete file under its target name in one step, by preparing a temporary file first and
 * then renaming or linking it into place. write_file_atomically drives this: the content comes
 * from how.fill or from write_temp, how.before_place may still call the write off, and
 * move_into_place does the last step. Windows and POSIX have their own write_temp and
 * move_into_place with the same contract: a failure tries to remove the temporary and returns a
 * Status worded by how.describe. The numbered name functions build temporary names and read the
 * process id back out of them.
 */
#include "base/atomic_write.hpp"

#include <algorithm>
#include <atomic>

#ifdef _WIN32
#include <windows.h>

#include "base/long_path.hpp"
#include "base/win32_handle.hpp"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "base/system_error_text.hpp"
#include "base/utf8.hpp"

namespace orvante {

namespace {

struct StepWords {
  WriteStep step;
  const char* words;
};

// Each phrase begins a message and is followed directly by a path, so it has to read on into a
// file name. The two "cannot create" rows differ in the path that follows them.
constexpr StepWords kStepWords[] = {
    {WriteStep::create_temp, "cannot create"},
    {WriteStep::write_temp, "cannot write"},
    {WriteStep::set_permissions, "cannot set the permissions of"},
    {WriteStep::set_times, "cannot set the times of"},
    {WriteStep::flush_temp, "cannot flush"},
    {WriteStep::close_temp, "cannot close"},
    {WriteStep::set_attributes, "cannot set the attributes of"},
    {WriteStep::find_temp_name, "no free temporary name for"},
    {WriteStep::replace_target, "cannot replace"},
    {WriteStep::create_target, "cannot create"},
};

// A step without a row in the table still gets a usable phrase.
const char* step_words(WriteStep step) {
  for (const StepWords& entry : kStepWords)
    if (entry.step == step) return entry.words;
  return "cannot write";
}

// Chooses the path a message shows. These steps concern the name the user asked for; the others
// concern work on the temporary.
bool names_target(WriteStep step) {
  return step == WriteStep::find_temp_name || step == WriteStep::replace_target || step == WriteStep::create_target;
}

// The wording comes from `how`, so a caller can supply its own, while the code travels beside it
// for tests by program.
Status failure_of(const AtomicWrite& how, WriteStep step, const fs::path& temp, const fs::path& target,
                  std::error_code code) {
  return Status::failure(how.describe(step, temp, target, code), code);
}

#ifdef _WIN32

// The form the scan lists files by: a copy of "CON.jpg" is that name, not the
// console, and a folder "run." keeps its dot.
std::wstring long_form(const fs::path& path) { return extended_length_path(path.native()); }

// FILETIME holds the 64-bit tick count in two 32-bit halves: 0x100000002 becomes high 1 and low 2.
FILETIME to_filetime(FileTime time) {
  const uint64_t ticks = to_windows_ticks(time);
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

FileTime from_filetime(const FILETIME& ft) {
  // The high half is widened before the shift, since shifting a 32-bit value by 32 bits is
  // undefined.
  return from_windows_ticks((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

// DeleteFileW refuses a read-only file, and write_temp may have set that attribute, so it is
// cleared first.
void remove_temp(const fs::path& temp) {
  SetFileAttributesW(long_form(temp).c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(long_form(temp).c_str());
}

// Creates temp and writes the content; nothing (and errc::file_exists) when
// the name is taken. On failure temp is removed.
Status write_temp(const fs::path& temp, const fs::path& target, std::string_view content, const AtomicWrite& how,
                  bool& taken) {
  taken = false;
  Win32Handle h(
      CreateFileW(long_form(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) {
    if (GetLastError() == ERROR_FILE_EXISTS) {
      taken = true;
      return {};
    }
    return failure_of(how, WriteStep::create_temp, temp, target, last_system_error());
  }
  Status err;
  size_t done = 0;
  while (err.ok() && done < content.size()) {
    // WriteFile takes a 32-bit length, so the content goes out in pieces of at most 1 GiB: 2.5 GiB
    // takes pieces of 1, 1 and 0.5.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h.get(), content.data() + done, chunk, &written, nullptr))
      err = failure_of(how, WriteStep::write_temp, temp, target, last_system_error());
    done += written;
  }
  // The times are set after the last write, because writing would move the modification time
  // again.
  if (err.ok() && how.stamp) {
    const FILETIME access = to_filetime(how.stamp->access);
    const FILETIME write = to_filetime(how.stamp->modification);
    if (!SetFileTime(h.get(), nullptr, &access, &write))
      err = failure_of(how, WriteStep::set_times, temp, target, last_system_error());
  }
  if (err.ok() && how.sync && !FlushFileBuffers(h.get()))
    err = failure_of(how, WriteStep::flush_temp, temp, target, last_system_error());
  // The close comes first in the condition so that it happens after an earlier error too; that
  // earlier error is the one kept.
  if (!h.close() && err.ok()) err = failure_of(how, WriteStep::close_temp, temp, target, last_system_error());
  // Of the saved attributes only read-only is carried over. It is the last step, so whenever the
  // deletion below runs the file has not been made read-only.
  if (err.ok() && how.stamp && (how.stamp->permissions & FILE_ATTRIBUTE_READONLY) &&
      !SetFileAttributesW(long_form(temp).c_str(), FILE_ATTRIBUTE_READONLY))
    err = failure_of(how, WriteStep::set_attributes, temp, target, last_system_error());
  if (err.failed()) DeleteFileW(long_form(temp).c_str());
  return err;
}

// Another program holding the target open can make the replacement fail for a moment, so it is
// retried until how.wait_for_readers has passed. The pauses double from 1 ms to 32 and then stay
// at 50.
Status move_into_place(const fs::path& temp, const fs::path& target, const AtomicWrite& how) {
  DWORD flags = (how.sync ? MOVEFILE_WRITE_THROUGH : 0) | (how.replace ? MOVEFILE_REPLACE_EXISTING : 0);
  const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(how.wait_for_readers.count());
  DWORD pause_ms = 1;
  DWORD code = 0;
  for (;;) {
    if (MoveFileExW(long_form(temp).c_str(), long_form(target).c_str(), flags)) return {};
    code = GetLastError();
    const bool held = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
    // The deadline is looked at only after a failed try, so a wait of zero still gives one
    // attempt. Creating a new name is not retried, nor are errors that waiting will not cure.
    if (!how.replace || !held || GetTickCount64() >= until) break;
    Sleep(pause_ms);
    pause_ms = std::min<DWORD>(pause_ms * 2, 50);
  }
  // `code` was saved before this, as the cleanup calls overwrite the thread's last error.
  remove_temp(temp);
  // Both Windows codes become errc::file_exists, so callers can test for one condition on either
  // system.
  if (!how.replace && (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS))
    return failure_of(how, WriteStep::create_target, temp, target, std::make_error_code(std::errc::file_exists));
  return failure_of(how, how.replace ? WriteStep::replace_target : WriteStep::create_target, temp, target,
                    std::error_code(static_cast<int>(code), std::system_category()));
}

#else

timespec to_timespec(FileTime time) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(time.seconds);
  ts.tv_nsec = time.nanoseconds;
  return ts;
}

void remove_temp(const fs::path& temp) { ::unlink(temp.c_str()); }

// Creates temp and writes the content; nothing (and `taken`) when the name
// is taken. `mode` is the permission the new file takes, or nothing for the
// usual one (0666 less the umask). On failure temp is removed.
Status write_temp(const fs::path& temp, const fs::path& target, std::string_view content, const AtomicWrite& how,
                  std::optional<mode_t> mode, bool& taken) {
  taken = false;
  // O_EXCL makes the call fail when the name exists, even as a symbolic link, so a file belonging
  // to another writer is never opened or emptied.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) {
      taken = true;
      return {};
    }
    return failure_of(how, WriteStep::create_temp, temp, target, last_system_error());
  }
  Status err;
  size_t done = 0;
  while (err.ok() && done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = failure_of(how, WriteStep::write_temp, temp, target, last_system_error());
    // A write of zero bytes makes no progress and sets no errno; without this the loop would never
    // end.
    if (n == 0) err = failure_of(how, WriteStep::write_temp, temp, target, std::make_error_code(std::errc::io_error));
    if (n > 0) done += static_cast<size_t>(n);
  }
  // fchmod is not narrowed by the umask, unlike the mode given to open. It follows the writes,
  // since writing can clear the set-user-ID and set-group-ID bits.
  if (err.ok() && mode && ::fchmod(fd, *mode) != 0)
    err = failure_of(how, WriteStep::set_permissions, temp, target, last_system_error());
  if (err.ok() && how.stamp) {
    // futimens expects the access time first and the modification time second.
    timespec times[2] = {to_timespec(how.stamp->access), to_timespec(how.stamp->modification)};
    if (::futimens(fd, times) != 0) err = failure_of(how, WriteStep::set_times, temp, target, last_system_error());
  }
  // Flushed after the mode and times are set, so they are covered too, and before the rename, so
  // that the target name does not reach the disk ahead of its content.
  if (err.ok() && how.sync && ::fsync(fd) != 0)
    err = failure_of(how, WriteStep::flush_temp, temp, target, last_system_error());
  if (::close(fd) != 0 && err.ok()) err = failure_of(how, WriteStep::close_temp, temp, target, last_system_error());
  if (err.failed()) ::unlink(temp.c_str());
  return err;
}

// The rename itself must reach the disk too, or a power loss can bring back
// the old name. A failure here leaves a correct file and is passed over.
void sync_directory(const fs::path& dir) {
  // A bare name such as "a.jpg" has an empty parent path, which stands for the current folder.
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

Status move_into_place(const fs::path& temp, const fs::path& target, const AtomicWrite& how) {
  Status err;
  // Tells whether the temporary name still exists: a rename uses it up, while a hard link or a
  // failure leaves it behind.
  bool temp_left = true;
  if (how.replace) {
    if (::rename(temp.c_str(), target.c_str()) == 0)
      temp_left = false;
    else
      err = failure_of(how, WriteStep::replace_target, temp, target, last_system_error());
  } else if (::link(temp.c_str(), target.c_str()) != 0) {
    // A hard link creates the name only when it is free, which rename cannot.
    // On file systems without hard links fall back to a rename after a check.
    std::error_code ec;
    // errno is read first, before the file system query can change it. symlink_status does not
    // follow links, so a dangling link also counts as a taken name.
    if (errno == EEXIST || fs::exists(fs::symlink_status(target, ec)))
      err = failure_of(how, WriteStep::create_target, temp, target, std::make_error_code(std::errc::file_exists));
    else if (::rename(temp.c_str(), target.c_str()) == 0)
      temp_left = false;
    else
      err = failure_of(how, WriteStep::create_target, temp, target, last_system_error());
  }
  // After a successful link both names refer to the same file, so this drops only the temporary
  // one and the content stays under the target.
  if (temp_left) ::unlink(temp.c_str());
  if (err.ok() && how.sync) sync_directory(target.parent_path());
  return err;
}

#endif

}  // namespace

std::string describe_write_failure(WriteStep step, const fs::path& temp, const fs::path& target,
                                   const std::error_code& code) {
  return std::string(step_words(step)) + " " + utf8_path(names_target(step) ? target : temp) + ": " + code.message();
}

// The name stays in the target's folder, because a rename cannot cross file systems. For
// "a/b.jpg", process 4120, counter 7 and attempt 0 it is "a/b.jpg.tmp-4120-7-0". The process id
// separates programs, and the atomic counter separates threads and calls within one.
fs::path numbered_temp_name(const fs::path& target, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
#ifdef _WIN32
  unsigned long pid = GetCurrentProcessId();
#else
  unsigned long pid = static_cast<unsigned long>(::getpid());
#endif
  fs::path name = target.filename();
  name += ".tmp-" + std::to_string(pid) + "-" + std::to_string(counter.fetch_add(1)) + "-" + std::to_string(attempt);
  return target.parent_path() / name;
}

// The reverse of numbered_temp_name: returns the process id if `name` is a temporary of `target`,
// else nothing. Only file names are compared, not folders, and whether that process still runs is
// left to the caller.
std::optional<unsigned long> numbered_temp_owner(const fs::path& target, const fs::path& name) {
  std::string prefix = utf8_path(target.filename()) + ".tmp-";
  std::string text = utf8_path(name.filename());
  if (text.size() <= prefix.size() || text.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  std::string rest = text.substr(prefix.size());
  // PID-COUNTER-ATTEMPT, all decimal.
  unsigned long pid = 0;
  size_t parts = 1;
  bool digit_seen = false;
  // For "4120-7-0" the first part builds 4120 digit by digit, and the two dashes raise `parts` to
  // 3. An empty part, as in "4120--0", is refused at its dash.
  for (char c : rest) {
    if (c == '-') {
      if (!digit_seen) return std::nullopt;
      ++parts;
      digit_seen = false;
    } else if (c >= '0' && c <= '9') {
      if (parts == 1) pid = pid * 10 + static_cast<unsigned long>(c - '0');
      digit_seen = true;
    } else {
      return std::nullopt;
    }
  }
  // The digit test refuses a trailing dash, as in "4120-7-", which has three parts but an empty
  // last one.
  if (parts != 3 || !digit_seen) return std::nullopt;
  return pid;
}

// `permissions` holds file attributes on Windows and mode bits elsewhere, so a stamp only makes
// sense on the kind of system that read it.
Result<FileStamp> read_file_stamp(const fs::path& path) {
  FileStamp stamp;
#ifdef _WIN32
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(long_form(path).c_str(), GetFileExInfoStandard, &data)) {
    const std::error_code code = last_system_error();
    return Failure{code, "cannot read the times of " + utf8_path(path) + ": " + code.message()};
  }
  stamp.permissions = data.dwFileAttributes;
  stamp.access = from_filetime(data.ftLastAccessTime);
  stamp.modification = from_filetime(data.ftLastWriteTime);
#else
  struct stat st {};
  // stat follows symbolic links, so the stamp describes the file a link points to.
  if (::stat(path.c_str(), &st) != 0) {
    const std::error_code code = last_system_error();
    return Failure{code, "cannot read the status of " + utf8_path(path) + ": " + code.message()};
  }
  // Drops the file type and keeps the permission, set-ID and sticky bits: 0100644 becomes 0644.
  stamp.permissions = st.st_mode & 07777;
#ifdef __APPLE__
  stamp.access = {static_cast<int64_t>(st.st_atimespec.tv_sec), static_cast<int32_t>(st.st_atimespec.tv_nsec)};
  stamp.modification = {static_cast<int64_t>(st.st_mtimespec.tv_sec), static_cast<int32_t>(st.st_mtimespec.tv_nsec)};
#else
  stamp.access = {static_cast<int64_t>(st.st_atim.tv_sec), static_cast<int32_t>(st.st_atim.tv_nsec)};
  stamp.modification = {static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int32_t>(st.st_mtim.tv_nsec)};
#endif
#endif
  return stamp;
}

Status write_file_atomically(const fs::path& target, std::string_view content, const AtomicWrite& how) {
  fs::path temp;
  // A fill callback makes the temporary itself, under the name for attempt 0 and without a retry.
  // `content` is then unused, and the mode, stamp and flush steps of write_temp do not run.
  if (how.fill) {
    temp = how.temp_name(target, 0);
    if (Status made = how.fill(temp); made.failed()) {
      std::error_code ignored;
      // An error from this removal is dropped so that the callback's own failure is the one
      // returned.
      fs::remove(temp, ignored);
      return made;
    }
  } else {
#ifndef _WIN32
    std::optional<mode_t> mode;
    // A stamp decides the mode first; otherwise a replaced file can pass on its own, so a 0600
    // target stays 0600. With no target to read, `mode` stays empty and the umask applies.
    if (how.stamp) {
      mode = static_cast<mode_t>(how.stamp->permissions);
    } else if (how.replace && how.keep_permissions) {
      struct stat st {};
      if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
    }
#endif
    bool written = false;
    // Only a taken name leads to another attempt; a real failure returns at once, with the
    // temporary already dealt with by write_temp.
    for (unsigned attempt = 0; attempt < 100 && !written; ++attempt) {
      temp = how.temp_name(target, attempt);
      bool taken = false;
#ifdef _WIN32
      Status err = write_temp(temp, target, content, how, taken);
#else
      Status err = write_temp(temp, target, content, how, mode, taken);
#endif
      if (err.failed()) return err;
      written = !taken;
    }
    // All 100 names were taken, so `temp` names a file made by someone else and is not removed.
    if (!written)
      return failure_of(how, WriteStep::find_temp_name, temp, target, std::make_error_code(std::errc::file_exists));
  }
  // At this point the temporary is finished and the target still untouched, so a failure here
  // leaves any old file as it was.
  if (how.before_place) {
    if (Status ready = how.before_place(temp); ready.failed()) {
      remove_temp(temp);
      return ready;
    }
  }
  return move_into_place(temp, target, how);
}

}  // namespace orvante
